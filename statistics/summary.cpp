// Medians rather than means: one run disturbed by the machine moves a mean, not these.
#include "statistics/summary.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace tally::statistics {

double median(std::span<const double> values) {
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t middle = sorted.size() / 2;
  return sorted.size() % 2 == 1 ? sorted[middle]
                                : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

double median_absolute_deviation(std::span<const double> values) {
  const double centre = median(values);
  std::vector<double> deviations(values.size());
  std::transform(values.begin(), values.end(), deviations.begin(),
                 [centre](double value) { return std::fabs(value - centre); });
  return median(deviations);
}

double quantile(std::span<const double> values, double p) {
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  const double position =
      std::clamp(p, 0.0, 1.0) * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(position));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double weight = position - static_cast<double>(below);
  return sorted[below] + weight * (sorted[above] - sorted[below]);
}

std::int32_t outlier_count(std::span<const double> values) {
  if (values.empty()) {
    return 0;
  }
  // Iglewicz and Hoaglin's score; 0.6745 makes the MAD of a normal sample its
  // standard deviation.
  const double centre = median(values);
  double scale = median_absolute_deviation(values) / 0.6745;
  if (scale == 0.0) {
    // Seconds are whole milliseconds, so a steady program often has more than half
    // its runs equal; the mean deviation still sees how far the rest lie.
    const double total = std::accumulate(
        values.begin(), values.end(), 0.0,
        [centre](double sum, double value) { return sum + std::fabs(value - centre); });
    scale = 1.253314 * total / static_cast<double>(values.size());
  }
  if (scale == 0.0) {
    return 0;
  }
  return static_cast<std::int32_t>(std::count_if(
      values.begin(), values.end(),
      [centre, scale](double value) { return std::fabs(value - centre) / scale > 3.5; }));
}

}  // namespace tally::statistics
