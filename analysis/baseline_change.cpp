// A change is judged from both runs' seconds, each resampled on its own: the two runs
// were not interleaved, so no round of one pairs with a round of the other. Within
// each run, the speed-ups are ratios within its rounds, where the machine cancels.
#include "analysis/baseline_change.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "analysis/confidence.hpp"
#include "analysis/machine_states.hpp"
#include "analysis/run_fields.hpp"
#include "core/variants.hpp"
#include "statistics/summary.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"

namespace tally::analysis {
namespace {

// The rounds both hold of `serial` and `program` in which the program's run took any
// time, as two lists: no speed-up is taken over a run of 0 seconds.
struct timed_rounds {
  std::vector<double> serial;
  std::vector<double> program;
};

timed_rounds rounds_with_time(std::span<const double> serial,
                              std::span<const double> program) {
  timed_rounds kept;
  const std::size_t rounds = std::min(serial.size(), program.size());
  for (std::size_t round = 0; round < rounds; ++round) {
    if (program[round] > 0.0) {
      kept.serial.push_back(serial[round]);
      kept.program.push_back(program[round]);
    }
  }
  return kept;
}

// The median of `kept`'s speed-ups, round by round.
double median_speedup(const timed_rounds& kept) {
  std::vector<double> speedups;
  for (std::size_t round = 0; round < kept.serial.size(); ++round) {
    speedups.push_back(kept.serial[round] / kept.program[round]);
  }
  return statistics::median(speedups);
}

// The earlier run's program of `name`, which its reader found once at most.
const inputs::earlier_program* earlier_program_named(const inputs::earlier_run& earlier,
                                                     std::string_view name) {
  const auto found = std::find_if(
      earlier.results.begin(), earlier.results.end(),
      [name](const inputs::earlier_program& entry) { return entry.name == name; });
  return found == earlier.results.end() ? nullptr : &*found;
}

// A ratio's estimate as a change in percent.
double percent_of(double ratio) { return (ratio - 1.0) * 100.0; }
statistics::interval percent_of(const statistics::interval& ratio) {
  return {percent_of(ratio.low), percent_of(ratio.high)};
}

// Whether the earlier run's speed-ups were over one thread: its tally_serial's file
// said no team, or one of one.
bool earlier_serial_reference(const inputs::earlier_run& earlier) {
  return std::none_of(earlier.results.begin(), earlier.results.end(),
                      [](const inputs::earlier_program& entry) {
                        return entry.name == core::program_variants[0].name &&
                               entry.threads > 1;
                      });
}

// The change in a parallel program's speed-up, from both runs' round by round.
void add_speedup_change(baseline_change& change, std::span<const double> serial,
                        std::span<const double> program,
                        const std::vector<double>* earlier_serial,
                        std::span<const double> earlier_program) {
  if (earlier_serial == nullptr) {
    return;
  }
  const timed_rounds now = rounds_with_time(serial, program);
  const timed_rounds then = rounds_with_time(*earlier_serial, earlier_program);
  if (now.serial.empty() || then.serial.empty()) {
    return;
  }
  const statistics::estimate ratio = statistics::independent_paired_ratio(
      now.serial, now.program, then.serial, then.program, in_ticks());
  change.speedup = median_speedup(now);
  change.earlier_speedup = median_speedup(then);
  change.speedup_change = percent_of(ratio.value);
  change.speedup_ci = percent_of(ratio.range);
  change.speedup_runs = std::min(now.serial.size(), then.serial.size());
}

// Of a change in speed, in percent: "slower" when its whole interval lies below 0.
const char* verdict_of(const statistics::interval& range, std::size_t runs) {
  // The count is tested before the interval: from too few rounds even an interval clear of 0
  // decides nothing.
  if (runs < fewest_rounds_to_judge) {
    return "cannot_tell";
  }
  // Both comparisons are strict, so an interval that only touches 0 falls through to
  // "cannot_tell".
  if (range.high < 0.0) {
    return "slower";
  }
  if (range.low > 0.0) {
    return "faster";
  }
  return "cannot_tell";
}

// A program's field in a reader's words, and its value: a team as its threads or
// none, null as none, a switch as yes or no, anything else as the export shows it.
struct field_words {
  std::string_view key;
  std::string_view said;
};
constexpr field_words program_field_words[] = {{"threads", "team"},
                                               {"openmp_runtime", "OpenMP run-time"}};

std::string_view field_said(std::string_view field) {
  const auto* found =
      std::find_if(std::begin(program_field_words), std::end(program_field_words),
                   [field](const field_words& words) { return words.key == field; });
  return found == std::end(program_field_words) ? field : found->said;
}

std::string value_said(const inputs::exported_field& value, std::string_view field) {
  if (std::holds_alternative<std::monostate>(value.value)) {
    return "none";
  }
  if (const bool* on = std::get_if<bool>(&value.value)) {
    return *on ? "yes" : "no";
  }
  const double* number = std::get_if<double>(&value.value);
  if (number != nullptr && field == "threads") {
    const auto team = static_cast<std::int64_t>(*number);
    return team == 0 ? "none" : text::counted(team, "thread", "threads");
  }
  return value.shown;
}

// The programs a field changed alike in: "all five", "the four parallel programs",
// one name, or the names listed.
std::string programs_named(const std::vector<std::size_t>& programs) {
  if (programs.size() == core::program_count) {
    return "all five";
  }
  if (programs.size() == core::program_count - 1 && programs.front() == 1) {
    return "the four parallel programs";
  }
  std::string names;
  for (const std::size_t program : programs) {
    names +=
        (names.empty() ? "" : ", ") + std::string(core::program_variants[program].name);
  }
  return names;
}

// The rounds each run's speed-ups are compared over: the whole runs' (empty) unless
// a state both have is found, and the line that says which.
struct compared_rounds {
  // Indexes of rounds, each list into its own run. The two may differ in length, and their
  // positions do not pair.
  std::vector<std::size_t> now;
  std::vector<std::size_t> then;
  std::string said;
  // Tells a shared state from a fallback: `said` is also filled when the runs have several states
  // but none in common, and this then stays false.
  bool like = false;
};

// A state is known by its position in `seen.states`; `of_rounds` holds that position for each
// round, as a 32-bit integer, hence the cast.
std::vector<std::size_t> rounds_of_state(const machine_states& seen, std::size_t state) {
  return rounds_in_state(seen.of_rounds, static_cast<std::int32_t>(state));
}

// "near (4 rounds, 58 ns), far (6 rounds, 236 ns)"; or that its one state's transfer
// was not timed.
std::string states_named(const machine_states& seen) {
  if (seen.states.empty()) {
    return "one state, its transfer not timed";
  }
  std::string named;
  for (std::size_t state = 0; state < seen.states.size(); ++state) {
    const std::size_t rounds = rounds_of_state(seen, state).size();
    named += text::formatted(
        "%s%s (%s, %s)", named.empty() ? "" : ", ", seen.states[state].name.c_str(),
        text::counted(rounds, "round", "rounds").c_str(),
        text::short_time(seen.states[state].transfer_seconds).c_str());
  }
  return named;
}

compared_rounds rounds_compared(const machine_states& now, const machine_states& then) {
  compared_rounds found;
  if (now.states.size() <= 1 && then.states.size() <= 1) {
    return found;
  }
  std::size_t most = 0;
  for (std::size_t here = 0; here < now.states.size(); ++here) {
    for (std::size_t there = 0; there < then.states.size(); ++there) {
      const std::vector<std::size_t> now_rounds = rounds_of_state(now, here);
      const std::vector<std::size_t> then_rounds = rounds_of_state(then, there);
      const std::size_t fewer = std::min(now_rounds.size(), then_rounds.size());
      if (transfers_alike(now.states[here].transfer_seconds,
                          then.states[there].transfer_seconds) &&
          rounds_decide(fewer) && fewer > most) {
        most = fewer;
        found.now = now_rounds;
        found.then = then_rounds;
        found.like = true;
        found.said = text::formatted(
            "speed-ups compared like with like: the %s state then, %s at %s, "
            "against the %s state now, %s at %s",
            then.states[there].name.c_str(),
            text::counted(then_rounds.size(), "round", "rounds").c_str(),
            text::short_time(then.states[there].transfer_seconds).c_str(),
            now.states[here].name.c_str(),
            text::counted(now_rounds.size(), "round", "rounds").c_str(),
            text::short_time(now.states[here].transfer_seconds).c_str());
      }
    }
  }
  if (!found.like) {
    found.said = "the two runs share no state of the machine with " +
                 std::to_string(fewest_rounds_to_judge) +
                 " rounds in each, so their whole runs' speed-ups are compared: then " +
                 states_named(then) + "; now " + states_named(now);
  }
  return found;
}

// `values` at `rounds`, or all of them when `rounds` is empty.
std::vector<double> at_rounds(const std::vector<double>& values,
                              const std::vector<std::size_t>& rounds) {
  if (rounds.empty()) {
    return values;
  }
  std::vector<double> picked;
  for (const std::size_t round : rounds) {
    // A round past the end of `values` is dropped rather than read. Two series picked with the
    // same `rounds` stay aligned by position as long as `rounds` ascends.
    if (round < values.size()) {
      picked.push_back(values[round]);
    }
  }
  return picked;
}

}  // namespace

machine_states states_of_export(const inputs::earlier_run& earlier) {
  machine_states seen;
  for (const std::int32_t state : earlier.round_states) {
    seen.of_rounds.push_back(state == inputs::earlier_round_of_no_state ? disturbed_round
                                                                        : state);
  }
  for (const inputs::earlier_state& state : earlier.states) {
    machine_state_figures figures;
    figures.name = state.name;
    figures.transfer_seconds = state.transfer_seconds;
    seen.states.push_back(figures);
  }
  return seen;
}

std::vector<std::string> folded_differences(const std::vector<field_difference>& fields) {
  // A program's field, keyed "<program>.<field>", folds with the same change in the
  // others; the rest stand as they are, in their order.
  struct alike {
    std::string field;
    std::string change;
    std::vector<std::size_t> programs;
  };
  std::vector<std::string> lines;
  std::vector<alike> changes;
  for (const field_difference& differing : fields) {
    const std::string& key = differing.now.key;
    const std::size_t dot = key.find('.');
    const std::size_t program = dot == std::string::npos
                                    ? core::program_count
                                    : core::program_index(key.substr(0, dot));
    const std::string named = program == core::program_count ? "" : key.substr(dot + 1);
    const std::string change = value_said(differing.then, named) + " then, " +
                               value_said(differing.now, named) + " now";
    if (program == core::program_count) {
      lines.push_back(key + ": " + change);
      continue;
    }
    const std::string field(field_said(named));
    const auto same = std::find_if(
        changes.begin(), changes.end(),
        [&](const alike& seen) { return seen.field == field && seen.change == change; });
    if (same == changes.end()) {
      changes.push_back({field, change, {program}});
    } else if (std::find(same->programs.begin(), same->programs.end(), program) ==
               same->programs.end()) {
      same->programs.insert(
          std::upper_bound(same->programs.begin(), same->programs.end(), program),
          program);
    }
  }
  // Then the changes one set of programs shares, on one line.
  std::vector<bool> said(changes.size(), false);
  for (std::size_t at = 0; at < changes.size(); ++at) {
    if (said[at]) {
      continue;
    }
    const std::vector<std::size_t>& programs = changes[at].programs;
    std::string line =
        programs.size() == 1
            ? std::string(core::program_variants[programs.front()].name) + "."
            : programs_named(programs) + ", ";
    for (std::size_t other = at; other < changes.size(); ++other) {
      if (!said[other] && changes[other].programs == programs) {
        line += (other == at ? "" : "; ") + changes[other].field + ": " +
                changes[other].change;
        said[other] = true;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

baseline_comparison compare_with_baseline(
    const comparison& done, const inputs::earlier_run& earlier,
    const std::vector<inputs::exported_field>& now) {
  baseline_comparison against;
  against.path = earlier.path;
  const compared_rounds compared =
      rounds_compared(done.states, states_of_export(earlier));
  against.states_compared = compared.said;
  against.like_states = compared.like;
  for (const program_result& result : done.results) {
    const inputs::earlier_program* before = earlier_program_named(earlier, result.name);
    if (before == nullptr || result.seconds.empty()) {
      against.missing.push_back(result.name);
      continue;
    }
    const statistics::estimate ratio =
        statistics::independent_ratio(result.seconds, before->seconds, in_ticks());
    baseline_change change;
    change.name = result.name;
    change.median = statistics::median(result.seconds);
    change.earlier_median = statistics::median(before->seconds);
    change.change = percent_of(ratio.value);
    change.ci = percent_of(ratio.range);
    change.runs = std::min(result.seconds.size(), before->seconds.size());
    change.earlier_runs = before->seconds.size();
    const std::vector<double>& serial = done.results.front().seconds;
    // A speed-up's change is taken only where both runs take speed-ups over one thread.
    const inputs::earlier_program* earlier_serial =
        speedups_taken(done) && earlier_serial_reference(earlier)
            ? earlier_program_named(earlier, core::program_variants[0].name)
            : nullptr;
    if (is_serial(result)) {
      // The one program both runs share unchanged: how far the machine moved.
      const statistics::estimate speed =
          statistics::independent_ratio(before->seconds, result.seconds, in_ticks());
      against.machine_faster = percent_of(speed.value);
      against.machine_ci = percent_of(speed.range);
      against.machine_runs = change.runs;
    } else {
      const std::vector<double> then_serial =
          earlier_serial == nullptr ? std::vector<double>{}
                                    : at_rounds(earlier_serial->seconds, compared.then);
      add_speedup_change(change, at_rounds(serial, compared.now),
                         at_rounds(result.seconds, compared.now),
                         earlier_serial == nullptr ? nullptr : &then_serial,
                         at_rounds(before->seconds, compared.then));
    }
    against.changes.push_back(change);
  }

  // Both sides as the exports hold them, so that both are read one way.
  for (const inputs::exported_field& field : now) {
    for (const inputs::exported_field& then : earlier.fields) {
      if (then.key == field.key && then.value != field.value) {
        against.changed_fields.push_back({then, field});
      }
    }
  }
  against.differences = folded_differences(against.changed_fields);
  against.serial_build_differs = std::any_of(
      against.changed_fields.begin(), against.changed_fields.end(),
      [](const field_difference& differing) {
        const std::string& key = differing.now.key;
        return key == "settings.directory" ||
               key.starts_with(std::string(core::program_variants[0].name) + ".");
      });
  decide_baseline_runs(against, done);
  return against;
}

void check_gateable(const inputs::earlier_run& earlier) {
  if (!earlier_serial_reference(earlier)) {
    throw inputs::baseline_error(
        std::string("holds a ") + core::program_variants[0].name +
        " that ran a team, so --fail-if-slower could not judge a "
        "speed-up over it");
  }
  for (const core::program_variant& listed : core::program_variants) {
    const inputs::earlier_program* entry = earlier_program_named(earlier, listed.name);
    const std::size_t runs = entry == nullptr ? 0 : entry->seconds.size();
    if (runs == 0) {
      throw inputs::baseline_error(std::string("holds no runs of ") + listed.name +
                                   ", so --fail-if-slower could not judge it");
    }
    if (runs < fewest_rounds_to_judge) {
      throw inputs::baseline_error("holds " + text::counted(runs, "run", "runs") +
                                   " of " + listed.name + ", fewer than the " +
                                   std::to_string(fewest_rounds_to_judge) +
                                   " --fail-if-slower judges from");
    }
  }
}

const char* change_verdict(const baseline_change& change) {
  // Its seconds' change negated reads as a speed's: above 0 when faster now.
  return verdict_of({-change.ci.high, -change.ci.low}, change.runs);
}

const char* speedup_verdict(const baseline_change& change) {
  return verdict_of(change.speedup_ci, change.speedup_runs);
}

const char* machine_verdict(const baseline_comparison& against) {
  // Its speed, as a speed-up's: above 0 when faster now.
  return verdict_of(against.machine_ci, against.machine_runs);
}

double gate_threshold(const baseline_change& change, double percent) {
  return std::max(percent, change.same_build_reach);
}

std::vector<baseline_change> slower_beyond(const baseline_comparison& against,
                                           double percent) {
  std::vector<baseline_change> slower;
  std::copy_if(against.changes.begin(), against.changes.end(), std::back_inserter(slower),
               [percent](const baseline_change& change) {
                 return change.speedup_runs >= fewest_rounds_to_judge &&
                        change.speedup_ci.high < -gate_threshold(change, percent);
               });
  return slower;
}

const baseline_change* nearest_to_gate(const baseline_comparison& against,
                                       double percent) {
  const auto margin = [percent](const baseline_change& change) {
    return change.speedup_ci.high + gate_threshold(change, percent);
  };
  const baseline_change* nearest = nullptr;
  for (const baseline_change& change : against.changes) {
    if (change.speedup_runs >= fewest_rounds_to_judge &&
        (nearest == nullptr || margin(change) < margin(*nearest))) {
      nearest = &change;
    }
  }
  return nearest;
}

std::vector<baseline_change> gated_slower(const comparison& done, double fail_if_slower) {
  if (!(done.baseline && fail_if_slower >= 0.0)) {
    return {};
  }
  return slower_beyond(*done.baseline, fail_if_slower);
}

namespace {

// The gate's threshold and the programs it finds slower, in `done`'s record for the
// export, as it is judged.
void record_gate(comparison& done, double fail_if_slower) {
  done.record.gate_percent = fail_if_slower;
  for (const baseline_change& change : gated_slower(done, fail_if_slower)) {
    done.record.gate_slower.push_back(change.name);
  }
}

// A change in percent, `earlier` to later, as the fall it is one way or the other: a
// fall of x% is a rise of 100x / (100 - x)% the other way, so that a pair of runs of
// one build gives the gate one reach whichever was named first.
double fall_either_way(double change) {
  return change < 0.0 ? -change : 100.0 * change / (100.0 + change);
}

// Each change of `against` held to how far `same_build` moved the same program.
void hold_to_same_build(baseline_comparison& against,
                        const baseline_comparison* same_build) {
  if (same_build == nullptr) {
    return;
  }
  against.same_build_paths = same_build->same_build_paths;
  for (baseline_change& change : against.changes) {
    for (const baseline_change& moved : same_build->changes) {
      if (moved.name == change.name) {
        change.same_build_reach = moved.same_build_reach;
      }
    }
  }
}

}  // namespace

void set_against_baseline(comparison& done, const inputs::earlier_run& earlier,
                          double fail_if_slower, const baseline_comparison* same_build) {
  done.baseline = compare_with_baseline(done, earlier, run_fields(done));
  hold_to_same_build(*done.baseline, same_build);
  record_gate(done, fail_if_slower);
}

comparison saved_runs_comparison(const inputs::earlier_run& earlier,
                                 const inputs::earlier_run& later, run_record record,
                                 double fail_if_slower,
                                 const baseline_comparison* same_build) {
  // The later run as the runs of one would be held, in the programs' order, tally_serial
  // first; one it lacks has no seconds and is set aside as missing.
  comparison done;
  for (const core::program_variant& listed : core::program_variants) {
    program_result result;
    result.name = listed.name;
    for (const inputs::earlier_program& entry : later.results) {
      if (entry.name == listed.name) {
        result.seconds = entry.seconds;
        result.threads = entry.threads;
      }
    }
    done.results.push_back(result);
  }
  done.states = states_of_export(later);
  // Only its file says how the later run was made: no model of it holds its settings.
  done.baseline = compare_with_baseline(done, earlier, later.fields);
  // Missing is what the earlier run lacks; what the later lacks is its results' own.
  std::erase_if(done.baseline->missing, [&](const std::string& name) {
    return std::any_of(
        earlier.results.begin(), earlier.results.end(),
        [&](const inputs::earlier_program& entry) { return entry.name == name; });
  });
  hold_to_same_build(*done.baseline, same_build);
  done.record = std::move(record);
  done.record.saved_path = later.path;
  record_gate(done, fail_if_slower);
  return done;
}

baseline_comparison same_build_moves(std::span<const inputs::earlier_run> runs) {
  baseline_comparison moved;
  for (const inputs::earlier_run& run : runs) {
    moved.same_build_paths.push_back(run.path);
  }
  for (std::size_t earlier = 0; earlier < runs.size(); ++earlier) {
    for (std::size_t later = earlier + 1; later < runs.size(); ++later) {
      const baseline_comparison pair =
          *saved_runs_comparison(runs[earlier], runs[later], {}, -1.0).baseline;
      // A program built another way moves for its build, not for the machine.
      std::vector<field_difference> built_apart;
      for (const field_difference& differing : pair.changed_fields) {
        if (std::any_of(
                std::begin(core::program_variants), std::end(core::program_variants),
                [&](const core::program_variant& listed) {
                  return differing.now.key.starts_with(std::string(listed.name) + ".");
                })) {
          built_apart.push_back(differing);
        }
      }
      if (!built_apart.empty()) {
        std::string differences;
        for (const std::string& line : folded_differences(built_apart)) {
          differences += (differences.empty() ? "" : "; ") + line;
        }
        throw inputs::baseline_error(runs[earlier].path + " and " + runs[later].path +
                                     " are not runs of one build: " + differences);
      }
      for (const baseline_change& change : pair.changes) {
        auto held = std::find_if(
            moved.changes.begin(), moved.changes.end(),
            [&](const baseline_change& known) { return known.name == change.name; });
        if (held == moved.changes.end()) {
          held = moved.changes.insert(moved.changes.end(), baseline_change{});
          held->name = change.name;
        }
        if (change.speedup_runs >= fewest_rounds_to_judge && change.speedup_enough_runs) {
          held->same_build_reach =
              std::max({held->same_build_reach, fall_either_way(change.speedup_ci.low),
                        fall_either_way(change.speedup_ci.high)});
        }
      }
    }
  }
  return moved;
}

}  // namespace tally::analysis
