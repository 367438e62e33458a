// Tests the median, the median absolute deviation, quantiles and the outlier count.
#include "statistics/summary.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tally::statistics::median;
using tally::statistics::median_absolute_deviation;
using tally::statistics::outlier_count;
using tally::statistics::quantile;

// An even number of runs takes the mean of the middle two. For 4, 1, 3, 2 the median is (2 + 3) /
// 2 = 2.5, the distances from it are 1.5, 1.5, 0.5 and 0.5, and their own median is 1.0.
TEST(Summary, MedianAndDeviationForOddAndEvenNumbersOfRuns) {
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
    EXPECT_DOUBLE_EQ(median(c.values), c.median);
    // A tolerance, because distances such as 0.22 - 0.21 carry rounding errors too large for
    // EXPECT_DOUBLE_EQ.
    EXPECT_NEAR(median_absolute_deviation(c.values), c.mad, 1e-12);
  }
}

// A quantile sits at position p * (n - 1) of the sorted values. For 0 and 10 at 0.025 that is
// 0.025 of the way, so 0.25; for four values at 0.5 it is 1.5, halfway between 2 and 3.
TEST(Summary, QuantilesInterpolateBetweenTheSortedValues) {
  struct quantile_case {
    std::vector<double> values;
    double p;
    double expected;
  };
  const quantile_case cases[] = {
      {{5.0}, 0.025, 5.0},
      {{3.0, 1.0, 2.0}, 0.0, 1.0},
      {{3.0, 1.0, 2.0}, 1.0, 3.0},
      {{3.0, 1.0, 2.0}, 0.5, 2.0},
      {{4.0, 1.0, 3.0, 2.0}, 0.5, 2.5},
      {{0.0, 10.0}, 0.025, 0.25},
      {{0.0, 10.0}, 0.975, 9.75},
  };
  for (const quantile_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values) + " at " + std::to_string(c.p));
    EXPECT_DOUBLE_EQ(quantile(c.values, c.p), c.expected);
  }
}

// Distance counts on both sides: around the median 0.40 with a MAD of 0.01, the run of 0.2 has z =
// 13.5 and the run of 0.7 has z = 20.2.
TEST(Summary, CountsRunsFarFromTheMedian) {
  struct outlier_case {
    const char* what;
    std::vector<double> values;
    std::int32_t far;
  };
  const outlier_case cases[] = {
      {"empty", {}, 0},
      {"all equal", {0.4, 0.4, 0.4}, 0},
      {"steady", {0.40, 0.41, 0.39, 0.40, 0.42, 0.38}, 0},
      // MAD 0.01: z = 0.6745 * 0.1 / 0.01 = 6.7 for 0.5, 0.6745 * 0.04 / 0.01 = 2.7
      // for 0.44.
      {"one far, one near", {0.40, 0.41, 0.39, 0.40, 0.42, 0.38, 0.44, 0.5}, 1},
      {"two far on either side", {0.40, 0.41, 0.39, 0.40, 0.41, 0.39, 0.2, 0.7}, 2},
      // Most runs the same millisecond: the MAD is 0, and the next millisecond is no
      // outlier, a run twice as long is.
      {"whole milliseconds", {0.222, 0.222, 0.222, 0.223, 0.223, 0.222, 0.222}, 0},
      {"whole milliseconds and one slow", {0.222, 0.222, 0.222, 0.223, 0.444, 0.222}, 1},
  };
  for (const outlier_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outlier_count(c.values), c.far);
  }
}

}  // namespace
