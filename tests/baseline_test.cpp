// Tests the verdicts on changes from an earlier run and the regression gate's choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/baseline_change.hpp"

namespace {

using tally::compare::baseline_change;

TEST(Baseline, JudgesAChangeByItsIntervalAndGatesBeyondIt) {
  struct change_case {
    const char* name;
    double change;
    double low;
    double high;
    const char* verdict;
    bool beyond_five;  // slower by more than 5% beyond its interval
  };
  const change_case cases[] = {
      {"tally_serial", 0.2, -0.5, 0.9, "cannot_tell", false},
      {"tally_par_a", 1.0, 0.4, 1.6, "slower", false},
      {"tally_par_b", -3.0, -4.0, -2.0, "faster", false},
      // Slower by more than 5%, but not beyond the interval: no failure.
      {"tally_par_c", 6.0, 4.5, 7.5, "slower", false},
      {"tally_par_d", 9.0, 5.1, 12.0, "slower", true},
  };
  tally::compare::baseline_comparison against;
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    baseline_change change;
    change.name = c.name;
    change.change = c.change;
    change.ci = {c.low, c.high};
    change.runs = 10;
    EXPECT_EQ(std::string(tally::compare::change_verdict(change)), c.verdict);
    against.changes.push_back(change);
  }
  const std::vector<baseline_change> slower = tally::compare::slower_beyond(against, 5.0);
  ASSERT_EQ(slower.size(), 1U);
  EXPECT_EQ(slower[0].name, "tally_par_d");
  EXPECT_EQ(tally::compare::slower_beyond(against, 0.0).size(), 3U);
  // Four runs on one side are too few to judge at all.
  against.changes.back().runs = 4;
  EXPECT_TRUE(tally::compare::slower_beyond(against, 5.0).empty());
  EXPECT_EQ(std::string(tally::compare::change_verdict(against.changes.back())),
            "cannot_tell");
}

}  // namespace
