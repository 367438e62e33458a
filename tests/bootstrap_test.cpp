// Tests the bootstrap intervals: their edge cases, that they are reproducible, that
// they cover the true value in 95% of samples from known distributions, and that
// values read in whole ticks get intervals the tick leaves them.
#include "statistics/bootstrap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using tally::statistics::bootstrap_options;
using tally::statistics::estimate;
using tally::statistics::independent_paired_ratio;
using tally::statistics::independent_ratio;
using tally::statistics::index_draw;
using tally::statistics::median_estimate;
using tally::statistics::paired_ratio;
using tally::statistics::stratified_median;
using tally::statistics::stratified_ratio;

// Draws of known distributions made from the engine's bits alone, so that the
// simulation is the same wherever it runs.
class draws {
 public:
  explicit draws(std::uint64_t seed) : engine_(seed) {}
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
  double normal() {
    const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
    return radius * std::cos(6.283185307179586 * uniform());
  }

 private:
  std::mt19937_64 engine_;
};

TEST(Bootstrap, EdgeCasesGiveTheirDocumentedIntervals) {
  struct edge_case {
    const char* what;
    std::vector<double> values;
    double value;
    double low;
    double high;
  };
  const edge_case cases[] = {
      {"empty", {}, 0.0, 0.0, 0.0},
      {"one run", {0.25}, 0.25, 0.25, 0.25},
      {"all equal", {0.4, 0.4, 0.4, 0.4}, 0.4, 0.4, 0.4},
  };
  for (const edge_case& c : cases) {
    SCOPED_TRACE(c.what);
    const estimate median = median_estimate(c.values);
    EXPECT_DOUBLE_EQ(median.value, c.value);
    EXPECT_DOUBLE_EQ(median.range.low, c.low);
    EXPECT_DOUBLE_EQ(median.range.high, c.high);
    // A program against itself: ratio 1 in every round, whatever the runs.
    if (!c.values.empty()) {
      const estimate ratio = paired_ratio(c.values, c.values);
      EXPECT_DOUBLE_EQ(ratio.value, 1.0);
      EXPECT_DOUBLE_EQ(ratio.range.low, 1.0);
      EXPECT_DOUBLE_EQ(ratio.range.high, 1.0);
    }
  }
  EXPECT_DOUBLE_EQ(paired_ratio({}, {}).range.high, 0.0);
  EXPECT_DOUBLE_EQ(independent_ratio(std::vector<double>{1.0}, {}).range.high, 0.0);
  const std::vector<double> two = {0.2, 0.2};
  const std::vector<double> four = {0.4, 0.4, 0.4};
  const estimate unrelated = independent_ratio(four, two);
  EXPECT_DOUBLE_EQ(unrelated.value, 2.0);
  EXPECT_DOUBLE_EQ(unrelated.range.low, 2.0);
  EXPECT_DOUBLE_EQ(unrelated.range.high, 2.0);
}

TEST(Bootstrap, StratifiedMedianWeighsEachStratumsMedianByItsValues) {
  struct stratified_case {
    const char* what;
    std::vector<double> values;
    std::vector<std::int32_t> strata;
    double value;
  };
  const stratified_case cases[] = {
      {"empty", {}, {}, 0.0},
      // 5/8 of 3 and 3/8 of 20, the strata in any order.
      {"two strata", {1, 10, 2, 20, 3, 4, 30, 5}, {0, 1, 0, 1, 0, 0, 1, 0}, 9.375},
      {"a stratum left empty", {1, 2, 3, 40}, {0, 0, 0, 2}, 0.75 * 2 + 0.25 * 40},
      {"fewer strata than values: the first values count",
       {1, 2, 3, 100},
       {0, 0, 0},
       2.0},
  };
  for (const stratified_case& c : cases) {
    SCOPED_TRACE(c.what);
    const estimate found = tally::statistics::stratified_median(c.values, c.strata);
    EXPECT_DOUBLE_EQ(found.value, c.value);
    EXPECT_LE(found.range.low, found.value);
    EXPECT_GE(found.range.high, found.value);
  }
  // One stratum is the median's own estimate, interval and all.
  const std::vector<double> runs = {0.41, 0.40, 0.44, 0.39, 0.42, 0.47, 0.40};
  const estimate one = tally::statistics::stratified_median(
      runs, std::vector<std::int32_t>(runs.size(), 0));
  const estimate plain = median_estimate(runs);
  EXPECT_EQ(one.value, plain.value);
  EXPECT_EQ(one.range.low, plain.range.low);
  EXPECT_EQ(one.range.high, plain.range.high);
  // Two tight strata apart: how the values fell into them is no part of the spread,
  // so the interval lies within the strata's own ranges, weighted, where a median
  // over them pooled spans the gap between them.
  const std::vector<double> apart = {2.0,  1.6, 1.98, 1.62, 2.02,
                                     1.59, 2.0, 1.61, 2.01, 1.6};
  const std::vector<std::int32_t> halves = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  const estimate weighted = tally::statistics::stratified_median(apart, halves);
  EXPECT_DOUBLE_EQ(weighted.value, 0.5 * 2.0 + 0.5 * 1.6);
  EXPECT_GE(weighted.range.low, 0.5 * 1.98 + 0.5 * 1.59);
  EXPECT_LE(weighted.range.high, 0.5 * 2.02 + 0.5 * 1.62);
  const estimate pooled = median_estimate(apart);
  EXPECT_GT(pooled.range.high - pooled.range.low, 0.3);
}

