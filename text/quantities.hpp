// Numbers as the report shows them: counts with their digits grouped, and seconds in
// the unit that keeps them readable.
#pragma once

#include <cstdint>
#include <string>

namespace tally::compare {

// 1500000 as "1 500 000", each group after a narrow no-break space (U+202F); a
// negative number keeps its sign in front.
std::string digits_grouped(std::int64_t number);

// Seconds as whole ns or µs, or ms with one decimal; anything below half a
// nanosecond either side as "0 ns".
std::string short_time(double seconds);

// From `least` to `most` seconds as `short_time` shows each, the unit said once when
// both share it ("213–228 ns"), and one figure when both show alike ("226 ns").
std::string time_range(double least, double most);

}  // namespace tally::compare
