// What each parallel program pays for its constructs, timed in the programs' own loops
// on one slice of the range, fast enough to be timed after every round; and how long
// a cache line takes to pass between the team's two threads, which sets those costs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/variants.hpp"

namespace tally::probe {

// One step's seconds over the slice, every repetition.
struct slice_step {
  step_variant step;  // raise `plain` for the static split counting on its own
  std::vector<double> seconds;
};

// A construct's cost per event of one thread: the step with it less the step without,
// over the events each thread meets (`events`), one estimate per repetition.
struct round_cost {
  raise_kind raise = raise_kind::plain;  // a raise's cost, or plain for a hand-out's
  std::int32_t chunk = 0;                // a hand-out's of that chunk, or 0 for a raise's
  std::vector<double> estimates;
  double events = 0.0;
};

struct round_timings {
  std::int32_t slice_start = 0;
  std::int32_t slice_candidates = 0;
  std::int32_t slice_primes = 0;
  std::int32_t threads = 0;            // the team the steps got
  std::array<std::int32_t, 2> cpus{};  // where its two threads ran, -1 when unseen
  std::vector<slice_step> steps;
  std::vector<round_cost> costs;
  // One transfer of a cache line from one thread to the other, the median over
  // round trips; 0 when the team had one thread.
  double transfer_seconds = 0.0;
  std::int32_t transfers = 0;
};

// The first of `candidates` odd candidates around the middle of the range from
// `range_start` to `range_end`: the slice every cost is timed on, whose tests cost
// about what the range's do on average.
std::int32_t middle_slice_start(std::int32_t range_start, std::int32_t range_end,
                                std::int32_t candidates);

// Times, on `slice_candidates` odd candidates from `slice_start`: the static split
// counting on its own, the static split with each raise, and each dynamic step of
// the four; in the order A B C ... then back, as many
// times as `repetitions`, so that drift falls on every step alike. Then the costs:
// a raise is its static step less the one counting on its own, a hand-out a dynamic
// step less the static one of its raise. Call from the initial thread.
round_timings time_round_costs(std::int32_t slice_start, std::int32_t slice_candidates,
                               std::int32_t repetitions);

// The static split on `threads` threads with each thread counting on its own and
// adding its count once at the end: the same loop body as the programs', no raise
// in it. Bounds as for the count steps.
void own_count(std::int32_t range_start, std::int32_t range_end, std::int32_t threads,
               std::int32_t& prime_count);

// Each repetition's `with` less `without`, over `events` per thread; none without
// events.
std::vector<double> cost_estimates(const slice_step& with, const slice_step& without,
                                   double events);

}  // namespace tally::probe
