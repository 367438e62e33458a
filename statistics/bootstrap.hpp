// 95% intervals by the percentile bootstrap: of a median, of a ratio within rounds,
// and of the ratio of two unrelated medians, each aware of the tick its values were
// read in.
#pragma once

#include <cstdint>
#include <random>
#include <span>

namespace tally::statistics {

struct interval {
  double low = 0.0;
  double high = 0.0;
};

// Indices drawn uniformly and the same on every platform: std::mt19937_64 is fixed by
// the standard, the std:: distributions are not, so the draw from it is our own.
class index_draw {
 public:
  explicit index_draw(std::uint64_t seed) : engine_(seed) {}
  // A value in [0, count); `count` must be at least 1.
  std::size_t below(std::size_t count);
  // A value in [0, 1), from the engine's top 53 bits.
  double unit();

 private:
  std::mt19937_64 engine_;
};

struct bootstrap_options {
  std::int32_t resamples = 2000;
  // Fixed, so that a report's intervals follow from its runs alone.
  std::uint64_t seed = 20261222;
  // The resolution the values were read in, in their own unit; 0 for values read
  // exactly. A value read in whole ticks stands for any value within its tick, so each
  // value a resample draws is spread uniformly over the tick around it: values that
  // tie then give an interval as wide as the tick leaves them unknown, and a
  // difference below a tick shows only as far as enough rounds show it.
  double tick = 0.0;
};

// A figure of the runs and its 95% interval.
struct estimate {
  double value = 0.0;
  interval range;
};

// The median of `values` and its 95% percentile-bootstrap interval: the 2.5% and
// 97.5% quantiles of the medians of `resamples` resamples drawn with replacement.
// Empty gives 0 and [0, 0]; one value, or values all equal, give that value at both
// ends when read exactly, and the spread of their tick otherwise.
estimate median_estimate(std::span<const double> values,
                         const bootstrap_options& options = {});

// For runs paired by round (numerator[i] and denominator[i] ran in one round): the
// median of the ratios within each round, numerator[i] / denominator[i], and its
// 95% interval with rounds resampled. Drift of the machine that a round shares cancels
// in its ratio, where resampling each side on its own would count it as noise. Only
// the first min(sizes) rounds count; every denominator must be above 0 (and above
// half a tick). Empty gives 0 and [0, 0]; one round read exactly gives its ratio at
// both ends.
estimate paired_ratio(std::span<const double> numerator,
                      std::span<const double> denominator,
                      const bootstrap_options& options = {});

// For two unrelated sets of runs (another session, another machine): the ratio of
// their medians, median(numerator) / median(denominator), and its 95% interval with
// each set resampled on its own. Every denominator must be above 0. Either empty gives
// 0 and [0, 0].
estimate independent_ratio(std::span<const double> numerator,
                           std::span<const double> denominator,
                           const bootstrap_options& options = {});

// For two unrelated sets of runs each paired by round (another session's speed-ups):
// the median of the first set's ratios within a round over the second's, and its 95%
// interval with each set's rounds resampled on its own. Only the first min(sizes)
// rounds of each set count; every denominator must be above 0. Either empty gives 0
// and [0, 0].
estimate independent_paired_ratio(std::span<const double> numerator,
                                  std::span<const double> denominator,
                                  std::span<const double> earlier_numerator,
                                  std::span<const double> earlier_denominator,
                                  const bootstrap_options& options = {});

// For values that fall into strata (`strata[i]`, from 0, is the stratum of
// `values[i]`): the strata's medians weighted by the values each holds, and its 95%
// interval with each stratum resampled within itself, so that how the values fell
// into strata is no part of the spread. One stratum gives `median_estimate`'s figure.
// Only the first min(sizes) values count; empty gives 0 and [0, 0].
estimate stratified_median(std::span<const double> values,
                           std::span<const std::int32_t> strata,
                           const bootstrap_options& options = {});

// As `stratified_median`, of the ratios within each round, numerator[i] /
// denominator[i], each stratum's rounds resampled within it. Every denominator must be
// above 0.
estimate stratified_ratio(std::span<const double> numerator,
                          std::span<const double> denominator,
                          std::span<const std::int32_t> strata,
                          const bootstrap_options& options = {});

}  // namespace tally::statistics
