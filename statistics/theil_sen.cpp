// The slope of a median, not of least squares, so that one disturbed run does not tilt
// it; x is the round, so every x is distinct and no slope divides by zero.
#include "statistics/theil_sen.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "statistics/summary.hpp"

namespace tally::statistics {

trend theil_sen(std::span<const double> values) {
  const std::size_t count = values.size();
  if (count < 2) {
    return {};
  }
  std::vector<double> slopes;
  slopes.reserve(count * (count - 1) / 2);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      slopes.push_back((values[j] - values[i]) / static_cast<double>(j - i));
    }
  }
  std::sort(slopes.begin(), slopes.end());
  const auto n = static_cast<double>(count);
  const auto pairs = static_cast<double>(slopes.size());
  const double spread =
      1.959963984540054 * std::sqrt(n * (n - 1.0) * (2.0 * n + 5.0) / 18.0);
  // Ranks counted from 1 as Sen gives them, then made indices.
  const double lower_rank = std::max(1.0, std::round((pairs - spread) / 2.0));
  const double upper_rank = std::min(pairs, std::round((pairs + spread) / 2.0) + 1.0);
  trend found;
  found.slope = median(slopes);
  found.range = {slopes[static_cast<std::size_t>(lower_rank) - 1],
                 slopes[static_cast<std::size_t>(upper_rank) - 1]};
  return found;
}

}  // namespace tally::statistics
