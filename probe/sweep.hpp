// The what-if sweep: every step of `sweep_steps` the usable CPUs allow, run in this
// process over the fixed range with the programs' own test and loop, its seconds
// repetition by repetition, what each thread did, and the constructs' costs timed at
// each team's size.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/sweep_steps.hpp"
#include "views/sweep_document.hpp"

namespace tally::probe {

// The CPUs this process may run on, as its affinity mask counted them when it
// started (the OpenMP places made from it, when the run-time has any); 1 when the
// mask cannot be read.
std::int32_t usable_cpus();

// How far the sweep is: runs of a step (a team's costs counting as one) done and in
// all, and the seconds left as the runs timed so far foretell.
using sweep_progress =
    std::function<void(std::int32_t done, std::int32_t total, double seconds_left)>;

// Runs the sweep for a machine of `usable` CPUs over the fixed range: every step
// once with the instrumented test (also warming each team and its cache), then each
// team's costs, then every step as the programs run it, in order and then back, as many
// times as `repetitions`, so that a machine's drift falls on every step alike. Call
// from the initial thread, outside any parallel region.
views::sweep_document run_sweep(std::int32_t repetitions, std::int32_t usable,
                                const sweep_progress& progress);

// `sweep_steps[step]` run once by `run_seen`, without samples.
views::step_view run_viewed(std::size_t step, std::int32_t range_start,
                            std::int32_t range_end, std::span<const std::int32_t> work);

// The seconds of one run of `sweep_steps[step]` as the programs run it; the count it
// gives in `prime_count`.
double run_timed(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                 std::int32_t& prime_count);

// The costs on a team of `threads` with every chunk of the sweep, timed on
// `slice_candidates` odd candidates from `slice_start`, `repetitions` times each.
views::team_costs time_sweep_team_costs(std::int32_t threads, std::int32_t slice_start,
                                        std::int32_t slice_candidates,
                                        std::int32_t repetitions);

}  // namespace tally::probe
