// How long this process's threads have waited for a CPU, as the system counts it.
#pragma once

#include <string_view>

namespace tally::probe {

// The run-queue wait of one thread's schedstat line ("on-CPU ns, waited ns, slices"),
// in seconds; 0 for a line that is not three whole numbers or waits past
// `most_waited_seconds`, which no reading of /proc can be trusted for.
double waited_seconds_of(std::string_view schedstat);

// The most a thread's wait may say: a year, far beyond any process of ours.
inline constexpr double most_waited_seconds = 365.0 * 24 * 3600;

// The run-queue wait of every thread of this process so far, from
// /proc/self/task/*/schedstat, in seconds; 0 where it cannot be read (no /proc, a
// kernel without scheduler statistics). Sampled on either side of a step, the
// difference is the time its threads were ready to run while other work held their
// CPUs. Not for a hot path: it opens a file a thread.
double process_waited_seconds();

}  // namespace tally::probe
