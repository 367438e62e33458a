// The parallel count steps: one OpenMP loop over the candidates, shaped by a step.
#pragma once

#include <omp.h>

#include <cstdint>

#include "core/candidates.hpp"
#include "core/variants.hpp"

namespace tally::parallel {

// The test applied to each candidate: 1 for a prime, 0 otherwise.
using candidate_test = std::int32_t (*)(std::int32_t candidate);

// Each step below raises `prime_count` (0 on entry) by one for each odd candidate
// from `range_start` to `range_end` inclusive that `test` finds prime, applying
// `test` to every candidate exactly once, and returns when every thread is done and
// every raise is visible to the caller. A start above the end tests nothing. Call
// from the initial thread, outside any parallel region; each call sets the team
// size to the step's for the rest of the process. Bounds as for the serial count:
// odd start of at least 3, end at most INT32_MAX - 2.

// Each raise is as `raise` says: the critical section guards the raise only, never
// the test, so the lock is taken once per prime; the atomic add needs no lock and so
// never makes a thread wait for the other.

// One contiguous block of candidates per thread.
template <candidate_test test, core::raise_kind raise>
requires(
    raise == core::raise_kind::critical ||
    raise ==
        core::raise_kind::atomic) void static_blocks_loop(std::int32_t range_start,
                                                          std::int32_t range_end,
                                                          std::int32_t& prime_count) {
  std::int32_t candidate = 0;
#pragma omp parallel for default(none) \
    shared(range_start, range_end, prime_count) private(candidate) schedule(static)
  for (candidate = range_start; candidate <= range_end; candidate += 2) {
    if (test(candidate) == 1) {
      // Written in the loop rather than in a function of its own, which the compiler
      // would inline with the count's address loaded before the lock is taken.
      if constexpr (raise == core::raise_kind::critical) {
#pragma omp critical
        prime_count += 1;
      } else {
#pragma omp atomic update
        prime_count += 1;
      }
    }
  }
}

// Chunks of `chunk_size` candidates to whichever thread is free. The size is a
// template argument, not a variable, so that the clause reads a constant as a literal
// would.
template <candidate_test test, std::int32_t chunk_size, core::raise_kind raise>
requires(chunk_size >= 1 &&
         (raise == core::raise_kind::critical ||
          raise ==
              core::raise_kind::atomic)) void dynamic_loop(std::int32_t range_start,
                                                           std::int32_t range_end,
                                                           std::int32_t& prime_count) {
  std::int32_t candidate = 0;
#pragma omp parallel for default(none)                             \
    shared(range_start, range_end, prime_count) private(candidate) \
        schedule(dynamic, chunk_size)
  for (candidate = range_start; candidate <= range_end; candidate += 2) {
    if (test(candidate) == 1) {
      // Written in the loop rather than in a function of its own, which the compiler
      // would inline with the count's address loaded before the lock is taken.
      if constexpr (raise == core::raise_kind::critical) {
#pragma omp critical
        prime_count += 1;
      } else {
#pragma omp atomic update
        prime_count += 1;
      }
    }
  }
}

// The parallel step `step` with `test`: the programs' with `is_prime`, the probe's
// with its instrumented test.
template <candidate_test test, core::step_variant step>
void count_with(std::int32_t range_start, std::int32_t range_end,
                std::int32_t& prime_count) {
  static_assert(step.schedule != core::schedule_kind::serial, "a parallel step");
  omp_set_num_threads(step.threads);
  if constexpr (step.schedule == core::schedule_kind::static_blocks) {
    static_blocks_loop<test, step.raise>(range_start, range_end, prime_count);
  } else {
    dynamic_loop<test, step.chunk, step.raise>(range_start, range_end, prime_count);
  }
}

// `step` with the trial-division test, as the programs run it: the count step of the
// program whose step it is, `count_step<step_of("tally_par_d")>`.
template <core::step_variant step>
void count_step(std::int32_t range_start, std::int32_t range_end,
                std::int32_t& prime_count) {
  count_with<core::is_prime, step>(range_start, range_end, prime_count);
}

}  // namespace tally::parallel
