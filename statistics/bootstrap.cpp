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

// `value` as a resample draws it: anywhere within the tick it was read in. Values read
// exactly draw nothing more, so that their resamples are what they always were.
double spread(double value, index_draw& draw, double tick) {
  return tick > 0.0 ? value + (draw.unit() - 0.5) * tick : value;
}

// The median of one resample, `resample` filled with as many values drawn with
// replacement, `value(at, draw)` giving the one at index `at` as drawn.
template <typename Value>
double redrawn_median(std::vector<double>& resample, Value value, index_draw& draw) {
  for (double& drawn : resample) {
    drawn = value(draw.below(resample.size()), draw);
  }
  return median_in_place(resample);
}

// The medians of `resamples` resamples of `count` values, as `redrawn_median` draws one.
template <typename Value>
std::vector<double> resampled_medians(std::size_t count, Value value,
                                      const bootstrap_options& options,
                                      index_draw& draw) {
  std::vector<double> resample(count);
  std::vector<double> medians;
  medians.reserve(static_cast<std::size_t>(options.resamples));
  for (std::int32_t round = 0; round < options.resamples; ++round) {
    medians.push_back(redrawn_median(resample, value, draw));
  }
  return medians;
}

// The ratios within each of the first min(sizes) rounds.
std::vector<double> round_ratios(std::span<const double> numerator,
                                 std::span<const double> denominator) {
  const std::size_t rounds = std::min(numerator.size(), denominator.size());
  std::vector<double> ratios;
  ratios.reserve(rounds);
  for (std::size_t round = 0; round < rounds; ++round) {
    ratios.push_back(numerator[round] / denominator[round]);
  }
  return ratios;
}

// Round `at`'s ratio as a resample draws it, both its readings within their ticks.
double spread_ratio(std::span<const double> numerator,
                    std::span<const double> denominator, std::size_t at, index_draw& draw,
                    double tick) {
  const double top = spread(numerator[at], draw, tick);
  return top / spread(denominator[at], draw, tick);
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

double index_draw::unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }

estimate median_estimate(std::span<const double> values,
                         const bootstrap_options& options) {
  if (values.empty()) {
    return {};
  }
  index_draw draw(options.seed);
  const std::vector<double> medians = resampled_medians(
      values.size(),
      [&](std::size_t at, index_draw& from) {
        return spread(values[at], from, options.tick);
      },
      options, draw);
  return {median(values), percentile_interval(medians)};
}

estimate paired_ratio(std::span<const double> numerator,
                      std::span<const double> denominator,
                      const bootstrap_options& options) {
  const std::vector<double> ratios = round_ratios(numerator, denominator);
  if (ratios.empty()) {
    return {};
  }
  // Read exactly, a round's ratio is drawn as it is: as the median of the ratios.
  index_draw draw(options.seed);
  const std::vector<double> medians = resampled_medians(
      ratios.size(),
      [&](std::size_t at, index_draw& from) {
        return spread_ratio(numerator, denominator, at, from, options.tick);
      },
      options, draw);
  return {median(ratios), percentile_interval(medians)};
}

namespace {

// The quotients of two sets' medians, each set of `top_count` and `bottom_count` values
// resampled on its own, `top(at, draw)` and `bottom(at, draw)` giving a value as drawn.
template <typename Top, typename Bottom>
interval quotient_of_medians(std::size_t top_count, Top top, std::size_t bottom_count,
                             Bottom bottom, const bootstrap_options& options) {
  index_draw draw(options.seed);
  std::vector<double> tops(top_count);
  std::vector<double> bottoms(bottom_count);
  std::vector<double> ratios;
  ratios.reserve(static_cast<std::size_t>(options.resamples));
  for (std::int32_t resample = 0; resample < options.resamples; ++resample) {
    const double numerator = redrawn_median(tops, top, draw);
    ratios.push_back(numerator / redrawn_median(bottoms, bottom, draw));
  }
  return percentile_interval(ratios);
}

}  // namespace

estimate independent_ratio(std::span<const double> numerator,
                           std::span<const double> denominator,
                           const bootstrap_options& options) {
  if (numerator.empty() || denominator.empty()) {
    return {};
  }
  const auto drawn = [&options](std::span<const double> values) {
    return [values, &options](std::size_t at, index_draw& draw) {
      return spread(values[at], draw, options.tick);
    };
  };
  return {median(numerator) / median(denominator),
          quotient_of_medians(numerator.size(), drawn(numerator), denominator.size(),
                              drawn(denominator), options)};
}

