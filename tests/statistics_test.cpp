// Tests the median and the median absolute deviation of recorded seconds.
#include "compare/statistics.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Statistics, MedianAndDeviationForOddAndEvenNumbersOfRuns) {
  struct statistics_case {
    std::vector<double> values;
    double median;
    double mad;
  };
  const statistics_case cases[] = {
      {{0.4}, 0.4, 0.0},
      {{3.0, 1.0, 2.0}, 2.0, 1.0},
      {{4.0, 1.0, 3.0, 2.0}, 2.5, 1.0},
      // One disturbed run moves neither.
      {{0.21, 0.20, 0.22, 0.20, 9.0}, 0.21, 0.01},
      {{0.5, 0.5, 0.7, 0.7}, 0.6, 0.1},
  };
  for (const statistics_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    EXPECT_DOUBLE_EQ(tally::compare::median(c.values), c.median);
    EXPECT_NEAR(tally::compare::median_absolute_deviation(c.values), c.mad, 1e-12);
  }
}

}  // namespace
