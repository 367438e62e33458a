// Tests the line --fail-if-slower writes, passed or failed, from comparisons set by
// hand: against a saved run, which it says was a separate one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/results.hpp"
#include "report/report.hpp"

namespace {

using tally::compare::baseline_change;
using tally::compare::comparison;

// A parallel program's change in speed-up from a saved run, in percent, with its
// interval, from ten rounds on both sides.
baseline_change speedup_change(const char* name, double change, double low, double high) {
  baseline_change changed;
  changed.name = name;
  changed.runs = 10;
  changed.speedup_change = change;
  changed.speedup_ci = {low, high};
  changed.speedup_runs = 10;
  return changed;
}

TEST(GateLine, SaysAGateOnASavedRunComparesTwoSeparateRuns) {
  struct line_case {
    const char* what;
    double percent;
    std::string states_compared;
    std::string line;
  };
  const line_case cases[] = {
      {"failed", 3.0, "",
       "--fail-if-slower 3% failed over two separate runs (the machine may have moved "
       "between them): speed-up over tally_serial below the baseline's by more than 3% "
       "beyond the interval: tally_par_d -9.2% [-12.9%, -7.2%]"},
      {"passed", 10.0, "",
       "--fail-if-slower 10% passed over two separate runs (the machine may have moved "
       "between them): no parallel program's speed-up over tally_serial is below the "
       "baseline's by more than 10% beyond its interval; nearest: tally_par_d -9.2% "
       "[-12.9%, -7.2%]"},
      {"in the states compared", 10.0,
       "speed-ups compared like with like: the far state then and now",
       "--fail-if-slower 10% passed over two separate runs (the machine may have moved "
       "between them): no parallel program's speed-up over tally_serial is below the "
       "baseline's by more than 10% beyond its interval; nearest: tally_par_d -9.2% "
       "[-12.9%, -7.2%]; speed-ups compared like with like: the far state then and now"},
      {"no gate", -1.0, "", ""},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    done.baseline.emplace();
    done.baseline->changes = {speedup_change("tally_par_c", 0.4, -1.2, 2.0),
                              speedup_change("tally_par_d", -9.2, -12.9, -7.2)};
    done.baseline->states_compared = c.states_compared;
    EXPECT_EQ(tally::compare::gate_line(done, c.percent), c.line);
  }
  // Without a saved run, or a pair, there is nothing to gate.
  EXPECT_EQ(tally::compare::gate_line(comparison(), 3.0), "");
}

}  // namespace
