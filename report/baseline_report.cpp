// The terminal's section on an earlier run: each program then and now, the change
// with its interval, how far the machine moved, each parallel program's speed-up then
// and now, and what differs between the two runs.
#include <cmath>

#include "analysis/baseline_change.hpp"
#include "report/report.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::compare {
namespace {

std::string verdict_shown(const std::string& verdict) {
  return verdict == "cannot_tell" ? "cannot tell" : verdict;
}

// How far tally_serial's speed moved: the machine's, since the program is the same.
std::string machine_line(const baseline_comparison& against) {
  if (against.machine_runs == 0) {
    return "";
  }
  const std::string verdict = machine_verdict(against);
  const std::string speed =
      formatted("tally_serial's speed %+.1f%% [%+.1f%%, %+.1f%%]", against.machine_faster,
                against.machine_ci.low, against.machine_ci.high);
  if (verdict == "cannot_tell") {
    return "this machine ran as fast as in the baseline, as far as its interval tells: " +
           speed + "\n";
  }
  return formatted("this machine ran %.1f%% %s than in the baseline: ",
                   std::fabs(against.machine_faster), verdict.c_str()) +
         speed + "\n";
}

// Each parallel program's speed-up then and now: what the gate judges.
std::string speedups_table(const baseline_comparison& against) {
  std::string rows;
  for (const baseline_change& change : against.changes) {
    if (change.speedup_runs == 0) {
      continue;
    }
    rows += formatted("%-13s %11.2f %9.2f %25s  %s\n", change.name.c_str(),
                      change.earlier_speedup, change.speedup,
                      formatted("%+.1f%% [%+.1f%%, %+.1f%%]", change.speedup_change,
                                change.speedup_ci.low, change.speedup_ci.high)
                          .c_str(),
                      verdict_shown(speedup_verdict(change)).c_str());
  }
  if (rows.empty()) {
    return "";
  }
  return "speed-ups over tally_serial, each run's own, which --fail-if-slower judges:\n" +
         formatted("%-13s %11s %9s %25s  %s\n", "program", "earlier", "now",
                   "change [95% interval]", "verdict") +
         rows;
}

}  // namespace

std::string saved_runs_report(const comparison& done) {
  if (!done.baseline) {
    return "";
  }
  return "tally_compare: " + displayed(done.record.saved_path, 200) + " against " +
         displayed(done.baseline->path, 200) +
         ", from the runs the two exports hold; nothing was run\n" +
         baseline_report(done);
}

std::string baseline_report(const comparison& done) {
  if (!done.baseline) {
    return "";
  }
  const baseline_comparison& against = *done.baseline;
  std::string text = "\nagainst the earlier run in " + against.path + ":\n";
  text += formatted("%-13s %11s %9s %25s  %s\n", "program", "earlier [s]", "now [s]",
                    "change [95% interval]", "verdict");
  for (const baseline_change& change : against.changes) {
    const std::string verdict = change_verdict(change);
    text += formatted("%-13s %11.3f %9.3f %25s  %s\n", change.name.c_str(),
                      change.earlier_median, change.median,
                      formatted("%+.1f%% [%+.1f%%, %+.1f%%]", change.change,
                                change.ci.low, change.ci.high)
                          .c_str(),
                      verdict == "cannot_tell" ? "cannot tell" : verdict.c_str());
  }
  for (const std::string& name : against.missing) {
    text += formatted("%-13s %11s\n", name.c_str(), "not in it");
  }
  text += machine_line(against);
  text += speedups_table(against);
  if (!against.differences.empty()) {
    text += "what differs:\n";
    for (const std::string& difference : against.differences) {
      text += "  " + difference + "\n";
    }
  }
  return text;
}

}  // namespace tally::compare
