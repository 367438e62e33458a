// Predictions round by round, from the costs timed after each round, and what the
// rounds' timings say of the machine: each cost's median and interval, and whether a
// cache line's transfer between the two threads fell into two groups of rounds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/prediction.hpp"
#include "core/variants.hpp"
#include "inputs/round_reading.hpp"
#include "statistics/bootstrap.hpp"

namespace tally::compare {

// The costs of round `round` for a step `variant`: the serial seconds of that round
// over the range's `total_work` per remainder, the round's cost of the step's raise
// and of its hand-out (the chunk's, none for the static split), and the team's
// start as the full probe measured it.
unit_costs round_unit_costs(const round_findings& round, const step_variant& variant,
                            double serial_seconds, std::int64_t total_work,
                            double team_start_seconds);

// The predicted speed-up of `variant` in each round: round i's costs and serial
// seconds, the work shared out by the schedule's model (`modelled_loads`). Only the
// first min(sizes) rounds count.
std::vector<double> round_speedups(std::span<const round_findings> rounds,
                                   std::span<const double> serial_seconds,
                                   std::span<const std::int32_t> work,
                                   const step_variant& variant, std::int64_t prime_count,
                                   double team_start_seconds);

// A cost over the rounds: its median and 95% interval. From at least
// `fewest_rounds_to_judge` rounds (`judged`), `resolved` when the interval lies wholly
// above 0, so that the cost can be told from none; from fewer, no interval means
// anything and `resolved` is whether the median is above 0.
struct cost_over_rounds {
  statistics::estimate seconds;
  bool judged = false;
  bool resolved = false;
  double least = 0.0;  // of the rounds
  double most = 0.0;
};

cost_over_rounds over_rounds(std::span<const double> per_round);

// Rounds whose transfers fall into two groups: `far` the rounds of the slower, when
// the slower group's fastest round took at least `group_ratio` times the faster
// group's slowest. None when they do not, or with fewer than two rounds.
inline constexpr double group_ratio = 1.8;

struct transfer_groups {
  std::vector<std::size_t> near;  // round indices, ascending
  std::vector<std::size_t> far;
};

std::optional<transfer_groups> group_transfers(std::span<const double> transfer_seconds);

struct comparison;

// Fills in `done`'s costs over the rounds from its `round_costs`: each raise's and
// each chunk's, the transfer's, and its groups of rounds.
void summarise_round_costs(comparison& done);

// `done`'s rounds with every cost that cannot be told from none over the rounds
// (`summarise_round_costs`) set to none: a round's noise on such a cost would move
// its prediction by what no round could measure.
std::vector<round_findings> resolved_round_costs(const comparison& done);

// The POP load balance over time: the mean over the maximum of each thread's busy
// time. 1 when no thread was busy.
double time_balance(std::span<const double> busy_seconds);

}  // namespace tally::compare
