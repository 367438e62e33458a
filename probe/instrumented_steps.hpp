// The parallel programs' count steps run with an instrumented test: what each thread did.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/variants.hpp"

namespace tally::probe {

// A step the parallel programs run, once however many programs run it, with the
// programs that do: one per distinct parallel step of `program_variants`, in the
// order of the first program of each.
struct probed_step {
  step_variant step;
  std::array<const char*, program_count> programs{};
  std::size_t running = 0;  // of `programs`
};

namespace detail {

consteval std::size_t distinct_parallel_steps() {
  std::size_t distinct = 0;
  for (std::size_t index = 0; index < tally::program_count; ++index) {
    bool seen = false;
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
      seen = seen || program_variants[earlier].step == program_variants[index].step;
    }
    if (!seen && program_variants[index].step.schedule != schedule_kind::serial) {
      distinct += 1;
    }
  }
  return distinct;
}

}  // namespace detail

inline constexpr auto probed_steps = [] {
  std::array<probed_step, detail::distinct_parallel_steps()> steps{};
  std::size_t filled = 0;
  for (const program_variant& program : program_variants) {
    if (program.step.schedule == schedule_kind::serial) {
      continue;
    }
    std::size_t slot = 0;
    while (slot < filled && !(steps[slot].step == program.step)) {
      ++slot;
    }
    if (slot == filled) {
      steps[filled++].step = program.step;
    }
    steps[slot].programs[steps[slot].running++] = program.name;
  }
  return steps;
}();

// When a thread was at which candidate: read before testing the candidate with
// index `index` (0 for the range's start), `seconds` after the step was called.
struct probe_sample {
  double seconds = 0.0;
  std::int32_t index = 0;
};

// What one thread of the team did in one run of a step.
struct thread_part {
  std::int64_t candidates = 0;  // tested
  std::int64_t work = 0;        // remainders their tests took
  std::int64_t handouts = 0;    // distinct chunks taken (one block for the static split)
  std::int64_t raises = 0;      // primes it found, so raises of the shared count
  std::int32_t cpu = -1;        // where it tested its first candidate; -1 for none
  // From the start of its first candidate's test to the end of its last one, and
  // what is left of the step around that; both 0 and the whole step for a thread
  // that tested nothing. The end is read at most 15 candidates before the true
  // one on the static split (clock readings are sampled), exactly otherwise.
  double busy_seconds = 0.0;
  double idle_seconds = 0.0;
  double first_start_seconds = 0.0;  // after the step was called
  double last_end_seconds = 0.0;
  std::vector<probe_sample> samples;  // ascending in time, every `sample_stride`-th index
};

struct step_seen {
  std::int32_t prime_count = 0;
  // The team the step got, as its threads saw it; 0 when none tested a candidate.
  std::int32_t team = 0;
  double seconds = 0.0;  // from the call of the step to its return
  std::int32_t sample_stride = 1;
  std::array<thread_part, 2> threads;
};

// The work of each odd candidate from `range_start` to `range_end` inclusive, in
// order: the remainders its test takes. Empty when start > end. Uses two threads.
std::vector<std::int32_t> candidate_work(std::int32_t range_start,
                                         std::int32_t range_end);

// Runs `probed_steps[step]` once over the odd candidates from `range_start` to
// `range_end` inclusive (bounds as for the count steps) with the trial-division test
// instrumented, and returns each thread's view of it. Hand-outs are counted as
// the schedule makes them: a chunk starts at every index that is a multiple of the
// chunk from the range's start, a block wherever a thread's candidates stop being
// consecutive. The clock is read at the start of each hand-out of more than one
// candidate and of each sample, and at the end of every 16th candidate, of each of
// the range's last 64 and of each chunk: never twice for every candidate, as
// reading around each test would. Each thread's work is summed from `work`,
// the range's `candidate_work`. Call from the initial thread, outside any parallel
// region, one call at a time.
step_seen run_instrumented(std::size_t step, std::int32_t range_start,
                           std::int32_t range_end, std::span<const std::int32_t> work);

// The seconds of one run of `probed_steps[step]` as the programs run it, uninstrumented,
// over the same range; the prime count it gives in `prime_count`.
double run_plain(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                 std::int32_t& prime_count);

}  // namespace tally::probe
