// The three parallel count steps run with an instrumented test: what each thread did.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tally::probe {

// The steps of the four parallel programs, by how they hand out the candidates.
enum class step_kind { static_critical, dynamic_critical, chunked_atomic };

inline constexpr step_kind step_kinds[] = {
    step_kind::static_critical, step_kind::dynamic_critical, step_kind::chunked_atomic};

// "static", "dynamic,1" or "dynamic,100": the schedule as OpenMP writes it.
const char* step_name(step_kind step);

// Candidates per hand-out of the step's schedule; 0 for the static split (one block
// per thread, however long).
std::int32_t step_chunk(step_kind step);

// When a thread was at which candidate: read before testing the candidate with
// index `index` (0 for the range's start), `seconds` after the step was called.
struct sample {
  double seconds = 0.0;
  std::int32_t index = 0;
};

// What one thread of the team did in one run of a step.
struct thread_view {
  std::int64_t candidates = 0;  // tested
  std::int64_t work = 0;        // remainders their tests took
  std::int64_t handouts = 0;    // distinct chunks taken (one block for the static split)
  std::int64_t raises = 0;      // primes it found, so raises of the shared count
  // From the start of its first candidate's test to the end of its last one, and
  // what is left of the step around that; both 0 and the whole step for a thread
  // that tested nothing. The end is read at most 15 candidates before the true
  // one on the static split (clock readings are sampled), exactly otherwise.
  double busy_seconds = 0.0;
  double idle_seconds = 0.0;
  double first_start_seconds = 0.0;  // after the step was called
  double last_end_seconds = 0.0;
  std::vector<sample> samples;  // ascending in time, every `sample_stride`-th index
};

struct step_view {
  std::int32_t prime_count = 0;
  double seconds = 0.0;  // from the call of the step to its return
  std::int32_t sample_stride = 1;
  std::array<thread_view, 2> threads;
};

// The work of each odd candidate from `range_start` to `range_end` inclusive, in
// order: the remainders its test takes. Empty when start > end. Uses two threads.
std::vector<std::int32_t> candidate_work(std::int32_t range_start,
                                         std::int32_t range_end);

// Runs `step` once over the odd candidates from `range_start` to `range_end`
// inclusive (bounds as for the count steps) with the trial-division test
// instrumented, and returns each thread's view of it. Hand-outs are counted as
// the schedule makes them: a chunk starts at every index that is a multiple of the
// chunk from the range's start, a block wherever a thread's candidates stop being
// consecutive. The clock is read at the start of each hand-out of more than one
// candidate and of each sample, and at the end of every 16th candidate, of each of
// the range's last 64 and of each chunk: never twice for every candidate, as
// reading around each test would. Each thread's work is summed from `work`,
// the range's `candidate_work`. Call from the initial thread, outside any parallel
// region, one call at a time.
step_view run_instrumented(step_kind step, std::int32_t range_start,
                           std::int32_t range_end, std::span<const std::int32_t> work);

// The seconds of one run of `step` as the programs run it, uninstrumented, over the
// same range; the prime count it gives in `prime_count`.
double run_plain(step_kind step, std::int32_t range_start, std::int32_t range_end,
                 std::int32_t& prime_count);

}  // namespace tally::probe
