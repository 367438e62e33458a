// How long this process's threads have waited for a CPU, as the system counts it.
#pragma once

namespace tally::probe {

// The run-queue wait of every thread of this process so far, from
// /proc/self/task/*/schedstat, in seconds; 0 where it cannot be read (no /proc, a
// kernel without scheduler statistics). Sampled on either side of a step, the
// difference is the time its threads were ready to run while other work held their
// CPUs. Not for a hot path: it opens a file a thread.
double process_waited_seconds();

}  // namespace tally::probe
