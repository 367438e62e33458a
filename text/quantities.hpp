// Numbers as the report shows them: counts with their digits grouped or their noun,
// seconds in the unit that keeps them readable, and zeros without a sign.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace tally::text {

// 1500000 as "1 500 000", each group after a narrow no-break space (U+202F); a
// negative number keeps its sign in front.
std::string digits_grouped(std::int64_t number);

// Seconds as whole ns or µs, ms with one decimal, or from a second up as seconds with
// one decimal ("1.5 s"); anything below half a nanosecond either side as "0 ns".
std::string short_time(double seconds);

// `count` and its noun, `one` for exactly one and `many` for any other count:
// "1 CPU", "0 runs", "4 threads", and a count that is not whole as %g shows it
// ("1.5 CPUs").
template <typename Count>
requires std::is_arithmetic_v<Count> std::string counted(Count count,
                                                         std::string_view one,
                                                         std::string_view many) {
  std::string text;
  if constexpr (std::is_floating_point_v<Count>) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%g", static_cast<double>(count));
    text = digits;
  } else {
    text = std::to_string(count);
  }
  return text + " " + std::string(count == 1 ? one : many);
}

// A team's threads, as every report counts them: "1 thread", "4 threads".
inline std::string threads_counted(std::int32_t threads) {
  return counted(threads, "thread", "threads");
}

// `value`, or a positive zero when it shows as zero at `places` decimals: a signed
// format then gives "+0.00", never "-0.00", whose sign says only which way the noise
// fell.
inline double unsigned_zero(double value, int places) {
  return std::abs(value) < 0.5 * std::pow(10.0, -places) ? 0.0 : value;
}

// From `least` to `most` seconds as `short_time` shows each, the unit said once when
// both share it ("213–228 ns"), and one figure when both show alike ("226 ns").
std::string time_range(double least, double most);

}  // namespace tally::text
