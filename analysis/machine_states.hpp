// The machine's states over the rounds, as the cache line's transfer timed after each
// showed them, and every figure taken within a state: rounds pooled only with their
// like, so that a machine switching between states is not counted as noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/round_prediction.hpp"
#include "statistics/bootstrap.hpp"

namespace tally::analysis {

struct comparison;
struct program_result;

// A program's figures over some rounds: its median seconds and speed-up with their
// 95% intervals, and the prediction of its rounds' own costs when it was explained
// round by round. No speed-up (0 over [0, 0]) for tally_serial or over a reference
// that is none; no interval from fewer than `fewest_rounds_to_judge` rounds.
struct program_in_state {
  std::string name;
  double median = 0.0;
  statistics::interval median_ci;
  double speedup = 0.0;
  statistics::interval speedup_ci;
  bool predicted = false;
  statistics::estimate prediction;
};

// One state of the machine: its name ("near" and "far" when the transfers fell into
// two groups, "steady" when into one), the rounds it held (indices, ascending), its
// transfer's median and range, and every program's figures over its rounds alone.
struct machine_state_figures {
  std::string name;
  std::vector<std::size_t> rounds;
  double transfer_seconds = 0.0;
  double transfer_least = 0.0;
  double transfer_most = 0.0;
  std::vector<program_in_state> programs;  // in program order
  bool enough_rounds = false;  // whether `rounds` give its figures their intervals
};

// The states of a run. With no transfer timed every round, none is known and the run
// is one state of unknown transfer: `of_rounds` and `states` are empty. Otherwise each
// round's state, an index into `states` or `disturbed_round`, and the states, the
// faster first. `whole` is each program's figures over the run: its median the run's
// own, every round in it, as the table gives it; its speed-up and prediction, when
// every state has at least `fewest_rounds_to_judge` rounds, the states' weighted by the
// rounds each had, an interval from each state's rounds resampled within it, the
// disturbed rounds in none; otherwise (one state included) the run's as they are taken
// without states, every round in them, since a state of fewer rounds has no spread of
// its own to resample.
struct machine_states {
  std::vector<std::int32_t> of_rounds;
  std::vector<machine_state_figures> states;
  std::vector<program_in_state> whole;
  bool whole_enough_rounds = false;  // whether `of_rounds` give `whole` its intervals
};

// Whether the run fell into more than one state.
inline bool states_differ(const machine_states& seen) { return seen.states.size() > 1; }

// The state of a round whose transfer was disturbed (`disturbed_transfers`): none, as
// something else held the round up. Its figures count in the run's pooled ones alone,
// never in a state's, the states' weighted ones or a choice of rounds by state.
inline constexpr std::int32_t disturbed_round = -1;

// Each round's state from the transfers timed after the rounds, as `group_transfers`
// finds two groups of them (0 near, 1 far; every round 0 when one group), and
// `disturbed_round` for each round `disturbed_transfers` finds; empty when a round
// timed no transfer, as then no state is known.
std::vector<std::int32_t> round_states(std::span<const round_findings> rounds);

// The rounds of `seen` (indices, ascending) whose transfer was disturbed.
std::vector<std::size_t> disturbed_rounds(const machine_states& seen);

// Whether round `round` of `seen` was disturbed; false for a round it has no state of.
bool round_disturbed(const machine_states& seen, std::size_t round);

// Whether two states' transfers are alike: both known and the slower under
// `group_ratio` times the faster, the gap that parts two groups within one run.
bool transfers_alike(double one_seconds, double other_seconds);

// `result` over `rounds` alone: its seconds, wall times and processor use at them.
program_result result_at(const program_result& result,
                         std::span<const std::size_t> rounds);

// Fills in `done.states` from its rounds' costs, its results and their explanations,
// and, when `whole` is weighted, each parallel program's speed-up and its interval
// and efficiency from it. With one state, or none known, every figure stays as it is.
void assess_by_state(comparison& done);

// How far a precision is when judged by state: on the figures the report leads with.
// When the run fell into states that each have at least `fewest_rounds_to_judge`
// rounds, the speed-ups weighted by state, whose intervals hold only the spread within
// each state; otherwise (one state, none known, a state of too few rounds, or a
// reference that runs a team) the run's pooled widest interval, as
// `widest_speedup_interval` takes it. `widest` is that interval; `rounds_needed`
// the rounds in all its spread foresees, or, when a state has too few to judge, the
// fewer of those and the rounds that give each such state enough at its share so far;
// and `lacking` those states, each "far (3 of 5 rounds)", joined with ", ".
struct state_precision {
  bool judged = false;  // the run had enough rounds to judge
  bool reached = false;
  double widest = 0.0;
  std::int64_t rounds_needed = 0;
  std::string lacking;
};

// The precision `target` percent by state over `results` (the serial program's first),
// `states` being each round's state as `round_states` gives it.
state_precision precision_by_state(const std::vector<program_result>& results,
                                   std::span<const std::int32_t> states, double target);

}  // namespace tally::analysis
