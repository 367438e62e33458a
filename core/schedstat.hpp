// A thread's scheduler statistics as Linux writes them in /proc/.../schedstat: read by
// tally_probe of its own threads and by tally_compare of a child's.
#pragma once

#include <string_view>

namespace tally::core {

// The most a thread's wait may say: a year, far beyond any process of ours.
inline constexpr double most_waited_seconds = 365.0 * 24 * 3600;

// The run-queue wait of one thread's schedstat line ("on-CPU ns, waited ns, slices"):
// the time it was ready to run while other work held its CPU, in seconds. 0 for a line
// that is not three whole numbers, or that waits past `most_waited_seconds`, which no
// reading of /proc can be trusted for.
double waited_seconds_of(std::string_view schedstat);

}  // namespace tally::core
