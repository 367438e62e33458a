// The what-if sweep as the terminal report shows it: each step's measured speed-up
// with its interval beside the model's and the model's error, the best on each team
// with its verdict, and where the model holds. A team larger than the usable CPUs is
// shown by the model alone, and says so wherever it appears.
#include <algorithm>
#include <cmath>

#include "analysis/confidence.hpp"
#include "report/cost_text.hpp"
#include "report/report.hpp"
#include "report/report_parts.hpp"
#include "report/verdict_text.hpp"
#include "text/columns.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"
#include "text/step_text.hpp"

namespace tally::report {
namespace {

// "static split with atomic updates": the reference, as a sentence names it.
std::string reference_name(const core::step_variant& step) {
  // The first word of the step's text is swapped for "static split" and the rest, from its first
  // space on, is kept, so "<word> with atomic updates" reads "static split with atomic updates". A
  // static step's text must hold a space: without one, find gives npos and substr throws
  // std::out_of_range.
  const std::string steps = text::step_text(step);
  return step.schedule == core::schedule_kind::static_blocks
             ? "static split" + steps.substr(steps.find(' '))
             : steps;
}

// Looks a step up by team size, chunk and raise, giving the first match or null when the sweep
// holds no such cell. The pointer points into swept.cells, so it is good only while that vector
// lives unchanged.
const analysis::what_if_cell* cell_of(const analysis::what_if_measurement& swept,
                                      std::int32_t threads, std::int32_t chunk,
                                      core::raise_kind raise) {
  const auto found = std::find_if(
      swept.cells.begin(), swept.cells.end(), [&](const analysis::what_if_cell& cell) {
        return cell.step.threads == threads && cell.step.chunk == chunk &&
               cell.step.raise == raise;
      });
  return found == swept.cells.end() ? nullptr : &*found;
}

// One team's closing line, ending in a newline in every branch. The order of the tests matters:
// teams known by the model alone are dealt with first, so the code below them can read measured
// speed-ups and the verdict.
std::string best_line(const analysis::what_if_measurement& swept,
                      const analysis::what_if_best& best, bool coloured) {
  // Both are plain indices into swept.cells with no range check here, so whoever fills `best` must
  // keep them in step with that vector.
  const analysis::what_if_cell& first = swept.cells[best.best];
  const analysis::what_if_cell& second = swept.cells[best.runner_up];
  const std::string alone = text::formatted(
      "best on %s, by the model alone (more threads than the %s): ",
      text::threads_counted(best.threads).c_str(),
      text::counted(swept.usable_cpus, "usable CPU", "usable CPUs").c_str());
  // The model alone could not rank the two steps, so both are named, each with its predicted
  // speed-up at no cost for what lies below the machine's reach and then at the most that cost
  // could be.
  if (!best.measured && !best.told) {
    return alone +
           text::formatted(
               "cannot tell: %s, %.2f, and %s, %.2f, while the costs below what "
               "this machine can tell are none, %.2f and %.2f with them at their "
               "most (< X below): what would rank them is what the machine cannot "
               "tell\n",
               text::step_text(first.step).c_str(), first.predicted.speedup,
               text::step_text(second.step).c_str(), second.predicted.speedup,
               first.predicted_at_most, second.predicted_at_most);
  }
  if (!best.measured) {
    return alone + text::formatted("%s, %.2f\n", text::step_text(first.step).c_str(),
                                   first.predicted.speedup);
  }
  std::string line =
      text::formatted("best on %s: %s, %.2f", text::threads_counted(best.threads).c_str(),
                      text::step_text(first.step).c_str(), first.speedup.value);
  // With the same index for both there is no second step to compare with, so the line ends before
  // any ratio.
  if (best.best == best.runner_up) {
    return line + "\n";
  }
  // An unjudged sweep shows the bare ratio; no interval or verdict is printed for it.
  if (!swept.judged) {
    return line + text::formatted("; against %s: %.3f\n",
                                  text::step_text(second.step).c_str(),
                                  best.verdict.ratio);
  }
  // "slower" cannot arise here, as the line reads from the best step's side: the verdict is either
  // decided in its favour or open. The export's spelling is kept in `verdict` because
  // toned_verdict picks the colour by it, while verdict_text supplies the words shown.
  const std::string verdict = best.verdict.decided ? "faster" : "cannot_tell";
  return line +
         text::formatted("; against %s: %.3f [%.3f, %.3f], ",
                         text::step_text(second.step).c_str(), best.verdict.ratio,
                         best.verdict.ci.low, best.verdict.ci.high) +
         toned_verdict(verdict_text(verdict), verdict, coloured) + "\n";
}

std::string costs_lines(const analysis::what_if_measurement& swept) {
  std::string text =
      "costs timed at each team's size, per event of one thread (< X: below what this "
      "machine can tell, at most X):\n";
  for (const analysis::team_costs_seen& team : swept.costs) {
    std::string handouts;
    for (const auto& [chunk, cost] : team.handouts) {
      // The separator goes before every hand-out but the first, so chunks 1 and 8 would read "1
      // <cost>, 8 <cost>" with no trailing comma.
      handouts += (handouts.empty() ? "" : ", ") + text::formatted("%d ", chunk) +
                  short_cost_text(cost);
    }
    text += text::formatted("  %s: critical section %s, atomic update %s; hand-out of ",
                            text::threads_counted(team.threads).c_str(),
                            short_cost_text(team.critical).c_str(),
                            short_cost_text(team.atomic).c_str()) +
            handouts + "; region " + text::short_time(team.region_seconds) + "\n";
  }
  return text;
}

// The steps, a row per team and schedule, each raise's measured speed-up, the
// model's and its error side by side; short of room, a table for each raise in turn.
std::string steps_table(const analysis::what_if_measurement& swept, std::size_t columns) {
  // The three columns each raise takes up. Their order must match the cells raise_cells returns,
  // since header and rows are built apart and joined only by position.
  const auto raise_columns = [&swept](const char* raise) {
    const std::string heading = std::string(raise) + (swept.judged ? " [95%]" : "");
    return std::vector<text::table_column>{
        {heading, raise, 20, 1}, {"model", "", 6, 1}, {"error", "", 7, 1}};
  };
  const auto raise_cells = [&swept](const analysis::what_if_cell& cell) {
    return std::vector<std::string>{swept_speedup_text(cell, swept.judged),
                                    text::formatted("%.2f", cell.predicted.speedup),
                                    swept_error_text(cell)};
  };
  // Each team and schedule with its critical and atomic cells.
  std::vector<std::pair<const analysis::what_if_cell*, const analysis::what_if_cell*>>
      steps;
  // Rows follow the order of sweep_teams and then sweep_chunks, whatever order the cells were
  // stored in.
  for (const std::int32_t threads : core::sweep_teams) {
    for (const std::int32_t chunk : core::sweep_chunks) {
      const analysis::what_if_cell* critical =
          cell_of(swept, threads, chunk, core::raise_kind::critical);
      const analysis::what_if_cell* atomic =
          cell_of(swept, threads, chunk, core::raise_kind::atomic);
      // A row needs both raises. If either is missing the pair is left out, so no row comes up
      // short of the header.
      if (critical != nullptr && atomic != nullptr) {
        steps.emplace_back(critical, atomic);
      }
    }
  }
  // Builds the table with either raise or both. Rows and header each go through critical first and
  // atomic second, under the same flags; changing one loop without the other would put figures
  // under the wrong heading.
  const auto table = [&](bool critical, bool atomic) {
    std::vector<text::table_column> header = {{"threads", "team", 7, 0, true, 0},
                                              {"schedule", "", 12, 1, true, 0}};
    std::vector<std::vector<std::string>> rows;
    for (const auto& [critical_cell, atomic_cell] : steps) {
      rows.push_back({std::to_string(critical_cell->step.threads),
                      text::schedule_text(critical_cell->step)});
      for (const auto& [shown, cell] :
           {std::pair{critical, critical_cell}, std::pair{atomic, atomic_cell}}) {
        if (shown) {
          const std::vector<std::string> cells = raise_cells(*cell);
          rows.back().insert(rows.back().end(), cells.begin(), cells.end());
        }
      }
    }
    for (const auto& [shown, raise] :
         {std::pair{critical, "critical"}, std::pair{atomic, "atomic"}}) {
      if (shown) {
        const std::vector<text::table_column> more = raise_columns(raise);
        header.insert(header.end(), more.begin(), more.end());
      }
    }
    return laid_out_table(header, rows, columns);
  };
  const std::string both = table(true, true);
  // A width of 0 sets no limit, so the joint table is kept. Otherwise the laid-out text itself is
  // measured, and a widest line equal to `columns` still fits.
  if (columns == 0 || text::widest_line(both) <= columns) {
    return both;
  }
  // Each half repeats the team and schedule columns, giving two tables of five columns in place of
  // one of eight. Neither is measured again.
  return table(true, false) + table(false, true);
}

}  // namespace

// A measured cell gives its speed-up, as "1.87" unjudged or "1.87 [1.80, 1.95]" judged. An
// unmeasured one says why: a team_seen above zero names the team the run got, and anything else is
// marked as the model's alone.
std::string swept_speedup_text(const analysis::what_if_cell& cell, bool judged) {
  if (cell.measured && !judged) {
    return text::formatted("%.2f", cell.speedup.value);
  }
  if (cell.measured) {
    return text::formatted("%.2f [%.2f, %.2f]", cell.speedup.value,
                           cell.speedup.range.low, cell.speedup.range.high);
  }
  if (cell.team_seen > 0) {
    return "got " + text::threads_counted(cell.team_seen);
  }
  return "(model alone)";
}

// The sign is always printed, as in "+3.2%" or "-3.2%". An unmeasured cell has nothing to set the
// model against, so a dash stands in and error_percent is not read.
std::string swept_error_text(const analysis::what_if_cell& cell) {
  return cell.measured ? text::formatted("%+.1f%%", cell.error_percent)
                       : std::string("–");
}

// Puts the section together in reading order: heading, steps, notes, best lines, costs and model
// line. Without a sweep it returns an empty string, which a caller can append with no effect.
std::string what_if_measured_report(const analysis::comparison& done, std::size_t columns,
                                    bool coloured) {
  if (!done.what_if_measured) {
    return "";
  }
  const analysis::what_if_measurement& swept = *done.what_if_measured;
  const analysis::what_if_cell& reference = swept.cells[swept.reference];
  // The interval's wording goes in as an argument, not as part of the format, so its single "%" is
  // printed as it stands; moved into the format it would need doubling.
  std::string text = text::formatted(
      "\nwhat if, measured by tally_probe --sweep (every step in one process, %d "
      "repetition%s interleaved, %d usable CPU%s): the speed-up over the one-thread %s "
      "(%.3f s), paired by repetition,%s beside the model's from the costs timed at "
      "each team's size:\n",
      swept.repetitions, swept.repetitions == 1 ? "" : "s", swept.usable_cpus,
      swept.usable_cpus == 1 ? "" : "s", reference_name(reference.step).c_str(),
      swept.reference_seconds, swept.judged ? " with its 95% interval," : "");
  if (!swept.judged) {
    text += swept.unjudged_line + "\n";
  }
  text += steps_table(swept, columns);
  // Either note may be empty, and then adds nothing, not even its label or a blank line.
  for (const std::string& line :
       {swept.beyond_team_line, swept.predicted_beyond_team_line}) {
    text += line.empty() ? "" : note_label(coloured) + " " + line + "\n";
  }
  for (const analysis::what_if_best& best : swept.best) {
    text += best_line(swept, best, coloured);
  }
  text += costs_lines(swept);
  if (!swept.model_line.empty()) {
    text += "model: " + swept.model_line + "\n";
  }
  return text;
}

}  // namespace tally::report
