// What each OpenMP construct of the parallel steps costs on this machine, with two
// threads: each timed around a fixed piece of work against the same work without it.
#pragma once

#include <cstdint>

namespace tally::probe {

// A cost over repetitions: the median of the per-repetition estimates and the median
// absolute deviation from it, over the repetitions in which the system switched
// neither thread out, or over all when fewer than three were so (`repetitions` says
// how many). A cost below
// the clock's resolution may come out a little below zero; it is given as measured.
struct construct_cost {
  double median_seconds = 0.0;
  double mad_seconds = 0.0;
  std::int32_t repetitions = 0;
};

// Spins on the calling thread for `iterations` steps of a calculation that cannot be
// left out: the fixed delay the team's start is timed around.
void spin(std::int64_t iterations);

// The work the constructs are timed around: the tests of the `count` odd candidates
// from `start` (odd, at least 3), each timing on a team of two.
struct cost_slice {
  std::int32_t start = 0;
  std::int32_t count = 0;
};

// The cost of one hand-out of `schedule(dynamic, chunk)` while both threads take
// work: the tests handed out so against the same chunks dealt out in turn.
construct_cost handout_cost(std::int32_t chunk, const cost_slice& tested,
                            std::int32_t repetitions);

// The cost of one entry into the unnamed critical section, and of one atomic update,
// with both threads raising a shared count for each prime of their static halves of
// `tested`, at the programs' own rate: against the same raising a count of the
// thread's own.
construct_cost critical_cost(const cost_slice& tested, std::int32_t repetitions);
construct_cost atomic_cost(const cost_slice& tested, std::int32_t repetitions);

// The seconds the first parallel region of the process costs beyond the delay its
// two threads each spin (the team's creation and its join), against the same delay
// on the initial thread alone. Meaningful only as the process's first region: call
// before anything else uses OpenMP.
double team_start_seconds();

}  // namespace tally::probe
