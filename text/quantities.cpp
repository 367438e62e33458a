// Numbers as the report shows them.
#include "text/quantities.hpp"

#include <cmath>

#include "text/formatted.hpp"

namespace tally::text {

std::string digits_grouped(std::int64_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    const std::size_t left = digits.size() - at;
    // A narrow no-break space: never the space between a table's columns, and never
    // a place to fold a line.
    if (at > 0 && left % 3 == 0 && digits[at - 1] != '-') {
      text += "\u202f";
    }
    text += digits[at];
  }
  return text;
}

std::string short_time(double seconds) {
  const double magnitude = std::abs(seconds);
  // Below the last digit shown, a sign would only say which way the noise fell.
  if (magnitude < 0.5e-9) {
    return "0 ns";
  }
  if (magnitude < 1e-6) {
    return formatted("%.0f ns", seconds * 1e9);
  }
  if (magnitude < 1e-3) {
    return formatted("%.0f µs", seconds * 1e6);
  }
  if (magnitude < 1.0) {
    return formatted("%.1f ms", seconds * 1e3);
  }
  return formatted("%.1f s", seconds);
}

std::string time_range(double least, double most) {
  const std::string low = short_time(least);
  const std::string high = short_time(most);
  if (low == high) {
    return low;
  }
  const std::size_t low_unit = low.rfind(' ');
  const std::size_t high_unit = high.rfind(' ');
  // One unit is said once.
  return (low.substr(low_unit) == high.substr(high_unit) ? low.substr(0, low_unit)
                                                         : low) +
         "–" + high;
}

}  // namespace tally::text
