// The what-if sweep: every step of `sweep_steps` the usable CPUs allow, run in this
// process over the fixed range with the programs' own test and loop, its seconds
// repetition by repetition, what each thread did, and the constructs' costs timed at
// each team's size.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/sweep_steps.hpp"

namespace tally::probe {

// The largest team of the sweep: a thread slot for each of its threads.
inline constexpr std::int32_t largest_sweep_team =
    sweep_teams[std::size(sweep_teams) - 1];

// What one thread did in a run of a step with the light test.
struct sweep_thread {
  std::int64_t candidates = 0;
  std::int64_t work = 0;      // remainders its tests took
  std::int64_t handouts = 0;  // chunks taken, one block for the static split
  std::int64_t raises = 0;    // primes it found
  std::int32_t cpu = -1;      // where it tested its first candidate; -1 for none
  // From the start of its first candidate's test to the end of its last, and the rest
  // of the step; 0 and the whole step for a thread that tested nothing. The end is
  // read exactly at each chunk's and block's end and over the range's last 64
  // candidates, otherwise at most 15 candidates early.
  double busy_seconds = 0.0;
  double idle_seconds = 0.0;
};

struct sweep_view {
  std::int32_t prime_count = 0;
  std::int32_t team = 0;              // the team the step got, as its threads saw it
  double seconds = 0.0;               // from the call of the step to its return
  std::vector<sweep_thread> threads;  // one per thread the step asks for
};

struct swept_step {
  step_variant step;
  sweep_view view;               // its one run with the light test
  std::vector<double> seconds;   // each repetition's run, as the programs run it
  std::int32_t prime_count = 0;  // what every timed run found; -1 when they disagreed
};

// The constructs' costs per event of one thread on a team of `threads`, as
// `--round-costs` times them: a raise is the static split with it less the split
// counting on its own, a hand-out of a chunk the dynamic step of that chunk with
// atomic updates less the static split with them, each over its events per thread.
struct team_costs {
  std::int32_t threads = 0;
  std::int32_t team = 0;         // the team its regions got
  double region_seconds = 0.0;   // an empty parallel region of the standing team
  std::int32_t slice_start = 0;  // the candidates the costs are timed on
  std::int32_t slice_candidates = 0;
  std::int32_t slice_primes = 0;
  // Each cost's estimate in every repetition, per event of one thread.
  std::vector<double> critical_seconds;
  std::vector<double> atomic_seconds;
  std::vector<std::pair<std::int32_t, std::vector<double>>> handout_seconds;  // ascending
};

struct sweep_run {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  std::int32_t usable_cpus = 0;
  std::int32_t repetitions = 0;
  std::vector<swept_step> steps;  // sweep_steps_for(usable_cpus), in its order
  std::vector<team_costs> teams;  // one per team of `steps`, ascending
};

// The CPUs this process may run on, as its affinity mask counted them when it
// started (the OpenMP places made from it, when the run-time has any); 1 when the
// mask cannot be read.
std::int32_t usable_cpus();

// How far the sweep is: runs of a step (a team's costs counting as one) done and in
// all, and the seconds left as the runs timed so far foretell.
using sweep_progress =
    std::function<void(std::int32_t done, std::int32_t total, double seconds_left)>;

// Runs the sweep for a machine of `usable` CPUs over the fixed range: every step
// once with the light test (also warming each team and its cache), then each team's
// costs, then every step as the programs run it, in order and then back, as many
// times as `repetitions`, so that a machine's drift falls on every step alike. Call
// from the initial thread, outside any parallel region.
sweep_run run_sweep(std::int32_t repetitions, std::int32_t usable,
                    const sweep_progress& progress);

// `sweep_steps[step]` once over the odd candidates from `range_start` to `range_end`
// (bounds as for the count steps) with the test wrapped in one that notes what each
// thread tested, took and found; each thread's work is summed afterwards from
// `work`, the range's candidate_work. Hand-outs are counted as the schedule makes
// them: a chunk starts at every multiple of the chunk from the range's start, a block
// wherever a thread's candidates stop being consecutive. One call at a time.
sweep_view run_viewed(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                      std::span<const std::int32_t> work);

// The seconds of one run of `sweep_steps[step]` as the programs run it; the count it
// gives in `prime_count`.
double run_timed(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                 std::int32_t& prime_count);

// The costs on a team of `threads`, timed on `slice_candidates` odd candidates from
// `slice_start`, `repetitions` times each.
team_costs time_team_costs(std::int32_t threads, std::int32_t slice_start,
                           std::int32_t slice_candidates, std::int32_t repetitions);

// The sweep as one JSON document, `{"sweep": {...}}`, laid out in docs/probe.md.
std::string sweep_json(const sweep_run& run);

}  // namespace tally::probe