TEST(Bootstrap, IndicesAreUniformAndTheSameForOneSeed) {
  index_draw first(7);
  index_draw second(7);
  std::vector<int> seen(5, 0);
  for (int draw = 0; draw < 50000; ++draw) {
    const std::size_t index = first.below(5);
    ASSERT_LT(index, 5U);
    ASSERT_EQ(index, second.below(5));
    ++seen[index];
  }
  // 10000 expected in each; the binomial spread is 89, so 450 is five of it.
  for (const int count : seen) {
    EXPECT_NEAR(count, 10000, 450);
  }
  // The engine's first output for seed 7, reduced by our own draw, on every platform.
  EXPECT_EQ(index_draw(7).below(1000), std::mt19937_64(7)() % 1000);
}

TEST(Bootstrap, PairingByRoundCancelsDriftSharedByARound) {
  // Both programs slow down by 10% over the run; within each round the ratio is 2
  // give or take 0.2%.
  std::vector<double> serial;
  std::vector<double> parallel;
  for (int round = 0; round < 20; ++round) {
    const double drift = 1.0 + 0.005 * round;
    serial.push_back(0.4 * drift * (round % 2 == 0 ? 1.002 : 0.998));
    parallel.push_back(0.2 * drift);
  }
  const estimate paired = paired_ratio(serial, parallel);
  EXPECT_NEAR(paired.value, 2.0, 0.005);
  EXPECT_GE(paired.range.low, 1.995);
  EXPECT_LE(paired.range.high, 2.005);
  // The same runs taken as unrelated sets see the drift as spread.
  const estimate unpaired = independent_ratio(serial, parallel);
  EXPECT_GT(unpaired.range.high - unpaired.range.low,
            5.0 * (paired.range.high - paired.range.low));
}

// The share of `trials` samples whose interval holds `truth`.
double coverage(const std::function<estimate(draws&)>& sample_interval, double truth,
                int trials) {
  draws source(2026);
  int covered = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const estimate found = sample_interval(source);
    covered += found.range.low <= truth && truth <= found.range.high ? 1 : 0;
  }
  return static_cast<double>(covered) / trials;
}

TEST(Bootstrap, IntervalsCoverTheTrueValueInNinetyFivePercentOfSamples) {
  constexpr int trials = 1000;
  constexpr std::size_t runs = 20;
  // Fewer resamples than the report uses keep the test quick; they widen the
  // interval's own noise, not its coverage.
  const tally::statistics::bootstrap_options options{500, 11};
  const auto sample = [](draws& source, const std::function<double(draws&)>& one) {
    std::vector<double> values(runs);
    for (double& value : values) {
      value = one(source);
    }
    return values;
  };
  struct coverage_case {
    const char* distribution;
    std::function<estimate(draws&)> sample_interval;
    double truth;
  };
  const coverage_case cases[] = {
      {"normal",
       [&](draws& source) {
         return median_estimate(
             sample(source, [](draws& d) { return 0.4 + 0.01 * d.normal(); }), options);
       },
       0.4},
      // Exponential above a floor, as seconds on a busy machine are: the median is
      // the floor plus ln 2 times the scale.
      {"skewed",
       [&](draws& source) {
         return median_estimate(
             sample(source,
                    [](draws& d) { return 0.4 - 0.01 * std::log(1.0 - d.uniform()); }),
             options);
       },
       0.4 + 0.01 * std::log(2.0)},
      // One run in ten disturbed by 25% to 50%: the mixture's median is the normal's
      // quantile at 5/9, 0.13971 standard deviations above its mean.
      {"with outliers",
       [&](draws& source) {
         return median_estimate(sample(source,
                                       [](draws& d) {
                                         return d.uniform() < 0.1
                                                    ? 0.5 + 0.1 * d.uniform()
                                                    : 0.4 + 0.01 * d.normal();
                                       }),
                                options);
       },
       0.4 + 0.01 * 0.13971},
      // Two programs drifting together by up to 10% within a run; within a round
      // the ratio is 2 times two independent normal errors, whose median is 2.
      {"paired ratio under drift",
       [&](draws& source) {
         std::vector<double> serial;
         std::vector<double> parallel;
         for (std::size_t round = 0; round < runs; ++round) {
           const double drift = 1.0 + 0.1 * source.uniform();
           serial.push_back(0.4 * drift * (1.0 + 0.005 * source.normal()));
           parallel.push_back(0.2 * drift * (1.0 + 0.005 * source.normal()));
         }
         return paired_ratio(serial, parallel, options);
       },
       2.0},
  };
  // The binomial spread of the share covered over 1000 trials is 0.0069; three of
  // it, 0.021, leaves a sound method one chance in 370 of failing here.
  const double spread = std::sqrt(0.95 * 0.05 / trials);
  for (const coverage_case& c : cases) {
    SCOPED_TRACE(c.distribution);
    EXPECT_NEAR(coverage(c.sample_interval, c.truth, trials), 0.95, 3.0 * spread);
  }
}

