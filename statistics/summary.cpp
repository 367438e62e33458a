// Medians rather than means: one run disturbed by the machine moves a mean, not these.
#include "statistics/summary.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tally::statistics {

double median(std::span<const double> values) {
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t middle = sorted.size() / 2;
  if (sorted.size() % 2 == 1) {
    return sorted[middle];
  }
  return (sorted[middle - 1] + sorted[middle]) / 2.0;
}

double median_absolute_deviation(std::span<const double> values) {
  const double centre = median(values);
  std::vector<double> deviations;
  deviations.reserve(values.size());
  for (const double value : values) {
    deviations.push_back(std::fabs(value - centre));
  }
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
    double total = 0.0;
    for (const double value : values) {
      total += std::fabs(value - centre);
    }
    scale = 1.253314 * total / static_cast<double>(values.size());
  }
  if (scale == 0.0) {
    return 0;
  }
  std::int32_t far = 0;
  for (const double value : values) {
    if (std::fabs(value - centre) / scale > 3.5) {
      ++far;
    }
  }
  return far;
}

}  // namespace tally::statistics
