// The terminal's section on an earlier run: each program then and now, the change
// with its interval, and what differs between the two runs.
#include "analysis/baseline_change.hpp"
#include "report/report.hpp"
#include "text/formatted.hpp"

namespace tally::compare {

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
  if (!against.differences.empty()) {
    text += "what differs:\n";
    for (const std::string& difference : against.differences) {
      text += "  " + difference + "\n";
    }
  }
  return text;
}

}  // namespace tally::compare
