// Tests the gate on two builds run in the same rounds: which pairs it fails by their
// intervals against the threshold, the one it came nearest to failing, and what a
// second look at the rounds confirms.
#include "analysis/paired_gate.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using tally::analysis::build_pair;
using tally::analysis::comparison;

// A pair of `rounds` rounds with the --against build's seconds over --dir's at
// `ratio`, its interval from `low` to `high`.
build_pair pair_of(const char* name, double ratio, double low, double high,
                   std::size_t rounds = 10) {
  build_pair pair;
  pair.name = name;
  pair.ratio = ratio;
  pair.ci = {low, high};
  pair.rounds = rounds;
  pair.medians_quotient = ratio;
  // The verdict its interval gives, the tick far within it.
  pair.verdict = rounds < 5   ? "cannot_tell"
                 : low > 1.0  ? "slower"
                 : high < 1.0 ? "faster"
                              : "cannot_tell";
  return pair;
}

// A comparison against another build with `pairs`, and `second` as the rounds run
// again when given.
comparison paired(std::vector<build_pair> pairs,
                  std::optional<std::vector<build_pair>> second = std::nullopt) {
  comparison done;
  done.against = std::make_shared<const comparison>();
  done.pairs = std::move(pairs);
  done.second_look = std::move(second);
  return done;
}

TEST(PairedGate, FailsAPairOnlyWhenItsWholeIntervalLiesAboveTheThreshold) {
  const double edge = tally::analysis::paired_gate_threshold(3.0);
  struct gate_case {
    const char* what;
    build_pair pair;
    double percent;
    bool fails;
  };
  const gate_case cases[] = {
      {"wholly above", pair_of("tally_par_d", 1.05, 1.04, 1.06), 3.0, true},
      {"its interval reaching below", pair_of("tally_par_d", 1.05, 1.02, 1.08), 3.0,
       false},
      {"wholly below, yet slower", pair_of("tally_par_d", 1.02, 1.01, 1.025), 3.0, false},
      {"faster", pair_of("tally_par_d", 0.9, 0.88, 0.92), 3.0, false},
      {"starting on the threshold", pair_of("tally_par_d", 1.05, edge, 1.06), 3.0, false},
      {"just above the threshold", pair_of("tally_par_d", 1.05, edge + 1e-9, 1.06), 3.0,
       true},
      // Every round slower, but four are too few for the pair's verdict.
      {"too few rounds", pair_of("tally_par_d", 1.5, 1.4, 1.6, 4), 3.0, false},
      {"any slowdown at 0%", pair_of("tally_serial", 1.002, 1.001, 1.003), 0.0, true},
      {"no slowdown at 0%", pair_of("tally_serial", 1.002, 0.999, 1.003), 0.0, false},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tally::analysis::fails_paired_gate(c.pair, c.percent), c.fails);
    const std::vector<build_pair> slower =
        tally::analysis::pairs_slower_beyond({c.pair}, c.percent);
    EXPECT_EQ(slower.size(), c.fails ? 1U : 0U);
  }
}

TEST(PairedGate, NamesTheFailedInTheirOrderAndTheNearestToFailing) {
  const std::vector<build_pair> pairs = {
      pair_of("tally_serial", 1.0, 0.99, 1.01),
      pair_of("tally_par_a", 1.06, 1.05, 1.07),
      pair_of("tally_par_b", 1.02, 1.015, 1.03),
      pair_of("tally_par_c", 1.5, 1.4, 1.6, 4),
      pair_of("tally_par_d", 1.04, 1.035, 1.045),
  };
  const comparison done = paired(pairs);
  const std::vector<std::string> slower =
      tally::analysis::paired_gate_slower(tally::analysis::paired_gate_looks(done, 3.0));
  EXPECT_EQ(slower, (std::vector<std::string>{"tally_par_a", "tally_par_d"}));
  // tally_par_c's interval starts higher, from rounds too few to judge.
  const build_pair* nearest = tally::analysis::nearest_pair_to_gate(pairs);
  ASSERT_NE(nearest, nullptr);
  EXPECT_EQ(nearest->name, "tally_par_a");
  EXPECT_EQ(tally::analysis::nearest_pair_to_gate({pairs[3]}), nullptr);
  // Without the other build there are no pairs to gate.
  comparison alone = done;
  alone.against.reset();
  EXPECT_TRUE(tally::analysis::paired_gate_looks(alone, 3.0).empty());
}

// The gate fails a program only when both looks say so, and records whether the
// second confirmed the first.
TEST(PairedGate, FailsWhatASecondLookConfirms) {
  const std::vector<build_pair> first = {
      pair_of("tally_serial", 1.0, 0.99, 1.01),
      pair_of("tally_par_c", 1.05, 1.04, 1.06),
      pair_of("tally_par_d", 1.05, 1.04, 1.06),
  };
  const std::vector<build_pair> both_again = {
      pair_of("tally_serial", 1.0, 0.99, 1.01),
      pair_of("tally_par_c", 1.05, 1.04, 1.06),
      pair_of("tally_par_d", 1.06, 1.05, 1.07),
  };
  const std::vector<build_pair> one_again = {
      pair_of("tally_serial", 1.1, 1.09, 1.11),
      pair_of("tally_par_c", 1.01, 0.99, 1.03),
      pair_of("tally_par_d", 1.06, 1.05, 1.07),
  };
  const std::vector<build_pair> none_again = {
      pair_of("tally_serial", 1.0, 0.99, 1.01),
      pair_of("tally_par_c", 1.01, 0.99, 1.03),
      pair_of("tally_par_d", 1.02, 1.01, 1.03),
  };
  struct look_case {
    const char* what;
    std::optional<std::vector<build_pair>> second;
    std::vector<std::string> slower;
    std::optional<bool> confirmed;
  };
  const look_case cases[] = {
      {"no second look", std::nullopt, {"tally_par_c", "tally_par_d"}, std::nullopt},
      {"both confirmed", both_again, {"tally_par_c", "tally_par_d"}, true},
      // tally_serial slower only the second time was never failed: it stays passed.
      {"one confirmed", one_again, {"tally_par_d"}, true},
      {"none confirmed", none_again, {}, false},
      {"a second look that lacks one",
       std::vector<build_pair>{none_again[1]},
       {"tally_par_d"},
       true},
  };
  for (const look_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done = paired(first, c.second);
    tally::analysis::record_paired_gate(done, 3.0);
    EXPECT_EQ(done.record.gate_percent, 3.0);
    EXPECT_TRUE(done.record.gate_paired);
    EXPECT_EQ(done.record.gate_slower, c.slower);
    EXPECT_EQ(done.record.gate_confirmed, c.confirmed);
  }
  // A first look that fails nothing needs no second, whatever one would say.
  comparison passed = paired({first[0]}, both_again);
  tally::analysis::record_paired_gate(passed, 3.0);
  EXPECT_TRUE(passed.record.gate_slower.empty());
  EXPECT_EQ(passed.record.gate_confirmed, std::nullopt);
}

}  // namespace
