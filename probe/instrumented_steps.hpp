// The parallel programs' count steps run with an instrumented test: what each thread did.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/variants.hpp"
#include "views/probe_views.hpp"

namespace tally::probe {

// A step the parallel programs run, once however many programs run it, with the
// programs that do: one per distinct parallel step of `program_variants`, in the
// order of the first program of each.
struct probed_step {
  core::step_variant step;
  std::array<const char*, core::program_count> programs{};
  std::size_t running = 0;  // of `programs`
};

namespace detail {

consteval std::size_t distinct_parallel_steps() {
  std::size_t distinct = 0;
  for (std::size_t index = 0; index < tally::core::program_count; ++index) {
    bool seen = false;
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
      seen = seen ||
             core::program_variants[earlier].step == core::program_variants[index].step;
    }
    if (!seen &&
        core::program_variants[index].step.schedule != core::schedule_kind::serial) {
      distinct += 1;
    }
  }
  return distinct;
}

}  // namespace detail

inline constexpr auto probed_steps = [] {
  std::array<probed_step, detail::distinct_parallel_steps()> steps{};
  std::size_t filled = 0;
  for (const core::program_variant& program : core::program_variants) {
    if (program.step.schedule == core::schedule_kind::serial) {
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

// The largest team of the probed steps: the team the probe's own regions stand up.
inline constexpr std::int32_t largest_probed_team = [] {
  std::int32_t largest = 1;
  for (const probed_step& probed : probed_steps) {
    largest = probed.step.threads > largest ? probed.step.threads : largest;
  }
  return largest;
}();

// Runs a step with `instrumented_test` in place of the programs' test: `run`, which
// must call count_with<instrumented_test, step>, over the odd candidates from
// `range_start` to `range_end` inclusive (bounds as for the count steps), and returns
// each of the step's threads' view of it, a slot per thread. Hand-outs are counted as
// the schedule makes them: a chunk starts at every index that is a multiple of the
// chunk from the range's start, a block where the static split starts each thread's.
// The clock is read at the start of each hand-out of more than one candidate and of
// each sample, and at the end of every 16th candidate, of each of the range's last 64
// and of each hand-out of more than one: never twice for every candidate, as reading
// around each test would. With `sampled`, about a thousand samples of where each
// thread was. Each thread's work is summed from `work`, the range's
// `candidate_work`. Call from the initial thread, outside any parallel region, one
// call at a time.
views::step_view run_seen(const core::step_variant& step, std::int32_t range_start,
                          std::int32_t range_end, std::span<const std::int32_t> work,
                          bool sampled, const std::function<void(std::int32_t&)>& run);

// The test `run_seen`'s steps run: the programs' own, with each thread's tallies kept.
std::int32_t instrumented_test(std::int32_t candidate);

// The work of each odd candidate from `range_start` to `range_end` inclusive, in
// order: the remainders its test takes. Empty when start > end. Runs on a team of
// `largest_probed_team`.
std::vector<std::int32_t> candidate_work(std::int32_t range_start,
                                         std::int32_t range_end);

// `probed_steps[step]` run once by `run_seen`, with samples.
views::step_view run_instrumented(std::size_t step, std::int32_t range_start,
                                  std::int32_t range_end,
                                  std::span<const std::int32_t> work);

// The seconds of one run of `probed_steps[step]` as the programs run it, uninstrumented,
// over the same range; the prime count it gives in `prime_count`.
double run_plain(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                 std::int32_t& prime_count);

}  // namespace tally::probe
