// The terminal's section on an earlier run: each program then and now, the change
// with its interval, how far the machine moved, each parallel program's speed-up then
// and now, and what differs between the two runs.
#include <algorithm>
#include <cmath>

#include "analysis/baseline_change.hpp"
#include "analysis/confidence.hpp"
#include "report/report.hpp"
#include "report/verdict_text.hpp"
#include "text/columns.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"

namespace tally::report {
namespace {

// A table of programs then and now: the program, its figure in the earlier run and
// in this one under `earlier` and `now`, and its change with its interval and the
// verdict on it, from too few runs on either side the change alone (`decided` false,
// no verdict heading, when any row is). Short of room, the headings shorten.
text::table_column change_column(bool decided) {
  return decided ? text::table_column{"change [95% interval]", "change [95%]", 25, 1}
                 : text::table_column{"change", "", 25, 1};
}

std::vector<text::table_column> then_and_now(const char* earlier, const char* now,
                                             bool decided) {
  const auto without_unit = [](std::string heading) {
    return heading.substr(0, heading.find(" ["));
  };
  std::vector<text::table_column> header = {
      {"program", "", 13, 1, true, 0},
      {earlier, without_unit(earlier), 11, 1},
      {now, without_unit(now), 9, 1},
      change_column(decided),
      {decided ? "verdict" : "", "", 0, 2, true, 0}};
  return header;
}

// A change's cells: in percent with its interval and the verdict on it; from too few
// runs on either side, the change alone.
std::vector<std::string> change_cells(double change, const statistics::interval& range,
                                      bool decided, const char* verdict, bool coloured) {
  if (!decided) {
    return {text::formatted("%+.1f%%", text::unsigned_zero(change, 1)), ""};
  }
  return {text::formatted("%+.1f%% [%+.1f%%, %+.1f%%]", text::unsigned_zero(change, 1),
                          text::unsigned_zero(range.low, 1),
                          text::unsigned_zero(range.high, 1)),
          toned_verdict(verdict_text(verdict), verdict, coloured)};
}

// A row of a then-and-now table.
std::vector<std::string> change_row(const std::string& name, const std::string& earlier,
                                    const std::string& now,
                                    std::vector<std::string> change) {
  std::vector<std::string> row = {name, earlier, now};
  row.insert(row.end(), change.begin(), change.end());
  return row;
}

// How far tally_serial's speed moved: the machine's, since the program is the same;
// from another build, the machine's and the build's together, and said so.
std::string machine_line(const analysis::baseline_comparison& against) {
  if (against.machine_runs == 0) {
    return "";
  }
  const char* subject = against.serial_build_differs ? "tally_serial" : "this machine";
  const std::string build = against.serial_build_differs
                                ? ", from another build, so the machine's move and the "
                                  "build's together"
                                : "";
  if (!against.machine_enough_runs) {
    return text::formatted("%s against the baseline%s: tally_serial's speed %+.1f%%\n",
                           subject, build.c_str(),
                           text::unsigned_zero(against.machine_faster, 1));
  }
  const std::string verdict = machine_verdict(against);
  const std::string speed =
      text::formatted("tally_serial's speed %+.1f%% [%+.1f%%, %+.1f%%]",
                      text::unsigned_zero(against.machine_faster, 1),
                      text::unsigned_zero(against.machine_ci.low, 1),
                      text::unsigned_zero(against.machine_ci.high, 1));
  if (verdict == "cannot_tell") {
    return text::formatted(
               "%s ran as fast as in the baseline, as far as its interval tells%s: ",
               subject, build.c_str()) +
           speed + "\n";
  }
  return text::formatted("%s ran %.1f%% %s than in the baseline%s: ", subject,
                         std::fabs(against.machine_faster), verdict.c_str(),
                         build.c_str()) +
         speed + "\n";
}

// Each parallel program's speed-up then and now: what the gate judges.
std::string speedups_table(const analysis::baseline_comparison& against, bool coloured,
                           std::size_t columns) {
  std::vector<std::vector<std::string>> rows;
  bool decided = true;
  for (const analysis::baseline_change& change : against.changes) {
    if (change.speedup_runs == 0) {
      continue;
    }
    decided = decided && change.speedup_enough_runs;
    rows.push_back(change_row(
        change.name, text::formatted("%.2f", change.earlier_speedup),
        text::formatted("%.2f", change.speedup),
        change_cells(change.speedup_change, change.speedup_ci, change.speedup_enough_runs,
                     speedup_verdict(change), coloured)));
  }
  if (rows.empty()) {
    return "";
  }
  return "speed-ups over tally_serial, each run's own, which --fail-if-slower judges:\n" +
         laid_out_table(then_and_now("earlier", "now", decided), rows, columns);
}

// Which run holds too few runs to decide: the baseline; under --compare, either
// export or both, each by its own fewest.
std::string too_few_held(const analysis::comparison& done,
                         const analysis::baseline_comparison& against) {
  if (done.record.saved_path.empty()) {
    return text::formatted("the baseline holds %zu", against.fewest_runs) +
           against.more_runs;
  }
  const bool few_earlier = !against.earlier_enough_runs;
  const bool few_later = !against.later_enough_runs;
  const std::size_t earlier = against.earlier_fewest_runs;
  const std::size_t later = against.later_fewest_runs;
  const std::string held =
      few_earlier && few_later
          ? text::formatted("the earlier export holds %zu and the later %zu", earlier,
                            later)
          : text::formatted("the %s export holds %zu", few_earlier ? "earlier" : "later",
                            few_earlier ? earlier : later);
  return held + against.more_runs;
}

// What a program that is not compared lacks: a place in the earlier run ("it", the
// file the section names) or, under --compare, in the later export, or both.
std::string missing_line(const analysis::comparison& done,
                         const analysis::baseline_comparison& against,
                         const analysis::program_result& result) {
  const bool earlier_lacks = std::find(against.missing.begin(), against.missing.end(),
                                       result.name) != against.missing.end();
  // Only a --compare's later export can lack a program's seconds: a run has them all.
  const bool later_lacks = result.seconds.empty();
  if (earlier_lacks && later_lacks) {
    return text::formatted("%-13s %11s\n", result.name.c_str(), "in neither");
  }
  if (later_lacks) {
    return text::formatted("%-13s %11s %s\n", result.name.c_str(), "not in",
                           text::displayed(done.record.saved_path, 200).c_str());
  }
  return earlier_lacks ? text::formatted("%-13s %11s\n", result.name.c_str(), "not in it")
                       : "";
}

}  // namespace

std::string saved_runs_report(const analysis::comparison& done, std::size_t columns,
                              bool coloured) {
  if (!done.baseline) {
    return "";
  }
  return "tally_compare: " + text::displayed(done.record.saved_path, 200) + " against " +
         text::displayed(done.baseline->path, 200) +
         ", from the runs the two exports hold; nothing was run\n" +
         baseline_report(done, columns, coloured);
}

std::string baseline_report(const analysis::comparison& done, std::size_t columns,
                            bool coloured) {
  if (!done.baseline) {
    return "";
  }
  const analysis::baseline_comparison& against = *done.baseline;
  std::string text =
      "\nagainst the earlier run in " + text::displayed(against.path, 200) + ":\n";
  std::vector<std::vector<std::string>> rows;
  for (const analysis::baseline_change& change : against.changes) {
    rows.push_back(change_row(change.name, text::formatted("%.3f", change.earlier_median),
                              text::formatted("%.3f", change.median),
                              change_cells(change.change, change.ci, change.enough_runs,
                                           change_verdict(change), coloured)));
  }
  text += laid_out_table(then_and_now("earlier [s]", "now [s]", against.enough_runs),
                         rows, columns);
  // This run's own too few rounds are said once, above; the baseline's are its own.
  // Under --compare nothing above says either export's.
  if (against.fewest_runs > 0 && !against.enough_runs &&
      (!done.record.saved_path.empty() || done.rounds.enough)) {
    text += against.lacking + too_few_held(done, against) + "\n";
  }
  for (const analysis::program_result& result : done.results) {
    text += missing_line(done, against, result);
  }
  text += machine_line(against);
  if (!against.states_compared.empty()) {
    text += against.states_compared + "\n";
  }
  text += speedups_table(against, coloured, columns);
  if (!against.differences.empty()) {
    text += "what differs:\n";
    for (const std::string& difference : against.differences) {
      text += "  " + difference + "\n";
    }
  }
  return text;
}

}  // namespace tally::report
