// Medians rather than means: one run disturbed by the machine moves a mean, not these.
#include "compare/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tally::compare {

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

}  // namespace tally::compare
