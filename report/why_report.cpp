// The probe's part of the terminal report. Losses are the seconds each cost adds to
// the slowest thread, which sets the step's time, each cost counted per thread;
// the table's views are of every thread of a team of up to four, and of the least,
// the median and the most of a larger one, so that a user sees what each did.
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "analysis/confidence.hpp"
#include "analysis/step_losses.hpp"
#include "report/cost_text.hpp"
#include "report/report.hpp"
#include "report/report_parts.hpp"
#include "report/state_text.hpp"
#include "statistics/summary.hpp"
#include "text/columns.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"
#include "text/step_text.hpp"

namespace tally::report {
namespace {

// Serves the full probe's costs and the team starts; the costs timed over the rounds go to the
// other overload, called as report::cost_text. Each figure is formatted on its own, so the spread
// can be in a smaller unit than the median.
std::string cost_text(const analysis::construct_cost& cost) {
  return text::short_time(cost.median_seconds) + " ± " +
         text::short_time(cost.mad_seconds);
}

// Threads shown one by one; a larger team by its least, median and most.
constexpr std::size_t threads_shown_each = 4;

// "a / b / ..." for each thread's `value` (none for a thread that has none), written
// by `shown`; for a team beyond `threads_shown_each`, its least / median / most.
template <typename Value, typename Shown>
std::string threads_text(const std::vector<views::thread_view>& threads, Value value,
                         Shown shown) {
  // A thread without a value keeps its place here as an empty entry, so that in a small team the
  // position in the text still tells which thread a figure belongs to.
  std::vector<std::optional<double>> values;
  for (const views::thread_view& thread : threads) {
    values.push_back(value(thread));
  }
  std::string text;
  // Writes the separator before every figure but the first, which it knows by the text still being
  // empty, so `shown` must not give empty text.
  const auto add = [&text, &shown](std::optional<double> figure) {
    text += (text.empty() ? "" : " / ") + (figure ? shown(*figure) : std::string("–"));
  };
  // The test is on the team's size and not on how many values are known: four threads with one
  // rate missing still show four places, one of them a dash.
  if (values.size() <= threads_shown_each) {
    for (const std::optional<double>& figure : values) {
      add(figure);
    }
    return text;
  }
  // Beyond four threads the missing values drop out before the summary: with two of eight threads
  // lacking a rate, least, median and most are of the other six.
  std::vector<double> known;
  for (const std::optional<double>& figure : values) {
    if (figure) {
      known.push_back(*figure);
    }
  }
  // With no value known, min_element would return the end iterator, which must not be
  // dereferenced; three dashes keep the least / median / most shape.
  if (known.empty()) {
    return "– / – / –";
  }
  add(*std::min_element(known.begin(), known.end()));
  add(statistics::median(known));
  add(*std::max_element(known.begin(), known.end()));
  return text;
}

// The per-thread table's heading: which thread each value is.
std::string threads_heading(const std::vector<std::int32_t>& teams) {
  // One name for each thread up to `threads_shown_each`; the loop below indexes this array by
  // thread, so raising that constant needs more names here.
  static constexpr const char* ordinals[] = {"the first", "the second", "the third",
                                             "the fourth"};
  if (teams.size() == 1 && teams.front() == 1) {
    return "each thread, the only one:";
  }
  // Only a single small team can have its places named, since then each row has the same number of
  // values: a team of three gives "each thread, the first / the second / the third:".
  if (teams.size() == 1 &&
      teams.front() <= static_cast<std::int32_t>(threads_shown_each)) {
    std::string heading = "each thread,";
    for (std::int32_t thread = 0; thread < teams.front(); ++thread) {
      heading += std::string(thread == 0 ? " " : " / ") + ordinals[thread];
    }
    return heading + ":";
  }
  // The last team is read as the largest, so `teams` must be in ascending order and hold at least
  // one. Teams of 2 and 4 end here, where rows differ in length but none is summarised.
  if (teams.back() <= static_cast<std::int32_t>(threads_shown_each)) {
    return "each thread, in order:";
  }
  return text::formatted(
      "each thread, in order, or a team's least / median / most beyond %zu:",
      threads_shown_each);
}

// What the losses line says of the cost each raise or hand-out of `loss` takes: at
// the full probe's, or at its median over the rounds, or that the rounds did not time
// it or could not tell it from none.
std::string each_text(const analysis::step_loss& loss, const analysis::explanation& why) {
  // Tested before where the cost came from, because a raise cost net of the hand-outs has its own
  // figure in the loss, and the hand-outs then show no cost of their own.
  if (loss.net_of_handouts) {
    return loss.what == analysis::step_loss::kind::raises
               ? "at " + text::short_time(loss.each_seconds) + " net of the hand-outs"
               : std::string("in the raises");
  }
  // Without the rounds the cost is the one in the explanation, the same for every loss of its
  // kind, and `over_rounds` is not read.
  if (!loss.by_rounds) {
    return "at " + text::short_time(loss.what == analysis::step_loss::kind::raises
                                        ? why.costs.raise_seconds
                                        : why.costs.handout_seconds);
  }
  if (!loss.over_rounds) {
    return "untimed";
  }
  // The optional has been checked just above, so it can be read from here on. An unresolved cost
  // that was judged keeps its interval's wording from report::cost_text; one not judged reads as
  // zero.
  if (!loss.over_rounds->resolved) {
    return loss.over_rounds->judged ? report::cost_text(*loss.over_rounds) : "at 0 ns";
  }
  return "at " + text::short_time(loss.over_rounds->seconds.value);
}

// A loss in seconds as the report's other seconds show, or in the unit that shows it
// when it is below their last digit: a team start of 168 µs is not "0.000 s".
std::string loss_text(double seconds) {
  // Less than half a nanosecond counts as no loss, and so does a negative figure.
  if (seconds < 0.5e-9) {
    return "none";
  }
  // 0.0005 s is where three decimals stop rounding to zero: 0.0004 s would print as "0.000 s" and
  // so goes to short_time, while 0.0006 s prints as "0.001 s".
  return seconds < 0.0005 ? text::short_time(seconds)
                          : text::formatted("%.3f s", seconds);
}

// The step's losses against an even share, largest first, each cost per thread: what
// the slowest thread pays, which sets the step's time.
std::string losses_line(const analysis::comparison& done,
                        const analysis::program_result& result) {
  std::string line = result.name + ": ";
  bool first = true;
  // Needs an explained program: `why` is dereferenced unchecked, and why_report calls this only
  // for its rows, which it makes from results that have one.
  const analysis::explanation& why = *result.why;
  const char* raise_name = text::raises_text(why.variant.raise);
  for (const analysis::step_loss& loss : losses_of(done, result)) {
    std::string text;
    // A cost not told from none is none only while its events at its most could not
    // matter to the step; else what it leaves open is said.
    const double most =
        loss.over_rounds && loss.over_rounds->judged && !loss.over_rounds->resolved
            ? static_cast<double>(loss.count) *
                  std::max(0.0, loss.over_rounds->seconds.range.high)
            : 0.0;
    // Ten thousand raises of at most 50 ns each make `most` 0.0005 s, which is left open if it
    // reaches `open_share` of the predicted step. The test against zero also guards the reads
    // below: `most` is zero whenever `over_rounds` is empty, and a threshold of zero would
    // otherwise let that through.
    if (most > 0.0 && most >= analysis::open_share * why.predicted.seconds) {
      text = text::digits_grouped(loss.count) + " " +
             (loss.what == analysis::step_loss::kind::raises ? raise_name : "hand-outs") +
             " per thread at most " +
             text::short_time(loss.over_rounds->seconds.range.high) +
             ": cannot tell, up to " + loss_text(most);
      line += (first ? "" : "; ") + text;
      first = false;
      // The open cost has been written whole, so the switch must not add it a second time with a
      // figure.
      continue;
    }
    // There is no default, so a new kind of loss needs a case here; without one its text stays
    // empty and only a separator reaches the line.
    switch (loss.what) {
      case analysis::step_loss::kind::uneven_shares:
        text = "uneven shares: " + loss_text(loss.seconds);
        break;
      case analysis::step_loss::kind::raises:
        text = text::digits_grouped(loss.count) + " " + raise_name + " per thread " +
               each_text(loss, why) + ": " + loss_text(loss.seconds);
        break;
      case analysis::step_loss::kind::handouts:
        text = text::digits_grouped(loss.count) + " hand-outs per thread " +
               each_text(loss, why) + ": " + loss_text(loss.seconds);
        break;
      case analysis::step_loss::kind::team_start:
        text = "team start " + loss_text(loss.seconds);
        break;
    }
    line += (first ? "" : "; ") + text;
    first = false;
  }
  return line + "\n";
}

// With single-digit speed-ups the longest form, such as "3.71 [3.55, 3.86]", takes 17 characters
// and so fits the 18 of its table column.
std::string predicted_text(const analysis::explanation& why) {
  const analysis::shown_prediction shown = prediction_shown(why);
  return shown.range ? text::formatted("%.2f [%.2f, %.2f]", shown.speedup,
                                       shown.range->low, shown.range->high)
                     : text::formatted("%.2f", shown.speedup);
}

// The costs timed after each round, and the cache line's transfer between the places.
std::string round_costs_text(const analysis::comparison& done) {
  // Only the heading changes with this flag; the figures themselves come from report::cost_text
  // either way.
  const bool judged = done.round_costs_judged;
  std::string text = text::formatted(
      "costs timed after each of the %zu rounds in the programs' own loops, %s:\n  ",
      done.round_costs.size(),
      judged ? "median [95% interval]" : "median, too few rounds for an interval");
  std::string parts;
  for (const analysis::raise_over_rounds& over : done.raise_costs) {
    parts += (parts.empty() ? "" : "; ") + std::string(text::raise_text(over.raise)) +
             team_of_cost(done, over.threads) + " " + report::cost_text(over.cost);
  }
  for (const analysis::handout_over_rounds& over : done.handout_costs) {
    parts += (parts.empty() ? "" : "; ") +
             text::formatted("hand-out of dynamic,%d", over.chunk) +
             team_of_cost(done, over.threads) + " " + report::cost_text(over.cost);
  }
  text += parts + "\n";
  // Needs at least one round, which why_report ensures by calling this only when `round_costs` is
  // not empty. The CPUs named below are this first round's, for the whole line.
  const analysis::round_findings& first = done.round_costs.front();
  if (done.transfer.seconds.value > 0.0 && first.cpus.size() >= 2) {
    text += text::formatted("cache line between CPUs %d and %d: ", first.cpus[0],
                            first.cpus[1]);
    // Grouped transfers are given as the near median and the far range with its number of rounds,
    // because one median over both groups would describe neither.
    if (const auto groups = transfers_by_group(done)) {
      text += text::short_time(groups->near_median) + ", " +
              text::time_range(groups->far_least, groups->far_most) +
              text::formatted(" in %zu of %zu rounds\n", groups->far_rounds,
                              done.round_costs.size());
    } else if (text::short_time(done.transfer.least) ==
               text::short_time(done.transfer.most)) {
      // Least and most are compared as they print, not as numbers, so that a spread too small to
      // show does not give a range with the same time at both ends.
      text += text::short_time(done.transfer.seconds.value) + "\n";
    } else {
      text += text::short_time(done.transfer.seconds.value) +
              text::formatted(" (%s to %s over the rounds)\n",
                              text::short_time(done.transfer.least).c_str(),
                              text::short_time(done.transfer.most).c_str());
    }
  }
  return text;
}

// Round by round, when the transfers fell into groups: how the program with the most
// to pay for its constructs followed them.
std::string rounds_table(const analysis::comparison& done) {
  // The loop below dereferences these groups for every round, so nothing past this point may run
  // without them.
  if (!done.transfer_groups_seen) {
    return "";
  }
  const analysis::program_result* followed = nullptr;
  // Starts below zero so that a program whose constructs cost nothing can still be followed; on a
  // tie the strict comparison keeps the earlier program.
  double most = -1.0;
  for (const analysis::program_result& result : done.results) {
    // A program without round predictions is passed over, as the table indexes `round_speedups` by
    // round and needs an entry for each.
    if (result.why && !result.why->round_speedups.empty()) {
      const double paid =
          result.why->predicted.handout_seconds + result.why->predicted.raise_seconds;
      if (paid > most) {
        most = paid;
        followed = &result;
      }
    }
  }
  if (followed == nullptr) {
    return "";
  }
  std::string text =
      text::formatted("%-7s %10s %9s %10s %10s\n", "round", "transfer", "group",
                      (followed->name + " predicted").c_str(), "measured");
  for (std::size_t round = 0; round < done.round_costs.size(); ++round) {
    // The far rounds are held as indexes from zero, like `round`; only the printed number is one
    // higher.
    const bool far = std::find(done.transfer_groups_seen->far.begin(),
                               done.transfer_groups_seen->far.end(),
                               round) != done.transfer_groups_seen->far.end();
    const std::optional<double> measured = round_speedup(done, *followed, round);
    // A round both disturbed and far is shown as disturbed, since that is tested first. The
    // strings behind the c_str() calls are temporaries that live until this whole statement ends,
    // so they must stay inside the call.
    text += text::formatted(
        "%-7zu %10s %9s %10.2f %10s\n", round + 1,
        text::short_time(done.round_costs[round].transfer_seconds).c_str(),
        round_disturbed(done.states, round) ? "disturbed"
        : far                               ? "far"
                                            : "near",
        followed->why->round_speedups[round],
        measured ? text::formatted("%.2f", *measured).c_str() : "–");
  }
  return text;
}

}  // namespace

// Builds the part in one string: the cells of all explained programs first, then the two tables
// and the losses, then the costs, and last what the instrumentation added. Without a probe it is
// empty, so the caller can append it regardless.
std::string why_report(const analysis::comparison& done) {
  if (!done.probe) {
    return "";
  }
  const analysis::probe_findings& probe = *done.probe;
  // False also when explain_by_rounds gave up, since it clears the rounds' costs and leaves the
  // reason in `round_costs_failure`. It decides the columns of the first table and which costs
  // follow the losses.
  const bool by_rounds = !done.round_costs.empty();
  const std::vector<std::int32_t> teams = teams_of(probe);
  std::vector<std::string> sizes;
  for (const std::int32_t team : teams) {
    sizes.push_back(std::to_string(team));
  }
  const std::string team_text = teams.size() == 1 ? text::threads_counted(teams.front())
                                                  : "teams of " + analysis::listed(sizes);
  std::string text = text::formatted(
      "\nwhy, from tally_probe (each step run again in one process, %s, its "
      "test instrumented):\n",
      team_text.c_str());
  // Each explained program's cells of the per-thread columns, so that each column is
  // as wide as its widest cell: a team of four's four values take more room than two.
  struct thread_cells {
    // Points into `done.results`, which must outlive the rows and not be resized while they are in
    // use.
    const analysis::program_result* result;
    std::string rate;
    std::string work;
    std::string handouts;
    std::string idle;
  };
  const auto whole = [](double figure) { return text::formatted("%.0f", figure); };
  const auto tenths = [](double figure) { return text::formatted("%.1f", figure); };
  std::vector<thread_cells> rows;
  for (const analysis::program_result& result : done.results) {
    if (!result.why) {
      continue;
    }
    const std::vector<views::thread_view>& threads =
        probe.steps[result.why->step].view.threads;
    using part_view = const views::thread_view&;
    rows.push_back(
        {&result,
         threads_text(
             threads,
             [](part_view part) -> std::optional<double> {
               // A thread may have no rate, and the empty value is passed on to become a dash; a
               // rate of 250,000,000 a second shows as 250.
               const std::optional<double> rate = analysis::thread_rate(part);
               return rate ? std::optional<double>(*rate / 1e6) : std::nullopt;
             },
             whole),
         threads_text(
             threads,
             [](part_view part) -> std::optional<double> {
               return static_cast<double>(part.work) / 1e6;
             },
             tenths),
         threads_text(
             threads,
             [](part_view part) -> std::optional<double> {
               // threads_text works in doubles, so the count goes through one and llround brings
               // it back to an integer for the grouping of its digits.
               return static_cast<double>(part.handouts);
             },
             [](double figure) { return text::digits_grouped(std::llround(figure)); }),
         threads_text(
             threads,
             [](part_view part) -> std::optional<double> {
               // Seconds become milliseconds to match the heading: 0.0123 s of idling shows as
               // 12.3.
               return part.idle_seconds * 1e3;
             },
             tenths)});
  }
  // `cell` picks the column by pointer to member, so one function sizes all four. Width is taken
  // in columns and not bytes, as the dash for a missing value is several bytes long in UTF-8.
  const auto widest = [&rows](std::size_t least, std::string thread_cells::*cell) {
    std::size_t width = least;
    for (const thread_cells& row : rows) {
      width = std::max(width, text::columns_of(row.*cell));
    }
    return width;
  };
  // Gathered before the early return below, because the reasons matter most when no program could
  // be explained.
  std::string not_explained;
  for (const analysis::program_result& result : done.results) {
    not_explained += result.not_explained.empty() ? "" : result.not_explained + "\n";
  }
  // With no program explained, tables of nothing and costs no program pays say nothing.
  if (rows.empty()) {
    return text + not_explained;
  }
  const std::size_t rate_width = widest(11, &thread_cells::rate);
  const std::size_t work_width = widest(14, &thread_cells::work);
  const std::size_t handouts_width = widest(18, &thread_cells::handouts);
  const std::size_t idle_width = widest(11, &thread_cells::idle);
  // Balance is of busy time; the rate beside it says where work per thread differs
  // because the threads ran at different speeds rather than for different times.
  text += text::formatted("%-11s %8s %18s %5s %7s ", "program", "speed-up",
                          by_rounds ? "predicted [95%]" : "predicted",
                          by_rounds ? "in it" : "", "balance") +
          text::right_aligned("rate [M/s]", rate_width) + "\n";
  std::string shares = threads_heading(teams) + "\n" +
                       text::formatted("%-11s ", "program") +
                       text::right_aligned("work [M]", work_width) + " " +
                       text::right_aligned("hand-outs", handouts_width) + " " +
                       text::right_aligned("idle [ms]", idle_width) + "\n";
  std::string losses;
  // One pass fills three blocks: the first table goes straight into `text`, while the shares and
  // losses are kept apart and appended after it, so each block stays whole with the programs in
  // the same order.
  for (const thread_cells& row : rows) {
    const analysis::program_result& result = *row.result;
    const analysis::explanation& why = *result.why;
    // `holds_measured` is an optional bool: the first test asks whether there is a verdict at all,
    // shown as a dash if not, and the second reads it. Merging the two would turn "not known" into
    // "no". A balance of 0.93 prints as 93%.
    text += text::formatted("%-11s %8.2f %18s %5s %6.0f%% ", result.name.c_str(),
                            result.speedup, predicted_text(why).c_str(),
                            !by_rounds                              ? ""
                            : !prediction_shown(why).holds_measured ? "–"
                            : *prediction_shown(why).holds_measured ? "yes"
                                                                    : "no",
                            why.time_balance * 100.0) +
            text::right_aligned(row.rate, rate_width) + "\n";
    shares += text::formatted("%-11s ", result.name.c_str()) +
              text::right_aligned(row.work, work_width) + " " +
              text::right_aligned(row.handouts, handouts_width) + " " +
              text::right_aligned(row.idle, idle_width) + "\n";
    losses += losses_line(done, result);
  }
  text += shares + losses + not_explained;
  if (by_rounds) {
    text += round_costs_text(done) + rounds_table(done) + states_detail(done);
    for (const std::int32_t team : teams) {
      // Only the team start is taken from the full probe here, since the constructs' costs were
      // already given from the rounds.
      const analysis::team_cost_summary costs = costs_on(probe, team);
      text += "team start" +
              (teams.size() == 1 ? std::string() : " on " + text::threads_counted(team)) +
              " " + cost_text(costs.team_start) +
              text::formatted(" (median ± MAD, %d fresh processes)\n",
                              costs.team_start.repetitions);
    }
  } else {
    // Says why the predictions lack an interval; with no failure recorded the costs follow without
    // a reason.
    if (!done.round_costs_failure.empty()) {
      text += "predicted from the full probe's costs alone: " + done.round_costs_failure +
              "\n";
    }
    for (const std::int32_t team : teams) {
      const analysis::team_cost_summary costs = costs_on(probe, team);
      std::string handouts;
      // The constructs may have been repeated different numbers of times, so the largest is kept
      // and printed as "at most": 4, 4 and 6 give 6.
      std::int32_t repetitions =
          std::max(costs.critical.repetitions, costs.atomic.repetitions);
      for (const auto& [chunk, cost] : costs.handouts) {
        handouts += (handouts.empty() ? "" : ", ") + cost_text(cost) +
                    text::formatted(" (dynamic,%d)", chunk);
        repetitions = std::max(repetitions, cost.repetitions);
      }
      // The team start carries its own count, as it is timed in fresh processes and not by
      // repetitions within one. The hand-out part is left out whole when no chunk was timed.
      text += "costs here, " + text::threads_counted(team) +
              ", median ± MAD: team start " + cost_text(costs.team_start) +
              text::formatted(" (%d fresh processes);\n", costs.team_start.repetitions) +
              "  " + (handouts.empty() ? "" : "hand-out " + handouts + "; ") +
              "critical section " + cost_text(costs.critical) + "; atomic update " +
              cost_text(costs.atomic) +
              text::formatted(" (at most %d repetitions each)\n", repetitions);
    }
  }
  text += "instrumented steps against plain ones:";
  bool first = true;
  for (const views::probed_step& step : probe.steps) {
    // A refused step has no view to compare with its plain run. `first` is cleared only after a
    // step is written, so a refused one at the front leaves no stray comma.
    if (!step.refusal.empty()) {
      continue;
    }
    text += text::formatted(
        "%s %s%s %+.1f%%", first ? "" : ",", text::schedule_text(step.step).c_str(),
        teams.size() == 1 ? "" : (" on " + std::to_string(step.step.threads)).c_str(),
        analysis::instrumentation_overhead(step) * 100.0);
    first = false;
  }
  text += "\n";
  return text;
}

std::string what_if_report(const analysis::comparison& done) {
  if (done.what_if.empty()) {
    return "";
  }
  std::string timed;
  std::string measured_on = "the probe's teams";
  if (done.probe) {
    // Teams may have timed the same chunks, and the set lists each once in ascending order: 64 and
    // 16 from one team and 16 from another give "16, 64".
    std::set<std::int32_t> chunks;
    for (const views::team_costs& team : done.probe->teams) {
      for (const auto& [chunk, unused] : team.handout_seconds) {
        chunks.insert(chunk);
      }
    }
    for (const std::int32_t chunk : chunks) {
      timed += (timed.empty() ? "" : ", ") + std::to_string(chunk);
    }
    const std::vector<std::int32_t> teams = teams_of(*done.probe);
    measured_on = teams.size() == 1 ? "with " + text::threads_counted(teams.front())
                                    : "on the probe's team nearest in size";
  }
  std::string text =
      "\nwhat if: predicted speed-ups of a model, not measurements (costs measured " +
      measured_on + "; hand-outs costed as those of the chunks timed, " +
      (timed.empty() ? std::string("none") : timed) +
      ", the nearest below or else the smallest; raises as atomic updates):\n";
  text += text::formatted("%-13s", "schedule");
  for (const std::int32_t threads : analysis::what_if_threads) {
    // A space, ten digits' room and " threads" make 19 columns, the same as a space and the 18 of
    // each speed-up below; change the two together.
    text += text::formatted(" %10d threads", threads);
  }
  text += "\n";
  for (const std::int32_t chunk : analysis::what_if_chunks) {
    // Chunk 0 stands for the static schedule in this table.
    text += text::formatted(
        "%-13s", chunk == 0 ? "static" : text::formatted("dynamic,%d", chunk).c_str());
    // Only the chunk is matched, so the cells land under their headings only if `what_if` holds
    // one entry for each of `what_if_threads`, in that order, for every chunk.
    for (const analysis::what_if_case& entry : done.what_if) {
      if (entry.chunk == chunk) {
        text += text::formatted(" %18.2f", entry.speedup);
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace tally::report
