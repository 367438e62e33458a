// Reading back what `tally_probe --sweep` measured: every step of the what-if sweep
// the usable CPUs allowed, its seconds repetition by repetition and what each of its
// threads did, and the constructs' costs at each team's size.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/variants.hpp"
#include "inputs/probe_reading.hpp"

namespace tally::compare {

// One thread's part in the step's run with the light test.
struct sweep_thread_seen {
  std::int64_t candidates = 0;
  std::int64_t work = 0;  // remainders
  std::int64_t handouts = 0;
  std::int64_t raises = 0;
  std::int32_t cpu = -1;  // where it tested its first candidate; -1 for none
  double busy_seconds = 0.0;
  double idle_seconds = 0.0;
};

struct sweep_step_seen {
  step_variant step;
  std::vector<double> seconds;             // each repetition's, in order, all above 0
  std::int32_t team = 0;                   // the team its run with the light test got
  double view_seconds = 0.0;               // that run's
  std::vector<sweep_thread_seen> threads;  // one per thread the step asks for
};

// The costs per event of one thread on a team of `threads`, each as estimated in
// every repetition (one to 1000 of them).
struct sweep_team_costs {
  std::int32_t threads = 0;
  std::int32_t team = 0;  // the team its timings got
  double region_seconds = 0.0;
  std::vector<double> critical_seconds;
  std::vector<double> atomic_seconds;
  std::vector<std::pair<std::int32_t, std::vector<double>>>
      handout_seconds;  // each chunk
};

struct sweep_findings {
  std::int32_t usable_cpus = 0;
  std::int32_t repetitions = 0;
  std::vector<sweep_step_seen> steps;   // sweep_steps_for(usable_cpus), in its order
  std::vector<sweep_team_costs> teams;  // one per team of `steps`, ascending
};

// The findings of one `--sweep` document. Throws `probe_error`, its message starting
// "with --sweep: " and naming the field, unless `text` is one JSON object holding
// exactly the fields the probe writes, each of its type and within its range: the
// range and count of `expected`, `repetitions` of them when that is above 0, the
// steps of sweep_steps_for(its usable CPUs) in order, each with a count of the
// range's and that many timings, a run whose threads' candidates, remainders and
// primes sum to the range's and whose hand-outs are the schedule's, and one team's
// costs for each of their teams, with a hand-out cost for each chunk.
sweep_findings read_sweep_document(std::string_view text,
                                   const probe_expectations& expected,
                                   std::int32_t repetitions);

}  // namespace tally::compare
