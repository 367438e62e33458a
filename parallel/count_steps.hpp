// The parallel count steps: one OpenMP loop over the candidates on a team of two.
#pragma once

#include <omp.h>

#include <cstdint>

namespace tally::parallel {

// The test applied to each candidate: 1 for a prime, 0 otherwise.
using candidate_test = std::int32_t (*)(std::int32_t candidate);

// Candidates per chunk of the chunked dynamic schedule.
inline constexpr std::int32_t chunk_size = 100;

// Each step below is a count step for the run: it raises `prime_count` (0 on entry)
// by one for each odd candidate from `range_start` to `range_end` inclusive that
// `test` finds prime, applying `test` to every candidate exactly once, and returns
// when both threads are done and every raise is visible to the caller. A start
// above the end tests nothing. Call from the initial thread, outside any parallel
// region; each call sets the team size to two for the rest of the process. Bounds
// as for the serial count: odd start of at least 3, end at most INT32_MAX - 2.

// One contiguous block of candidates per thread, each raise in the critical section.
template <candidate_test test>
void static_critical_count_with(std::int32_t range_start, std::int32_t range_end,
                                std::int32_t& prime_count) {
  omp_set_num_threads(2);
  std::int32_t candidate = 0;
#pragma omp parallel for default(none) \
    shared(range_start, range_end, prime_count) private(candidate) schedule(static)
  for (candidate = range_start; candidate <= range_end; candidate += 2) {
    if (test(candidate) == 1) {
      // Only the raise is guarded, never the test: the lock is taken once per prime.
#pragma omp critical
      prime_count += 1;
    }
  }
}

// One candidate at a time to whichever thread is free, each raise in the critical
// section.
template <candidate_test test>
void dynamic_critical_count_with(std::int32_t range_start, std::int32_t range_end,
                                 std::int32_t& prime_count) {
  omp_set_num_threads(2);
  std::int32_t candidate = 0;
#pragma omp parallel for default(none) \
    shared(range_start, range_end, prime_count) private(candidate) schedule(dynamic, 1)
  for (candidate = range_start; candidate <= range_end; candidate += 2) {
    if (test(candidate) == 1) {
#pragma omp critical
      prime_count += 1;
    }
  }
}

// Chunks of `chunk_size` candidates to whichever thread is free; each raise is one
// atomic add, which needs no lock and so never makes a thread wait for the other.
// `chunk_size` is named among the shared variables because clang asks every variable
// a clause reads to be listed under default(none).
template <candidate_test test>
void chunked_atomic_count_with(std::int32_t range_start, std::int32_t range_end,
                               std::int32_t& prime_count) {
  omp_set_num_threads(2);
  std::int32_t candidate = 0;
#pragma omp parallel for default(none)                                         \
    shared(range_start, range_end, prime_count, chunk_size) private(candidate) \
        schedule(dynamic, chunk_size)
  for (candidate = range_start; candidate <= range_end; candidate += 2) {
    if (test(candidate) == 1) {
#pragma omp atomic update
      prime_count += 1;
    }
  }
}

// The steps with the trial-division test, as the programs run them.
void static_critical_count(std::int32_t range_start, std::int32_t range_end,
                           std::int32_t& prime_count);
void dynamic_critical_count(std::int32_t range_start, std::int32_t range_end,
                            std::int32_t& prime_count);
void chunked_atomic_count(std::int32_t range_start, std::int32_t range_end,
                          std::int32_t& prime_count);

}  // namespace tally::parallel
