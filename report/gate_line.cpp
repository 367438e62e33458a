// The one line --fail-if-slower writes on standard error, whether it passed or failed,
// so that a CI log shows a pass as plainly as a failure.
#include <vector>

#include "analysis/baseline_change.hpp"
#include "report/report.hpp"
#include "text/formatted.hpp"

namespace tally::compare {
namespace {

// A program's change in speed-up as the gate judges it: "tally_par_c -3.1% [-4.0%,
// -2.2%]".
std::string gated_change(const baseline_change& change) {
  return formatted("%s %+.1f%% [%+.1f%%, %+.1f%%]", change.name.c_str(),
                   change.speedup_change, change.speedup_ci.low, change.speedup_ci.high);
}

// The gate against a saved run: its line says that the two runs were apart, as the
// machine may have moved between them.
std::string separate_runs_line(const baseline_comparison& against, double percent) {
  const std::vector<baseline_change> slower = slower_beyond(against, percent);
  // The states the speed-ups were compared in, when the runs saw more than one.
  const std::string states =
      against.states_compared.empty() ? std::string() : "; " + against.states_compared;
  const char* apart = "over two separate runs (the machine may have moved between them)";
  if (!slower.empty()) {
    std::string named;
    for (const baseline_change& change : slower) {
      named += (named.empty() ? "" : ", ") + gated_change(change);
    }
    return formatted(
               "--fail-if-slower %g%% failed %s: speed-up over tally_serial below the "
               "baseline's by more than %g%% beyond the interval: ",
               percent, apart, percent) +
           named + states;
  }
  const baseline_change* nearest = nearest_to_gate(against);
  return formatted(
             "--fail-if-slower %g%% passed %s: no parallel program's speed-up over "
             "tally_serial is below the baseline's by more than %g%% beyond its interval",
             percent, apart, percent) +
         (nearest == nullptr ? "" : "; nearest: " + gated_change(*nearest)) + states;
}

}  // namespace

std::string gate_line(const comparison& done, double percent) {
  if (percent < 0.0 || !done.baseline) {
    return "";
  }
  return separate_runs_line(*done.baseline, percent);
}

}  // namespace tally::compare
