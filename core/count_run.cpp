// The run on the process's own clock and standard streams.
#include "core/count_run.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "core/count_run_frame.hpp"

namespace tally::core {

int run_count_and_report(count_step_fn count_step) {
  // std::clock counts processor time here, summed over threads, so the parallel
  // programs would report their combined work; the monotonic clock gives elapsed
  // time. Its zero is taken now, so readings stay small and within 32 bits.
  using clock = std::chrono::steady_clock;
  const clock::time_point zero = clock::now();
  const auto read_ticks = [zero] {
    return static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - zero)
            .count());
  };
  return run_count_and_report_on(count_step, read_ticks, stdout, stderr,
                                 program_invocation_short_name);
}

}  // namespace tally::core
