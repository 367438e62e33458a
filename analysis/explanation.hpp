// Why each parallel program's speed-up is what it is: its step as the probe saw it,
// its predicted speed-up, and the model's speed-ups for choices the five do not make.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/prediction.hpp"
#include "core/variants.hpp"
#include "inputs/probe_reading.hpp"
#include "statistics/bootstrap.hpp"

namespace tally::compare {

struct explanation {
  std::size_t step = 0;       // in probe_findings::steps: the program's own
  step_variant variant;       // the program's, as its file says and the probe timed
  double load_balance = 1.0;  // of the work per thread the probe saw
  prediction predicted;       // from the schedule's model of the same step
  std::int64_t handouts = 0;  // of both threads, in the model
  std::int64_t raises = 0;    // of both threads, in the model
  // The slowest thread's, in the model: what its predicted seconds count.
  std::int64_t slowest_handouts = 0;
  std::int64_t slowest_raises = 0;
  unit_costs costs;
  // Of the busy time per thread the probe saw: the mean over the most.
  double time_balance = 1.0;
  // Each recorded round predicted from that round's costs, when the probe timed
  // costs after every round; their median and interval, and whether the measured
  // speed-up lies in it.
  std::vector<double> round_speedups;
  statistics::estimate round_predicted;
  bool measured_in_prediction = false;
};

// A predicted speed-up under the model: `chunk` 0 for the static split.
struct what_if_case {
  std::int32_t chunk = 0;
  std::int32_t threads = 2;
  double speedup = 0.0;
};

inline constexpr std::int32_t what_if_chunks[] = {1, 10, 100, 1000, 0};
inline constexpr std::int32_t what_if_threads[] = {2, 4, 8};

// The explanation of a program whose step is `variant`, which the probe timed as its
// step `step`, from the serial median `serial_seconds`, the work of each candidate of
// the range `work` and its `prime_count`. The prediction shares the
// work out by the schedule's model, as modelled_loads does: under a dynamic schedule
// the threads share time, not work, and a thread that ran slower in the probe took
// less work without the step taking longer.
explanation explain(const probe_findings& findings, std::size_t step,
                    std::span<const std::int32_t> work, const step_variant& variant,
                    std::int64_t prime_count, double serial_seconds);

// Every case of what_if_chunks by what_if_threads, in that order, chunks outermost:
// each hand-out costed as the probe's of its chunk or, for a chunk it did not time,
// of the largest it timed below it (else its smallest), every raise as an atomic update,
// the team's start as with two threads.
std::vector<what_if_case> what_if(const probe_findings& findings,
                                  std::span<const std::int32_t> work,
                                  std::int64_t prime_count, double serial_seconds);

}  // namespace tally::compare
