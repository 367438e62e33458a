// Tests the line --fail-if-slower writes, passed or failed, from comparisons set by
// hand: against a saved run, which it says was a separate one, and on the --against
// build's pairs in the same rounds, looked at once or twice.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/results.hpp"
#include "report/report.hpp"

namespace {

using tally::analysis::baseline_change;
using tally::analysis::build_pair;
using tally::analysis::comparison;

// A parallel program's change in speed-up from a saved run, in percent, with its
// interval, from ten rounds on both sides.
baseline_change speedup_change(const char* name, double change, double low, double high) {
  // The sample size goes in twice, as runs and as speedup_runs, so the change reads as measured on
  // equal footing on both sides. The sign matters to callers: a negative change is a lost
  // speed-up, which is what the gate looks for.
  baseline_change changed;
  changed.name = name;
  changed.runs = 10;
  changed.speedup_change = change;
  changed.speedup_ci = {low, high};
  changed.speedup_runs = 10;
  return changed;
}

// The gate fails only on an interval that lies wholly beyond the limit, never on the middle figure
// alone. The whole line is compared word for word, so a change of wording in gate_line has to be
// made here too.
TEST(GateLine, SaysAGateOnASavedRunComparesTwoSeparateRuns) {
  struct line_case {
    const char* what;
    double percent;
    std::string states_compared;
    std::string line;
  };
  // The same two changes serve each case and only the limit moves. tally_par_d's upper end, -7.2,
  // is below -3, so 3% fails; it is not below -10, so 10% passes and the program is named as the
  // nearest instead. A percent of -1 stands for no gate and gives an empty line.
  const line_case cases[] = {
      {"failed", 3.0, "",
       "--fail-if-slower 3% failed over two separate runs (the machine may have moved "
       "between them): a speed-up over tally_serial whose 95% interval against the "
       "baseline's lies wholly below -3%: tally_par_d -9.2% [-12.9%, -7.2%]"},
      {"passed", 10.0, "",
       "--fail-if-slower 10% passed over two separate runs (the machine may have moved "
       "between them): no parallel program's speed-up over tally_serial has a 95% "
       "interval against the baseline's wholly below -10%; nearest: tally_par_d -9.2% "
       "[-12.9%, -7.2%]"},
      {"in the states compared", 10.0,
       "speed-ups compared like with like: the far state then and now",
       "--fail-if-slower 10% passed over two separate runs (the machine may have moved "
       "between them): no parallel program's speed-up over tally_serial has a 95% "
       "interval against the baseline's wholly below -10%; nearest: tally_par_d -9.2% "
       "[-12.9%, -7.2%]; speed-ups compared like with like: the far state then and now"},
      {"no gate", -1.0, "", ""},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    done.baseline.emplace();
    // tally_par_c's interval crosses zero, so it must not be named at either limit; tally_par_d is
    // both the one that fails and the nearest when nothing does.
    done.baseline->changes = {speedup_change("tally_par_c", 0.4, -1.2, 2.0),
                              speedup_change("tally_par_d", -9.2, -12.9, -7.2)};
    done.baseline->states_compared = c.states_compared;
    EXPECT_EQ(tally::report::gate_line(done, c.percent), c.line);
  }
  // Without a saved run, or a pair, there is nothing to gate.
  EXPECT_EQ(tally::report::gate_line(comparison(), 3.0), "");
}

// A pair of ten rounds, the --against build's seconds over --dir's at `ratio`.
build_pair pair_of(const char* name, double ratio, double low, double high) {
  // The ratio is kept as a quotient, not a percentage: 1.034 is what the gate line prints as
  // +3.4%, and 0.998 as -0.2%.
  build_pair pair;
  pair.name = name;
  pair.ratio = ratio;
  pair.ci = {low, high};
  pair.rounds = 10;
  pair.medians_quotient = ratio;
  // The verdict its interval gives, the tick far within it.
  pair.verdict = low > 1.0 ? "slower" : high < 1.0 ? "faster" : "cannot_tell";
  return pair;
}

TEST(GateLine, SaysWhatTheGateFoundInTheSameRoundsAndWhatASecondLookSaid) {
  // At 3%, tally_par_c just clears the limit with a lower end of 1.031, tally_par_d clears it by
  // far, and tally_serial, with 1 inside its interval, does not.
  const std::vector<build_pair> first = {
      pair_of("tally_serial", 1.001, 0.996, 1.006),
      pair_of("tally_par_c", 1.034, 1.031, 1.038),
      pair_of("tally_par_d", 1.5, 1.45, 1.55),
  };
  // The second look starts as a copy, so tally_serial stays the same in both. tally_par_c falls
  // back to an interval around 1, while tally_par_d stays far above the limit.
  std::vector<build_pair> again = first;
  again[1] = pair_of("tally_par_c", 1.009, 0.998, 1.019);
  again[2] = pair_of("tally_par_d", 1.49, 1.44, 1.54);
  // Here tally_par_d is still slower, its interval wholly above 1, but its 1.01 to 1.03 no longer
  // lies wholly above 3%. So nothing is confirmed and the gate passes.
  std::vector<build_pair> neither_again = again;
  neither_again[2] = pair_of("tally_par_d", 1.02, 1.01, 1.03);
  struct line_case {
    const char* what;
    double percent;
    // Empty means the pairs were looked at once, which changes the wording: the line then speaks
    // of neither confirming nor running again.
    std::optional<std::vector<build_pair>> second;
    std::string line;
  };
  const line_case cases[] = {
      {"failed", 3.0, std::nullopt,
       "--fail-if-slower 3% failed in the same rounds: slower in --against than in "
       "--dir, its 95% interval wholly above +3%: tally_par_c +3.4% [+3.1%, +3.8%], "
       "tally_par_d +50.0% [+45.0%, +55.0%]"},
      {"passed, the nearest named", 60.0, std::nullopt,
       "--fail-if-slower 60% passed in the same rounds: no program slower in --against "
       "than in --dir with its 95% interval wholly above +60%; nearest: tally_par_d "
       "+50.0% [+45.0%, +55.0%]"},
      {"confirmed in part", 3.0, again,
       "--fail-if-slower 3% failed in the same rounds: slower in --against than in "
       "--dir, its 95% interval wholly above +3% when first run and again when run a "
       "second time, so confirmed: tally_par_d +50.0% [+45.0%, +55.0%] then +49.0% "
       "[+44.0%, +54.0%]; not confirmed: tally_par_c +3.4% [+3.1%, +3.8%] then +0.9% "
       "[-0.2%, +1.9%]"},
      {"not confirmed", 3.0, neither_again,
       "--fail-if-slower 3% passed in the same rounds: slower in --against than in "
       "--dir, its 95% interval wholly above +3% when first run, not when run again, "
       "so not confirmed: tally_par_c +3.4% [+3.1%, +3.8%] then +0.9% [-0.2%, +1.9%], "
       "tally_par_d +50.0% [+45.0%, +55.0%] then +2.0% [+1.0%, +3.0%]"},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    // An empty comparison is enough here, since the figures the line prints come from the pairs;
    // the baseline stays unset, so the line speaks of the same rounds.
    done.against = std::make_shared<const comparison>();
    done.pairs = first;
    done.second_look = c.second;
    EXPECT_EQ(tally::report::gate_line(done, c.percent), c.line);
  }
}

// A change that shows as zero has no sign, whichever way the noise fell: "+0.0%",
// never "-0.0%".
TEST(GateLine, GivesAChangeThatShowsAsZeroNoSign) {
  // To one decimal, -0.04 and the upper end -0.01 would both print as -0.0 and must come out as
  // +0.0, while the lower end -0.9 keeps its sign.
  comparison saved;
  saved.baseline.emplace();
  saved.baseline->changes = {speedup_change("tally_par_c", -0.04, -0.9, -0.01)};
  EXPECT_EQ(tally::report::gate_line(saved, 5.0),
            "--fail-if-slower 5% passed over two separate runs (the machine may have "
            "moved between them): no parallel program's speed-up over tally_serial has a "
            "95% interval against the baseline's wholly below -5%; nearest: "
            "tally_par_c +0.0% [-0.9%, +0.0%]");
  comparison paired;
  paired.against = std::make_shared<const comparison>();
  // The same rule on a ratio: 0.9996 is -0.04% and prints as +0.0%, 0.995 is -0.5% and keeps its
  // sign, and 1.0004 is +0.04% and prints as +0.0%.
  paired.pairs = {pair_of("tally_serial", 0.9996, 0.995, 1.0004)};
  EXPECT_EQ(tally::report::gate_line(paired, 3.0),
            "--fail-if-slower 3% passed in the same rounds: no program slower in "
            "--against than in --dir with its 95% interval wholly above +3%; nearest: "
            "tally_serial +0.0% [-0.5%, +0.0%]");
}

}  // namespace
