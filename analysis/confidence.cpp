// Ratios are taken within each round and resampled by round: the five ran one after
// another in the round, so drift of the machine cancels in the ratio.
#include "analysis/confidence.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "statistics/summary.hpp"
#include "text/formatted.hpp"

namespace tally::analysis {
namespace {

// Turns the recorded seconds of the programs into figures with intervals, and into verdicts
// between programs. `assess` drives the work: it settles what the number of rounds allows, fills
// in each result's median, speed-up and drift, takes the noise floor from tally_par_a and
// tally_par_b, and then judges the parallel programs in pairs. That order matters, since a verdict
// reads the medians for its tick share and the floor for its reach. `judge` puts the slower side
// on top and leaves the decision to `verdict_by_rule`. The other functions work out precision,
// baseline counts and notes from the same comparison, and none keeps state between calls.
bool all_positive(const std::vector<double>& seconds) {
  return !seconds.empty() && std::all_of(seconds.begin(), seconds.end(),
                                         [](double value) { return value > 0.0; });
}

// A lack of rounds as a report's line opens on it.
std::string rounds_lacking(std::size_t rounds) {
  // The text ends in a semicolon and a space so that more can follow on the same line; it is no
  // full sentence by itself.
  return too_few_to_decide(rounds, "rounds", "round", "runs") +
         ", so no interval and no verdict is shown; ";
}

// `slower` seconds over `faster` seconds, round by round.
statistics::estimate time_ratio(const program_result& slower,
                                const program_result& faster) {
  // Only the divisor is checked: a run of 0 seconds there would divide by zero, while one in
  // `slower` gives its round a quotient of 0. One such run drops the whole ratio, not its round
  // alone, and a program without runs does the same.
  if (!all_positive(faster.seconds)) {
    return {};
  }
  return statistics::paired_ratio(slower.seconds, faster.seconds, in_ticks());
}

// The first ratio settles the order: `second` over `first` at 1 or more makes `first` the faster,
// so an exact tie goes to the program listed first. The ratio kept is slower over faster, which is
// why `above` is the one side that counts as decided. When a run of 0 seconds in `first` leaves no
// ratio, `second` is named the faster and the ratio is tried the other way.
verdict judge(const program_result& first, const program_result& second,
              double floor_percent) {
  const statistics::estimate second_over_first = time_ratio(second, first);
  const bool first_faster = second_over_first.value >= 1.0;
  const program_result& faster = first_faster ? first : second;
  const program_result& slower = first_faster ? second : first;
  const statistics::estimate ratio =
      first_faster ? second_over_first : time_ratio(first, second);
  verdict found;
  found.faster = faster.name;
  found.slower = slower.name;
  found.ratio = ratio.value;
  found.ci = ratio.range;
  // The tick share is taken over the faster side, where one tick weighs more: 0.001 s is 0.05 of a
  // 0.020 s median but 0.04 of a 0.025 s one. The medians must therefore be filled in before any
  // pair is judged.
  found.decided =
      verdict_by_rule(ratio, std::min(first.seconds.size(), second.seconds.size()),
                      floor_percent, tick_share_of(faster.median), [&] {
                        return wall_witness(slower, faster);
                      }) == verdict_side::above;
  return found;
}

// `ratio` the other way up: its figure and interval over 1.
statistics::estimate inverted(const statistics::estimate& ratio) {
  // The ends change places because a reciprocal reverses their order: 0.80 over [0.75, 0.85]
  // becomes 1.25 over about [1.18, 1.33]. A lower end of 0 has no reciprocal, so the result is the
  // empty estimate, which never counts as above 1.
  if (ratio.value <= 0.0 || ratio.range.low <= 0.0) {
    return {};
  }
  return {1.0 / ratio.value, {1.0 / ratio.range.high, 1.0 / ratio.range.low}};
}

// Whether `ratio` is a verdict above 1; `witness_above()` says whether the witness,
// the same way up, lies wholly above 1 too.
template <typename WitnessAbove>
bool above_by_rule(const statistics::estimate& ratio, double floor_percent,
                   double tick_share, WitnessAbove witness_above) {
  // Both limits must be passed, not just met. A ratio of 1.08 over [1.05, 1.11] passes a floor of
  // 3 percent, being 8 percent off; with a tick share of 0.02 it is then decided without the
  // witness, as 0.05 reaches that share, but with 0.10 the witness has the last word.
  if (ratio.range.low <= 1.0 || (ratio.value - 1.0) * 100.0 <= floor_percent) {
    return false;
  }
  // Truncated readings put a tick between counts that may differ by next to nothing.
  return ratio.range.low - 1.0 >= tick_share || witness_above();
}

// Why the builds of tally_par_a and tally_par_b, `a` and `b`, cannot be taken for one,
// as the report's line says it; empty when their files show them one: one step in
// their notes and one code. A file that does not show its step or its code proves
// nothing.
std::string not_one_build(const program_result* a, const program_result* b) {
  // `unknown` words evidence that is missing and `apart` evidence that the two differ. The caller
  // tells them apart by nothing but the text: any non-empty answer means no floor.
  const auto unknown = [](const std::string& why) {
    return "tally_par_a and tally_par_b are not known to be one build here (" + why + ")";
  };
  const auto apart = [](const std::string& why) {
    return "tally_par_a and tally_par_b are not one build here (" + why + ")";
  };
  // This has to come first, since the later steps read through both pointers. `assess` leans on it
  // too: it dereferences both once the answer is empty.
  if (a == nullptr || b == nullptr) {
    return unknown(std::string(a == nullptr ? "tally_par_a" : "tally_par_b") +
                   " did not run");
  }
  // Both steps must be present before they are compared, as the comparison dereferences both
  // optionals; the digests below follow the same pattern.
  for (const program_result* result : {a, b}) {
    if (!result->build.step) {
      return unknown(result->name + "'s file says no step");
    }
  }
  if (*a->build.step != *b->build.step) {
    return apart("their steps differ");
  }
  for (const program_result* result : {a, b}) {
    if (!result->build.code_digest) {
      return unknown(result->name + "'s code cannot be read");
    }
  }
  if (*a->build.code_digest != *b->build.code_digest) {
    return apart("their code differs");
  }
  return "";
}

}  // namespace

std::string too_few_to_decide(std::size_t count, const char* plural, const char* singular,
                              const char* readings) {
  const std::string why =
      count <= 1
          ? text::formatted("one %s has no spread to take an interval from", singular)
          : text::formatted(
                "an interval from %zu spans little more than the %s themselves", count,
                readings);
  return text::formatted("fewer than %zu %s decide nothing: ", fewest_rounds_to_judge,
                         plural) +
         why;
}

void decide_by_rounds(comparison& done) {
  const std::size_t rounds = rounds_of(done);
  rounds_allowance& allowed = done.rounds;
  // The texts below are written only when rounds are lacking, so without this reset those of an
  // earlier call would stay on a comparison that now has enough.
  allowed = {};
  allowed.enough = rounds_decide(rounds);
  allowed.fewest = fewest_rounds_to_judge;
  if (!allowed.enough) {
    allowed.lacking = rounds_lacking(rounds);
    // The advice names the option that matches the settings: with a precision asked for it reads
    // "--max-runs 5 or more gives them", otherwise "--runs 5 or more gives them".
    allowed.more_runs = text::formatted(
        "%s %zu", done.used.precision_percent > 0.0 ? "--max-runs" : "--runs",
        fewest_rounds_to_judge);
    allowed.more = allowed.more_runs + " or more gives them";
  }
}

// Safe to call again on the same `against`, as the minimums and texts are reset before they are
// built up. With no changes the minimums stay 0, which is too few, so `lacking` is then filled in.
void decide_baseline_runs(baseline_comparison& against, const comparison& done) {
  against.fewest_runs = 0;
  against.earlier_fewest_runs = 0;
  against.later_fewest_runs = 0;
  // A `fewest` of 0 stands for no count taken yet, so the first count is kept as it is: 7 and then
  // 5 gives 7, then 5. Without that case the minimum would never leave 0.
  const auto fewer = [](std::size_t fewest, std::size_t runs) {
    return fewest == 0 ? runs : std::min(fewest, runs);
  };
  for (baseline_change& change : against.changes) {
    change.enough_runs = rounds_decide(change.runs);
    change.speedup_enough_runs = rounds_decide(change.speedup_runs);
    against.fewest_runs = fewer(against.fewest_runs, change.runs);
    against.earlier_fewest_runs = fewer(against.earlier_fewest_runs, change.earlier_runs);
    // A change whose program has no result in `done` adds nothing to the later side's minimum.
    if (const program_result* now = result_named(done, change.name)) {
      against.later_fewest_runs = fewer(against.later_fewest_runs, now->seconds.size());
    }
  }
  against.machine_enough_runs = rounds_decide(against.machine_runs);
  against.enough_runs = rounds_decide(against.fewest_runs);
  against.earlier_enough_runs = rounds_decide(against.earlier_fewest_runs);
  against.later_enough_runs = rounds_decide(against.later_fewest_runs);
  against.lacking.clear();
  against.more_runs.clear();
  if (!against.enough_runs) {
    against.lacking = rounds_lacking(against.fewest_runs);
    against.more_runs =
        text::formatted(", and one of %zu or more gives them", fewest_rounds_to_judge);
  }
}

// Tests the ratio as it stands for `above` and its inverse for `below`, so both directions meet
// the same limits: 0.80 counts as 25 percent off, just as 1.25 does, and not as 20. Too few
// rounds, or the empty ratio left by a run of 0 seconds, end in `none` before the witness is
// asked.
verdict_side verdict_by_rule(const statistics::estimate& ratio, std::size_t rounds,
                             double floor_percent, double tick_share,
                             const witness_source& witness) {
  if (!rounds_decide(rounds) || ratio.value <= 0.0) {
    return verdict_side::none;
  }
  // The wall times' bootstrap is taken only for a difference within a tick.
  std::optional<std::optional<statistics::estimate>> taken;
  // The outer optional records whether the witness was asked, the inner one whether it gave a
  // ratio. A witness that gives none is thus remembered as such and not called again, though the
  // tests below call `witnessed` twice each.
  const auto witnessed = [&]() -> const std::optional<statistics::estimate>& {
    if (!taken) {
      taken = witness ? witness() : std::nullopt;
    }
    return *taken;
  };
  if (above_by_rule(ratio, floor_percent, tick_share,
                    [&] { return witnessed() && witnessed()->range.low > 1.0; })) {
    return verdict_side::above;
  }
  if (above_by_rule(inverted(ratio), floor_percent, tick_share, [&] {
        // The witness is turned over like the ratio, so that its upper end below 1 becomes a lower
        // end above 1.
        return witnessed() && inverted(*witnessed()).range.low > 1.0;
      })) {
    return verdict_side::below;
  }
  return verdict_side::none;
}

std::optional<statistics::estimate> wall_witness(const program_result& numerator,
                                                 const program_result& denominator) {
  const auto timed = [](const program_result& result) {
    // The sizes must agree because the wall times stand in for the seconds run by run; a program
    // with no runs at all is turned away by `all_positive`.
    return result.wall_seconds.size() == result.seconds.size() &&
           all_positive(result.wall_seconds);
  };
  if (!timed(numerator) || !timed(denominator)) {
    return std::nullopt;
  }
  // The wall clock reads to the nanosecond: no tick to spread.
  return statistics::paired_ratio(numerator.wall_seconds, denominator.wall_seconds);
}

double tick_share_of(double seconds) {
  // With a 0.020 s median the share is 0.05, so an interval starting at 1.04 needs the witness and
  // one starting at 1.06 does not.
  return seconds > 0.0 ? reading_tick / seconds : 1.0;
}

bool excludes(const statistics::interval& range, double value) {
  // An end that just touches `value` does not exclude it: [1.0, 1.2] still holds 1.
  return range.low > value || range.high < value;
}

void assess(comparison& done) {
  decide_by_rounds(done);
  if (done.results.empty()) {
    return;
  }
  // A copy, so the reference stays as it was while the loop writes to every result, the first one
  // included.
  const program_result serial = done.results.front();
  for (program_result& result : done.results) {
    const statistics::estimate median =
        statistics::median_estimate(result.seconds, in_ticks());
    result.median = median.value;
    result.median_ci = median.range;
    const statistics::estimate speedup = time_ratio(serial, result);
    result.speedup = speedup.value;
    result.speedup_ci = speedup.range;
    // A program whose team is not known has no efficiency to speak of.
    result.efficiency =
        result.threads > 0
            ? result.speedup / team_ran(result, passed_thread_limit(done.used))
            : 0.0;
    result.drift = statistics::theil_sen(result.seconds);
    // The slope is per run, so it is multiplied by the steps from first run to last: 0.002 s a run
    // over 11 runs is 0.020 s, or 4 percent of a 0.5 s median. The test of the median also keeps
    // an empty list, whose size less one would wrap round, out of the sum.
    result.drift_percent = median.value > 0.0
                               ? result.drift.slope *
                                     static_cast<double>(result.seconds.size() - 1) /
                                     median.value * 100.0
                               : 0.0;
    result.outliers = statistics::outlier_count(result.seconds);
  }

  // Two builds that differ may differ in speed by right: their difference would be
  // no measure of the machine's, and would hide what the verdicts find.
  const program_result* twin_a = result_named(done, "tally_par_a");
  const program_result* twin_b = result_named(done, "tally_par_b");
  // The branch for one build never sets `exists`, so a freshly reset floor has to count as
  // existing; otherwise `noise_floor_reach` would give 0 for it.
  done.floor = {};
  if (const std::string apart = not_one_build(twin_a, twin_b); !apart.empty()) {
    done.floor.exists = false;
    done.floor.absence = apart + ", so the verdicts rest on their intervals alone";
  } else {
    // Turns the ratio into signed percent: 1.01 over [0.985, 1.0225] becomes a difference of 1
    // over [-1.5, 2.25].
    const statistics::estimate ratio = time_ratio(*twin_b, *twin_a);
    done.floor.difference = (ratio.value - 1.0) * 100.0;
    done.floor.ci = {(ratio.range.low - 1.0) * 100.0, (ratio.range.high - 1.0) * 100.0};
  }

  const double floor_percent = noise_floor_reach(done.floor);
  done.verdicts.clear();
  // Starting `second` after `first` takes each pair once and no program against itself: four
  // parallel programs give six verdicts, in the order of the results.
  for (std::size_t first = 0; first < done.results.size(); ++first) {
    for (std::size_t second = first + 1; second < done.results.size(); ++second) {
      if (!is_serial(done.results[first]) && !is_serial(done.results[second])) {
        done.verdicts.push_back(
            judge(done.results[first], done.results[second], floor_percent));
      }
    }
  }
}

double reach_percent(const statistics::estimate& figure) {
  // A figure of 4 over [3.8, 4.1] reaches 0.2 below and 0.1 above, so the wider side gives 5
  // percent.
  return figure.value <= 0.0 ? 0.0
                             : std::max(figure.value - figure.range.low,
                                        figure.range.high - figure.value) /
                                   figure.value * 100.0;
}

double widest_speedup_interval(const std::vector<program_result>& results) {
  double widest = 0.0;
  // The test for empty comes first because `front` on an empty vector is undefined; the loop then
  // does nothing and the answer is 0.
  const bool over_serial = results.empty() || serial_reference(results.front());
  for (const program_result& result : results) {
    if (!over_serial) {
      widest = std::max(
          widest, reach_percent(statistics::median_estimate(result.seconds, in_ticks())));
    } else if (!is_serial(result)) {
      widest = std::max(widest, reach_percent(time_ratio(results.front(), result)));
    }
  }
  return widest;
}

const char* precision_judges(const comparison& done) {
  return speedups_taken(done) ? "speed-up" : "median";
}

std::int64_t rounds_for_precision(double widest, double target, std::int64_t rounds) {
  // A target of 0 or less asks for no precision, and must leave here before it becomes a divisor.
  // A `widest` equal to the target is not below it and goes on to ask for one round more.
  if (widest < target || target <= 0.0) {
    return rounds;
  }
  // Since the width falls with the square root of the rounds, the rounds grow with the square of
  // the ratio: 4 percent after 10 rounds against a target of 2 needs 10 * 2 * 2 = 40. The cap
  // keeps the value well inside what the integer cast can hold.
  const double ratio = widest / target;
  // Far beyond any most of runs: the figure only says "many more".
  const double foreseen = std::min(static_cast<double>(rounds) * ratio * ratio, 1e9);
  return std::max(rounds + 1, static_cast<std::int64_t>(std::ceil(foreseen)));
}

std::vector<note> predictions_beyond_bound(const comparison& done) {
  // Half of the last place shown: a figure nearer its bound prints as the bound.
  constexpr double shown_place = 0.005;
  std::vector<note> notes;
  const bool by_rounds = !done.round_costs.empty();
  for (const program_result& result : done.results) {
    // A bound of 0 or less gives nothing to compare with, and a result without an explanation has
    // no prediction.
    if (is_serial(result) || !result.why || result.bound <= 0.0) {
      continue;
    }
    const explanation& why = *result.why;
    const double value = by_rounds ? why.round_predicted.value : why.predicted.speedup;
    // Against a bound of 3.90, a prediction of 3.904 is let pass, since it prints as 3.90, while
    // 3.907 prints as 3.91 and gets a note.
    if (value <= result.bound + shown_place) {
      continue;
    }
    notes.push_back(
        {"predicted_above_bound", result.name,
         text::formatted("%s's predicted %.2f lies above the %.2f its schedule "
                         "allows: treat its prediction as suspect",
                         result.name.c_str(), value, result.bound)});
  }
  return notes;
}

std::size_t rounds_of(const comparison& done) {
  return done.results.empty() ? 0 : done.results.front().seconds.size();
}

double noise_floor_reach(const noise_floor& floor) {
  // Takes the end farther from 0, whichever sign it has: [-1.5, 2.25] reaches 2.25, and [-3, 1]
  // reaches 3.
  return floor.exists ? std::max(std::fabs(floor.ci.low), std::fabs(floor.ci.high)) : 0.0;
}

std::int64_t precision_runs_needed(const comparison& done) {
  // The widest interval may already be within the target, which gives back the rounds already run;
  // the larger of the two needs then lets `precision_rounds_needed` still ask for more.
  return std::max(rounds_for_precision(done.widest_interval, done.used.precision_percent,
                                       static_cast<std::int64_t>(rounds_of(done))),
                  done.precision_rounds_needed);
}

std::optional<double> round_speedup(const comparison& done, const program_result& result,
                                    std::size_t round) {
  // `done` must hold at least one result, as this is not checked. Rounds count from 0 here.
  const std::vector<double>& serial = done.results.front().seconds;
  if (round >= serial.size() || round >= result.seconds.size() ||
      result.seconds[round] <= 0.0) {
    return std::nullopt;
  }
  return serial[round] / result.seconds[round];
}

}  // namespace tally::analysis