estimate independent_paired_ratio(std::span<const double> numerator,
                                  std::span<const double> denominator,
                                  std::span<const double> earlier_numerator,
                                  std::span<const double> earlier_denominator,
                                  const bootstrap_options& options) {
  const std::vector<double> now = round_ratios(numerator, denominator);
  const std::vector<double> then = round_ratios(earlier_numerator, earlier_denominator);
  if (now.empty() || then.empty()) {
    return {};
  }
  const auto drawn = [&options](std::span<const double> top,
                                std::span<const double> bottom) {
    return [top, bottom, &options](std::size_t at, index_draw& draw) {
      return spread_ratio(top, bottom, at, draw, options.tick);
    };
  };
  return {median(now) / median(then),
          quotient_of_medians(now.size(), drawn(numerator, denominator), then.size(),
                              drawn(earlier_numerator, earlier_denominator), options)};
}

namespace {

// The median weighted by stratum of the values `value(at, draw)` gives at the first
// `count` indices, each stratum's indices resampled within it; `point(at)` is the value
// at `at` as read.
template <typename Value, typename Point>
estimate stratified(std::size_t count, std::span<const std::int32_t> strata, Point point,
                    Value value, const bootstrap_options& options) {
  count = std::min(count, strata.size());
  std::vector<std::vector<std::size_t>> held;
  for (std::size_t at = 0; at < count; ++at) {
    const auto stratum = static_cast<std::size_t>(std::max(strata[at], 0));
    if (stratum >= held.size()) {
      held.resize(stratum + 1);
    }
    held[stratum].push_back(at);
  }
  std::erase_if(held,
                [](const std::vector<std::size_t>& stratum) { return stratum.empty(); });
  if (held.empty()) {
    return {};
  }
  index_draw draw(options.seed);
  const auto points = [&](const std::vector<std::size_t>& stratum) {
    std::vector<double> values;
    values.reserve(stratum.size());
    for (const std::size_t at : stratum) {
      values.push_back(point(at));
    }
    return values;
  };
  if (held.size() == 1) {
    const std::vector<std::size_t>& only = held.front();
    const std::vector<double> medians = resampled_medians(
        only.size(),
        [&](std::size_t at, index_draw& from) { return value(only[at], from); }, options,
        draw);
    return {median(points(only)), percentile_interval(medians)};
  }
  const auto weight = [count](const std::vector<std::size_t>& stratum) {
    return static_cast<double>(stratum.size()) / static_cast<double>(count);
  };
  double weighted_value = 0.0;
  for (const std::vector<std::size_t>& stratum : held) {
    weighted_value += weight(stratum) * median(points(stratum));
  }
  std::vector<double> weighted;
  weighted.reserve(static_cast<std::size_t>(options.resamples));
  std::vector<double> resample;
  for (std::int32_t round = 0; round < options.resamples; ++round) {
    double sum = 0.0;
    for (const std::vector<std::size_t>& stratum : held) {
      resample.resize(stratum.size());
      sum += weight(stratum) * redrawn_median(
                                   resample,
                                   [&](std::size_t at, index_draw& from) {
                                     return value(stratum[at], from);
                                   },
                                   draw);
    }
    weighted.push_back(sum);
  }
  return {weighted_value, percentile_interval(weighted)};
}

}  // namespace

estimate stratified_median(std::span<const double> values,
                           std::span<const std::int32_t> strata,
                           const bootstrap_options& options) {
  return stratified(
      values.size(), strata, [&](std::size_t at) { return values[at]; },
      [&](std::size_t at, index_draw& draw) {
        return spread(values[at], draw, options.tick);
      },
      options);
}

estimate stratified_ratio(std::span<const double> numerator,
                          std::span<const double> denominator,
                          std::span<const std::int32_t> strata,
                          const bootstrap_options& options) {
  return stratified(
      std::min(numerator.size(), denominator.size()), strata,
      [&](std::size_t at) { return numerator[at] / denominator[at]; },
      [&](std::size_t at, index_draw& draw) {
        return spread_ratio(numerator, denominator, at, draw, options.tick);
      },
      options);
}

}  // namespace tally::statistics
