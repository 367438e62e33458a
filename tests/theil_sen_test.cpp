// Tests the Theil–Sen slope and its interval on made-up drifts.
#include "statistics/theil_sen.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tally::statistics::theil_sen;
using tally::statistics::trend;

TEST(TheilSen, FindsAMadeUpDriftAndIgnoresOneDisturbedRun) {
  struct slope_case {
    const char* what;
    std::vector<double> values;
    double slope;
    bool zero_inside;  // whether the interval holds 0
  };
  // From 0.44 s to 0.39 s over 20 rounds, as a cooling machine drifts, with a
  // millisecond of alternating noise.
  std::vector<double> falling;
  std::vector<double> level;
  for (int round = 0; round < 20; ++round) {
    falling.push_back(0.44 - 0.05 / 19.0 * round + (round % 2 == 0 ? 0.001 : -0.001));
    level.push_back(0.4 + (round % 3 == 0 ? 0.002 : (round % 3 == 1 ? -0.002 : 0.0)));
  }
  std::vector<double> disturbed(falling.begin(), falling.end());
  disturbed.at(5) = 0.9;
  const slope_case cases[] = {
      {"falling", falling, -0.05 / 19.0, false},
      {"falling with one run disturbed", disturbed, -0.05 / 19.0, false},
      {"level", level, 0.0, true},
      {"exact line", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}, 1.0, false},
  };
  for (const slope_case& c : cases) {
    SCOPED_TRACE(c.what);
    const trend found = theil_sen(c.values);
    EXPECT_NEAR(found.slope, c.slope, 0.0002);
    EXPECT_LE(found.range.low, found.slope);
    EXPECT_GE(found.range.high, found.slope);
    EXPECT_EQ(found.range.low <= 0.0 && 0.0 <= found.range.high, c.zero_inside);
  }
}

TEST(TheilSen, FewValuesGiveTheirDocumentedTrend) {
  struct few_case {
    std::vector<double> values;
    double slope;
    double low;
    double high;
  };
  const few_case cases[] = {
      {{}, 0.0, 0.0, 0.0},
      {{0.3}, 0.0, 0.0, 0.0},
      {{0.3, 0.5}, 0.2, 0.2, 0.2},
      // Three slopes, 1, 2 and 3: too few for Sen's ranks, so all of them.
      {{0.0, 1.0, 4.0}, 2.0, 1.0, 3.0},
  };
  for (const few_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    const trend found = theil_sen(c.values);
    EXPECT_DOUBLE_EQ(found.slope, c.slope);
    EXPECT_DOUBLE_EQ(found.range.low, c.low);
    EXPECT_DOUBLE_EQ(found.range.high, c.high);
  }
}

}  // namespace
