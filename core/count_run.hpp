// The run every program performs: announce the range, time its count step, report.
#pragma once

#include <cstdint>

namespace tally::core {

// Counts the primes among the odd candidates from `range_start` to `range_end`
// inclusive, raising `prime_count` (0 on entry) by one per prime, and returns only
// when every candidate has been counted and every raise is visible to the caller.
using count_step_fn = void (*)(std::int32_t range_start, std::int32_t range_end,
                               std::int32_t& prime_count);

inline constexpr const char* range_line_format = "Range to check for Primes: %d - %d\n\n";
inline constexpr const char* result_line_format = "\nFound %d primes in %5.3f seconds\n";
inline constexpr double ticks_per_second = 1000.0;

// One run on standard output, timed by the monotonic wall clock in whole
// milliseconds around `count_step` alone. Returns the exit status for `main`:
// 0 when all output was written, 1 after a one-line message on standard error
// naming the program and the reason when it could not be.
int run_count_and_report(count_step_fn count_step);

}  // namespace tally::core
