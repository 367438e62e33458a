// Predictions round by round, from the costs timed after each round, and what the
// rounds' timings say of the machine: each cost's median and interval, and whether a
// cache line's transfer between a team's threads fell into two groups of rounds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/prediction.hpp"
#include "core/variants.hpp"
#include "statistics/bootstrap.hpp"
#include "views/round_costs_document.hpp"

namespace tally::analysis {

// One round's cost of a raise or a hand-out on a team: the median of its estimates.
struct round_raise_cost {
  std::int32_t threads = 0;
  core::raise_kind raise = core::raise_kind::critical;
  double seconds = 0.0;  // per raise of one thread
};

struct round_handout_cost {
  std::int32_t threads = 0;
  std::int32_t chunk = 0;
  double seconds = 0.0;  // per hand-out of one thread
};

// One round's timings: the costs of the raises and hand-outs of `used`, ascending by
// team, then raise or chunk; and the cache line's transfer on the largest team.
struct round_findings {
  std::int32_t threads = 0;  // the team the transfer's region got
  std::vector<std::int32_t> cpus;
  std::vector<round_raise_cost> raises;
  std::vector<round_handout_cost> handouts;
  double transfer_seconds = 0.0;  // one way; 0 when the team had one thread
  std::int32_t transfers = 0;
};

// The round's costs of the raises and chunks the steps `used` take, each on its team.
round_findings round_findings_of(const views::round_costs& timed,
                                 std::span<const core::step_variant> used);

// The costs of round `round` for a step `variant`: the serial seconds of that round
// over the range's `total_work` per remainder, the round's cost of the step's raise
// and of its hand-out (the chunk's, none for the static split), and the team's
// start as the full probe measured it.
unit_costs round_unit_costs(const round_findings& round,
                            const core::step_variant& variant, double serial_seconds,
                            std::int64_t total_work, double team_start_seconds);

// The predicted speed-up of `variant` in each round: round i's costs and serial
// seconds, the work shared out by the schedule's model (`modelled_loads`), the queues'
// holds those of `full_probe`, which the rounds do not time. Only the first
// min(sizes) rounds count.
std::vector<double> round_speedups(std::span<const round_findings> rounds,
                                   std::span<const double> serial_seconds,
                                   std::span<const std::int32_t> work,
                                   const core::step_variant& variant,
                                   std::int64_t prime_count, double team_start_seconds,
                                   const unit_costs& full_probe = {});

// The prediction over the rounds from each round's, `round_speedups`: their median
// and 95% interval, the interval widened by the serial median's own uncertainty
// (`serial_median` over [`serial_ci`]), as every round's prediction scales with that
// round's serial seconds. A prediction within `bound` (0 for none) is clipped to it:
// the serial spread widens the interval, not what the schedule allows.
statistics::estimate predicted_over_rounds(std::span<const double> round_speedups,
                                           double serial_median,
                                           const statistics::interval& serial_ci,
                                           double bound);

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

// Whether `cost`'s whole interval lies below none: a hand-out so timed is what the
// step's raises cost less (`raise_net_of_handouts`), not noise to count as none.
inline bool told_below_none(const cost_over_rounds& cost) {
  return cost.judged && cost.seconds.range.high < 0.0;
}

// A raise's or a chunk's hand-out's cost over the rounds, on a team of `threads`.
struct raise_over_rounds {
  std::int32_t threads = 0;
  core::raise_kind raise = core::raise_kind::critical;
  cost_over_rounds cost;
};

struct handout_over_rounds {
  std::int32_t threads = 0;
  std::int32_t chunk = 0;
  cost_over_rounds cost;
};

// Rounds whose transfers fall into two groups: `far` the rounds of the slower, when
// the slower group's fastest round took at least `group_ratio` times the faster
// group's slowest. None when they do not, or with fewer than two rounds. A disturbed
// round (`disturbed_transfers`) is in neither group and parts none.
inline constexpr double group_ratio = 1.8;

struct transfer_groups {
  std::vector<std::size_t> near;  // round indices, ascending
  std::vector<std::size_t> far;
};

std::optional<transfer_groups> group_transfers(std::span<const double> transfer_seconds);

// A cache line moves between any two CPUs in well under a microsecond, across the
// sockets of a large machine too (here about 50 ns near and 240 ns far). A transfer
// timed slower than this was not the line's move but a thread that did not run: the
// scheduler's slices are milliseconds.
inline constexpr double slowest_transfer_seconds = 5e-6;
// The machine's states here lie within five times of each other: ten times the
// slowest state's transfer is none of them.
inline constexpr double disturbed_factor = 10.0;

// The rounds (indices, ascending) that something else held up while their transfer
// was timed: those above `slowest_transfer_seconds`, and, once the rounds below them
// are at least half, those more than `disturbed_factor` times the median of the
// slowest group the rounds below them fall into. Fewer than half the rounds: when half
// or more would be, the machine ran so throughout (the team's threads sharing a CPU,
// say), and none is. None with fewer than two rounds.
std::vector<std::size_t> disturbed_transfers(std::span<const double> transfer_seconds);

struct comparison;

// A cost this machine cannot tell from none is counted as none only while its
// events at its interval's top would add less than this share to the step.
inline constexpr double open_share = 0.01;

// For each program predicted over the rounds whose raises or hand-outs cannot be told
// from none, yet at the top of their intervals would add `open_share` or more to its
// step: `open_seconds` set to that, the prediction's interval reaching down to it, and
// whether the measured speed-up lies in it judged again. Likewise for one whose
// slice's cost of a raise passes the queue's price of it, behind every other thread of
// the team (the team's size times the hold the full probe timed for one entry, or the
// cache line's transfer over the rounds where that is longer), by enough that its
// slowest thread's raises differ by `open_share` of the step or more: the step is then
// predicted at the queue's price too (`queue_priced`), the prediction reaches from the
// one to the other, its figure the step midway between them, and the difference
// counts to `open_seconds`. Call once the rounds' predictions and costs are in.
void open_predictions(comparison& done);

// Fills in `done`'s costs over the rounds from its `round_costs`: each raise's and
// each chunk's, the transfer's, and its groups of rounds.
void summarise_round_costs(comparison& done);

// Nothing when every cost over `done`'s rounds is of one team, which then goes
// without saying; otherwise " on N threads" for a cost on a team of `threads`.
std::string team_of_cost(const comparison& done, std::int32_t threads);

// The cache line's transfers of `done`'s rounds in each group, as the reports give
// them: the near rounds' median, and the least and most of the far ones with their
// count. None when the transfers fell into no groups.
struct group_transfers_seen {
  double near_median = 0.0;
  double far_least = 0.0;
  double far_most = 0.0;
  std::size_t far_rounds = 0;
};
std::optional<group_transfers_seen> transfers_by_group(const comparison& done);

// The rounds (indices, ascending) whose state in `states` is `state`.
std::vector<std::size_t> rounds_in_state(std::span<const std::int32_t> states,
                                         std::int32_t state);

// How many states `states` holds: one more than the largest, 0 when empty.
std::int32_t state_count(std::span<const std::int32_t> states);

// `done`'s rounds with every cost that cannot be told from none over the rounds of its
// state (`states`, each round's as `round_states` gives it; the run as one state when
// they are not one a round) set to none: a round's noise on such a cost would move its
// prediction by what no round could measure. Judged by state, as a cost may be clear
// in one state and none in another: a critical section that costs nothing while the
// cache line is near may take 100 ns while it is far. A disturbed round's costs are
// judged over the run.
std::vector<round_findings> resolved_round_costs(const comparison& done,
                                                 std::span<const std::int32_t> states);

// The POP load balance over time: the mean over the maximum of each thread's busy
// time. 1 when no thread was busy.
double time_balance(std::span<const double> busy_seconds);

}  // namespace tally::analysis
