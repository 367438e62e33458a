// How a step's schedule deals a loop's candidates out among its team: the one split
// the probe differences its costs by and the model predicts the threads' loads from.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tally::core {

struct thread_share {
  std::int64_t work = 0;      // the sum of its candidates' `work`
  std::int64_t handouts = 0;  // the blocks or chunks it took
};

// Each thread's share of the candidates whose work is `work`, in the loop's order,
// on a team of `threads`. `chunk` 0 or less is the static split: one block per thread,
// the first (count % team) one candidate longer, as the static schedule makes them.
// Otherwise chunks of `chunk` go in turn to the thread free first, each keeping it
// busy for its work times `per_work` plus `per_handout`; ties go to the lowest
// thread.
std::vector<thread_share> thread_shares(std::span<const std::int32_t> work,
                                        std::int32_t chunk, std::int32_t threads,
                                        double per_work = 1.0, double per_handout = 0.0);

}  // namespace tally::core
