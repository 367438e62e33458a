// The percentile bootstrap makes no assumption about the shape of the seconds, which
// on a shared machine are skewed and have outliers.
#include "statistics/bootstrap.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "statistics/summary.hpp"

namespace tally::statistics {
namespace {

// The median of `values` in place: resamples are scratch, so no copy is needed.
double median_in_place(std::vector<double>& values) {
  // Averages the two middle values when the size is even: {4, 1, 3, 2} has middle 2, so upper is
  // 3, lower is the greatest of the two values before it, 2, and the result is 2.5. `values` must
  // not be empty, which the callers rule out first.
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) {
    return upper;
  }
  // nth_element leaves nothing greater than `upper` in front of it, so the lower middle value is
  // the maximum of that front part and no full sort is needed.
  const double lower = *std::max_element(
      values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2.0;
}

// `estimates` must hold at least one value, so `resamples` has to be 1 or more. With 2000
// estimates the low end lies at position 0.025 * 1999 = 49.975, between sorted indices 49 and 50.
interval percentile_interval(std::span<const double> estimates) {
  return {quantile(estimates, 0.025), quantile(estimates, 0.975)};
}

}  // namespace

std::size_t index_draw::below(std::size_t count) {
  // Rejecting the lowest 2^64 mod count values leaves a whole number of copies of
  // [0, count), so the remainder is unbiased.
  const std::uint64_t range = count;
  // 2^64 does not fit the type, so 2^64 - range is taken, which has the same remainder. For a
  // count of 3 that remainder is 1 and only the value 0 is drawn again; for a power of two nothing
  // is.
  const std::uint64_t rejected =
      (std::numeric_limits<std::uint64_t>::max() - range + 1) % range;
  std::uint64_t value = engine_();
  while (value < rejected) {
    value = engine_();
  }
  return static_cast<std::size_t>(value % range);
}

estimate median_estimate(std::span<const double> values,
                         const bootstrap_options& options) {
  // Must come before the draws: `below(0)` would take a remainder by zero.
  if (values.empty()) {
    return {};
  }
  // A new generator for each call, so an interval does not depend on which estimates were made
  // before it.
  index_draw draw(options.seed);
  std::vector<double> resample(values.size());
  std::vector<double> medians;
  medians.reserve(static_cast<std::size_t>(options.resamples));
  for (std::int32_t round = 0; round < options.resamples; ++round) {
    // Every element is overwritten each round, so the reordering left by `median_in_place` does no
    // harm.
    for (double& value : resample) {
      value = values[draw.below(values.size())];
    }
    medians.push_back(median_in_place(resample));
  }
  return {median(values), percentile_interval(medians)};
}

estimate paired_ratio(std::span<const double> numerator,
                      std::span<const double> denominator,
                      const bootstrap_options& options) {
  const std::size_t rounds = std::min(numerator.size(), denominator.size());
  std::vector<double> ratios;
  ratios.reserve(rounds);
  for (std::size_t round = 0; round < rounds; ++round) {
    ratios.push_back(numerator[round] / denominator[round]);
  }
  // With no rounds `ratios` is empty, and `median_estimate` returns zeros.
  return median_estimate(ratios, options);
}

estimate independent_ratio(std::span<const double> numerator,
                           std::span<const double> denominator,
                           const bootstrap_options& options) {
  if (numerator.empty() || denominator.empty()) {
    return {};
  }
  index_draw draw(options.seed);
  std::vector<double> top(numerator.size());
  std::vector<double> bottom(denominator.size());
  std::vector<double> ratios;
  ratios.reserve(static_cast<std::size_t>(options.resamples));
  for (std::int32_t resample = 0; resample < options.resamples; ++resample) {
    // Both sides draw from one generator, so their order is part of what makes the interval
    // repeatable.
    for (double& value : top) {
      value = numerator[draw.below(numerator.size())];
    }
    for (double& value : bottom) {
      value = denominator[draw.below(denominator.size())];
    }
    ratios.push_back(median_in_place(top) / median_in_place(bottom));
  }
  return {median(numerator) / median(denominator), percentile_interval(ratios)};
}

estimate stratified_median(std::span<const double> values,
                           std::span<const std::int32_t> strata,
                           const bootstrap_options& options) {
  const std::size_t count = std::min(values.size(), strata.size());
  std::vector<std::vector<double>> held;
  for (std::size_t at = 0; at < count; ++at) {
    // A negative stratum counts as 0; the clamp comes before the cast, which would otherwise make
    // it a huge index.
    const auto stratum = static_cast<std::size_t>(std::max(strata[at], 0));
    if (stratum >= held.size()) {
      held.resize(stratum + 1);
    }
    held[stratum].push_back(values[at]);
  }
  // Unused numbers leave gaps, as strata 0 and 2 leave 1 empty, and an empty stratum has no
  // median.
  std::erase_if(held, [](const std::vector<double>& stratum) { return stratum.empty(); });
  if (held.empty()) {
    return {};
  }
  if (held.size() == 1) {
    return median_estimate(held.front(), options);
  }
  // The weights sum to 1: {1, 3} and {10} give 2/3 * 2 + 1/3 * 10, about 4.67.
  const auto weight = [count](const std::vector<double>& stratum) {
    return static_cast<double>(stratum.size()) / static_cast<double>(count);
  };
  double value = 0.0;
  for (const std::vector<double>& stratum : held) {
    value += weight(stratum) * median(stratum);
  }
  index_draw draw(options.seed);
  std::vector<double> weighted;
  weighted.reserve(static_cast<std::size_t>(options.resamples));
  std::vector<double> resample;
  for (std::int32_t round = 0; round < options.resamples; ++round) {
    double sum = 0.0;
    for (const std::vector<double>& stratum : held) {
      // Each stratum keeps its own size in every round, so its weight stays the same.
      resample.resize(stratum.size());
      for (double& drawn : resample) {
        drawn = stratum[draw.below(stratum.size())];
      }
      sum += weight(stratum) * median_in_place(resample);
    }
    weighted.push_back(sum);
  }
  return {value, percentile_interval(weighted)};
}

}  // namespace tally::statistics