// Seconds read in whole milliseconds, as the programs print them, that tie.
TEST(BootstrapInTicks, TiedReadingsGetTheWidthOfTheirTickAndNoMore) {
  const bootstrap_options in_ticks{2000, 20261222, 0.001};
  const std::vector<double> tied(10, 0.160);
  const std::vector<double> one_tick_less(10, 0.159);
  const std::vector<std::int32_t> strata = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
  struct tied_case {
    const char* what;
    estimate found;
    double value;
  };
  const tied_case cases[] = {
      {"median", median_estimate(tied, in_ticks), 0.160},
      {"paired ratio", paired_ratio(tied, one_tick_less, in_ticks), 0.160 / 0.159},
      {"unrelated ratio", independent_ratio(tied, one_tick_less, in_ticks),
       0.160 / 0.159},
      {"ratio of paired ratios",
       independent_paired_ratio(tied, one_tick_less, tied, tied, in_ticks),
       0.160 / 0.159},
      {"stratified median", stratified_median(tied, strata, in_ticks), 0.160},
      {"stratified ratio", stratified_ratio(tied, one_tick_less, strata, in_ticks),
       0.160 / 0.159},
  };
  for (const tied_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(c.found.value, c.value);
    // Wider than nothing, and within what half a tick either side of each reading
    // allows the figure.
    EXPECT_LT(c.found.range.low, c.value);
    EXPECT_GT(c.found.range.high, c.value);
    const double reach = c.value * (0.0005 / 0.159 + 0.0005 / 0.160);
    EXPECT_GT(c.found.range.low, c.value - reach);
    EXPECT_LT(c.found.range.high, c.value + reach);
  }
  // Read exactly, the same values have no spread at all.
  const estimate exact = paired_ratio(tied, one_tick_less);
  EXPECT_DOUBLE_EQ(exact.range.low, exact.range.high);
}

// Two programs a third of a tick apart, whose own spread is under a tick, read in
// whole ticks: most rounds tie, and only the tick's spread lets the interval hold the
// truth.
TEST(BootstrapInTicks, IntervalsOfReadingsInTicksCoverTheTruth) {
  constexpr int trials = 400;
  constexpr int rounds = 20;
  constexpr double truth = 1.002;
  const auto sample = [](draws& source, double tick) {
    // Where the programs' seconds fall within their tick is anyone's guess.
    const double base = 160.0 + source.uniform();
    std::vector<double> faster;
    std::vector<double> slower;
    for (int round = 0; round < rounds; ++round) {
      faster.push_back(std::floor(base + 0.3 * source.normal()) / 1000.0);
      slower.push_back(std::floor(base * truth + 0.3 * source.normal()) / 1000.0);
    }
    return paired_ratio(slower, faster, {500, 11, tick});
  };
  const double in_ticks =
      coverage([&](draws& source) { return sample(source, 0.001); }, truth, trials);
  const double as_exact =
      coverage([&](draws& source) { return sample(source, 0.0); }, truth, trials);
  // Three binomial spreads of 400 trials below 95%, 0.033.
  EXPECT_GE(in_ticks, 0.95 - 3.0 * std::sqrt(0.95 * 0.05 / trials));
  EXPECT_LT(as_exact, 0.85);
}

}  // namespace
