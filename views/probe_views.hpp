// What tally_probe sees of a step, thread by thread, and what a team's constructs
// cost: the records its documents carry across the process boundary, for a team of
// any size, with the checks every reader of them makes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/variants.hpp"

namespace tally::views {

// When a thread was at which candidate: read before testing the candidate with
// index `index` (0 for the range's start), `seconds` after the step was called.
struct probe_sample {
  double seconds = 0.0;
  std::int32_t index = 0;
};

// What one thread of the team did in one run of a step.
struct thread_view {
  std::int64_t candidates = 0;  // tested
  std::int64_t work = 0;        // remainders their tests took
  std::int64_t handouts = 0;    // distinct chunks taken (one block for the static split)
  std::int64_t raises = 0;      // primes it found, so raises of the shared count
  std::int32_t cpu = -1;        // where it tested its first candidate; -1 for none
  // From the start of its first candidate's test to the end of its last one, and
  // what is left of the step around that; 0 and the whole step for a thread that
  // tested nothing, whose first start and last end are 0.
  double busy_seconds = 0.0;
  double idle_seconds = 0.0;
  double first_start_seconds = 0.0;  // after the step was called
  double last_end_seconds = 0.0;
  std::vector<probe_sample> samples;  // ascending in time, every `sample_stride`-th index
};

// One run of a step with the instrumented test.
struct step_view {
  // The team the step got, as its threads saw it; 0 when none tested a candidate.
  std::int32_t team = 0;
  std::int32_t prime_count = 0;
  double seconds = 0.0;  // from the call of the step to its return
  // Every how many candidates a thread's position was sampled; 0 for no samples.
  std::int32_t sample_stride = 0;
  std::vector<thread_view> threads;  // one per thread the step asks for
};

// Per entry, what the whole team queueing on one lock, one counter or one schedule's
// chunks takes: none timed when `timed` is false (a document of the rounds, or an
// older probe's).
struct queue_holds {
  bool timed = false;
  double critical_seconds = 0.0;
  double atomic_seconds = 0.0;
  std::vector<std::pair<std::int32_t, double>> handout_seconds;  // ascending chunks
};

// The constructs' costs per event of one thread on a team of `threads`, each as
// estimated in every repetition: a raise is the static split with it less the split
// counting on its own, over its events per thread; a hand-out of a chunk the dynamic
// step of that chunk less the static split with the same raise and less the work the
// two schedules give the slowest thread apart, over that thread's hand-outs; where that
// thread takes too few on the slice for the difference to tell, the same two steps with
// a test of no work, over every entry of the team.
struct team_costs {
  std::int32_t threads = 0;
  std::int32_t team = 0;         // the least team its timings got
  double region_seconds = 0.0;   // an empty parallel region of the standing team
  std::int32_t slice_start = 0;  // the candidates the costs are timed on
  std::int32_t slice_candidates = 0;
  std::int32_t slice_primes = 0;
  std::vector<double> critical_seconds;
  std::vector<double> atomic_seconds;
  std::vector<std::pair<std::int32_t, std::vector<double>>> handout_seconds;  // ascending
  queue_holds holds;
};

// The costs of the team of `threads` among `teams`, or none.
const team_costs* costs_of_team(const std::vector<team_costs>& teams,
                                std::int32_t threads);

// The estimates of `raise` in `costs`: none for a plain add, which costs nothing.
const std::vector<double>* raise_estimates(const team_costs& costs,
                                           core::raise_kind raise);

// The estimates of a hand-out of `chunk` candidates or, for a chunk not timed, of the
// largest timed below it, else the smallest; none when no chunk was timed.
const std::vector<double>* handout_estimates(const team_costs& costs, std::int32_t chunk);

// What a document must agree with: the range and count the five printed, the
// reader's own count of the range's work, and the CPUs the reader's process may run
// on, which the probe's share (none known when empty).
struct range_expectations {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  std::int64_t total_work = 0;
  std::vector<std::int32_t> allowed_cpus;  // ascending
};

// A document that is not what the probe writes. The message names the field.
struct probe_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tally::views
