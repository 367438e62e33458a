// The steps the what-if sweep measures: each schedule and chunk the model's what-if
// predicts, with either raise, on teams of 1, 2, 4 and 8 threads. tally_probe runs
// them and tally_compare reads its document back against this one list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/variants.hpp"

namespace tally::core {

// 0 for the static split, a chunk of the dynamic schedule otherwise.
inline constexpr std::int32_t sweep_chunks[] = {0, 1, 10, 100, 1000};
inline constexpr raise_kind sweep_raises[] = {raise_kind::critical, raise_kind::atomic};
inline constexpr std::int32_t sweep_teams[] = {1, 2, 4, 8};

inline constexpr std::size_t sweep_step_count =
    std::size(sweep_teams) * std::size(sweep_chunks) * std::size(sweep_raises);

// Teams outermost and ascending, so that the steps a machine can run are a prefix;
// then the chunks as listed, then the raises.
inline constexpr std::array<step_variant, sweep_step_count> sweep_steps = [] {
  std::array<step_variant, sweep_step_count> steps{};
  std::size_t at = 0;
  for (const std::int32_t team : sweep_teams) {
    for (const std::int32_t chunk : sweep_chunks) {
      for (const raise_kind raise : sweep_raises) {
        steps[at++] = {chunk == 0 ? schedule_kind::static_blocks : schedule_kind::dynamic,
                       chunk, raise, team};
      }
    }
  }
  return steps;
}();

// What every speed-up of the sweep is taken over: the one-thread static split with
// atomic updates, the sweep's step nearest tally_serial (an atomic update that no
// other thread contends costs about what a plain add does).
inline constexpr step_variant sweep_reference = {schedule_kind::static_blocks, 0,
                                                 raise_kind::atomic, 1};

// Repetitions of the whole sweep unless asked for others: five, the fewest a verdict is
// judged from, which keep the sweep near half a minute on two CPUs (docs/probe.md).
inline constexpr std::int32_t sweep_default_repetitions = 5;
inline constexpr std::int32_t sweep_most_repetitions = 1000;

// The index of `step` in `sweep_steps`, or `sweep_step_count`.
[[nodiscard]] constexpr std::size_t sweep_index(const step_variant& step) noexcept {
  for (std::size_t at = 0; at < sweep_step_count; ++at) {
    if (sweep_steps[at] == step) {
      return at;
    }
  }
  return sweep_step_count;
}

// The steps of the teams no larger than `usable_cpus`: a team larger than the CPUs
// would time the system's sharing of them, not the step. The one-thread steps,
// the reference among them, always.
[[nodiscard]] constexpr std::span<const step_variant> sweep_steps_for(
    std::int32_t usable_cpus) noexcept {
  std::size_t count = 0;
  while (count < sweep_step_count &&
         (sweep_steps[count].threads <= usable_cpus || sweep_steps[count].threads == 1)) {
    ++count;
  }
  return std::span<const step_variant>(sweep_steps.data(), count);
}

static_assert(sweep_index(sweep_reference) < sweep_steps_for(1).size(),
              "the reference is among the steps every machine runs");

}  // namespace tally::core
