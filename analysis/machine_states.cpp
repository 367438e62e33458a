// A machine that switches between states moves every program with it: pooled, the two
// states' figures become one wide spread. Taken within each state and weighted by its
// rounds, the figures keep what each state says, and their intervals only the noise
// within it.
#include "analysis/machine_states.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/confidence.hpp"
#include "analysis/results.hpp"
#include "statistics/summary.hpp"
#include "text/formatted.hpp"

namespace tally::analysis {
namespace {

template <typename value>
std::vector<value> values_at(const std::vector<value>& values,
                             std::span<const std::size_t> rounds) {
  std::vector<value> picked;
  for (const std::size_t round : rounds) {
    if (round < values.size()) {
      picked.push_back(values[round]);
    }
  }
  return picked;
}

// The name of state `state` of `count`: "steady" alone, else "near" and "far".
std::string state_name(std::int32_t state, std::size_t count) {
  return count <= 1 ? "steady" : state == 0 ? "near" : "far";
}

// `prediction`'s interval widened as `serial_median`'s: every round's prediction
// scales with that round's serial seconds, whose median's own uncertainty widens it as
// it would the measurement's.
void widen_by_serial(statistics::estimate& prediction,
                     const statistics::estimate& serial_median) {
  if (serial_median.value > 0.0) {
    prediction.range.low *= serial_median.range.low / serial_median.value;
    prediction.range.high *= serial_median.range.high / serial_median.value;
  }
}

// A program's figures over `rounds`, its speed-up only when the run's has one.
program_in_state figures_at(const program_result& result, const program_result& serial,
                            std::span<const std::size_t> rounds) {
  program_in_state figures;
  figures.name = result.name;
  const statistics::estimate median =
      statistics::median_estimate(values_at(result.seconds, rounds), in_ticks());
  figures.median = median.value;
  figures.median_ci = median.range;
  if (result.speedup > 0.0) {
    const statistics::estimate speedup = statistics::paired_ratio(
        values_at(serial.seconds, rounds), values_at(result.seconds, rounds), in_ticks());
    figures.speedup = speedup.value;
    figures.speedup_ci = speedup.range;
  }
  if (result.why && !result.why->round_speedups.empty()) {
    figures.predicted = true;
    figures.prediction =
        statistics::median_estimate(values_at(result.why->round_speedups, rounds));
    widen_by_serial(
        figures.prediction,
        statistics::median_estimate(values_at(serial.seconds, rounds), in_ticks()));
  }
  return figures;
}

// The rounds of `states` that are of a state, and the state of each: a disturbed round
// weighs in none.
struct stated_rounds {
  std::vector<std::size_t> rounds;
  std::vector<std::int32_t> states;
};

stated_rounds with_a_state(std::span<const std::int32_t> states) {
  stated_rounds stated;
  for (std::size_t round = 0; round < states.size(); ++round) {
    if (states[round] != disturbed_round) {
      stated.rounds.push_back(round);
      stated.states.push_back(states[round]);
    }
  }
  return stated;
}

// `values` over the stated rounds, each state's median weighted by its rounds.
statistics::estimate weighted_median(const std::vector<double>& values,
                                     const stated_rounds& stated,
                                     const statistics::bootstrap_options& options) {
  return statistics::stratified_median(values_at(values, stated.rounds), stated.states,
                                       options);
}

// The serial seconds over the program's, round by round over the stated rounds, each
// state's median weighted by its rounds.
statistics::estimate weighted_ratio(const std::vector<double>& serial,
                                    const std::vector<double>& program,
                                    const stated_rounds& stated) {
  return statistics::stratified_ratio(values_at(serial, stated.rounds),
                                      values_at(program, stated.rounds), stated.states,
                                      in_ticks());
}

// A program's figures over the run, its speed-up and prediction each state's weighted
// by its rounds. Its median is the run's own: a weighted mean of the states' medians
// is a figure no round took, and would stand beside the table's under the same name.
program_in_state weighted_figures(const program_result& result,
                                  const program_result& serial,
                                  std::span<const std::int32_t> states) {
  const stated_rounds stated = with_a_state(states);
  program_in_state figures;
  figures.name = result.name;
  figures.median = result.median;
  figures.median_ci = result.median_ci;
  if (result.speedup > 0.0) {
    const statistics::estimate speedup =
        weighted_ratio(serial.seconds, result.seconds, stated);
    figures.speedup = speedup.value;
    figures.speedup_ci = speedup.range;
  }
  if (result.why && !result.why->round_speedups.empty()) {
    figures.predicted = true;
    figures.prediction = weighted_median(result.why->round_speedups, stated, {});
    widen_by_serial(figures.prediction,
                    weighted_median(serial.seconds, stated, in_ticks()));
  }
  return figures;
}

// The run's own figures, as they are taken without states.
program_in_state pooled_figures(const program_result& result) {
  program_in_state figures;
  figures.name = result.name;
  figures.median = result.median;
  figures.median_ci = result.median_ci;
  if (result.speedup > 0.0) {
    figures.speedup = result.speedup;
    figures.speedup_ci = result.speedup_ci;
  }
  if (result.why && !result.why->round_speedups.empty()) {
    figures.predicted = true;
    figures.prediction = result.why->round_predicted;
  }
  return figures;
}

// How far, in percent of its speed-up, the widest of the run's speed-ups over
// tally_serial weighted by state reaches.
double widest_weighted_interval(const std::vector<program_result>& results,
                                std::span<const std::int32_t> states) {
  const stated_rounds stated = with_a_state(states);
  double widest = 0.0;
  for (const program_result& result : results) {
    if (is_serial(result)) {
      continue;
    }
    widest = std::max(widest, reach_percent(weighted_ratio(results.front().seconds,
                                                           result.seconds, stated)));
  }
  return widest;
}

}  // namespace

std::vector<std::int32_t> round_states(std::span<const round_findings> rounds) {
  std::vector<double> transfers;
  for (const round_findings& round : rounds) {
    if (round.transfers == 0) {
      return {};
    }
    transfers.push_back(round.transfer_seconds);
  }
  if (transfers.empty()) {
    return {};
  }
  std::vector<std::int32_t> states(transfers.size(), 0);
  if (const auto groups = group_transfers(transfers)) {
    for (const std::size_t round : groups->far) {
      states[round] = 1;
    }
  }
  for (const std::size_t round : disturbed_transfers(transfers)) {
    states[round] = disturbed_round;
  }
  return states;
}

std::vector<std::size_t> disturbed_rounds(const machine_states& seen) {
  return rounds_in_state(seen.of_rounds, disturbed_round);
}

bool round_disturbed(const machine_states& seen, std::size_t round) {
  return round < seen.of_rounds.size() && seen.of_rounds[round] == disturbed_round;
}

bool transfers_alike(double one_seconds, double other_seconds) {
  return one_seconds > 0.0 && other_seconds > 0.0 &&
         std::max(one_seconds, other_seconds) <
             group_ratio * std::min(one_seconds, other_seconds);
}

program_result result_at(const program_result& result,
                         std::span<const std::size_t> rounds) {
  program_result picked = result;
  picked.seconds = values_at(result.seconds, rounds);
  picked.wall_seconds = values_at(result.wall_seconds, rounds);
  picked.cpu_use = values_at(result.cpu_use, rounds);
  return picked;
}

void assess_by_state(comparison& done) {
  done.states = {};
  if (done.results.empty()) {
    return;
  }
  const std::vector<std::int32_t> states = round_states(done.round_costs);
  if (states.empty() || states.size() != done.results.front().seconds.size()) {
    return;
  }
  const program_result& serial = done.results.front();
  machine_states& seen = done.states;
  seen.of_rounds = states;
  seen.whole_enough_rounds = rounds_decide(states.size());
  const std::int32_t count = state_count(states);
  for (std::int32_t state = 0; state < count; ++state) {
    machine_state_figures figures;
    figures.name = state_name(state, static_cast<std::size_t>(count));
    figures.rounds = rounds_in_state(states, state);
    std::vector<double> transfers;
    for (const std::size_t round : figures.rounds) {
      transfers.push_back(done.round_costs[round].transfer_seconds);
    }
    figures.transfer_seconds = statistics::median(transfers);
    figures.transfer_least = *std::min_element(transfers.begin(), transfers.end());
    figures.transfer_most = *std::max_element(transfers.begin(), transfers.end());
    for (const program_result& result : done.results) {
      figures.programs.push_back(figures_at(result, serial, figures.rounds));
    }
    figures.enough_rounds = rounds_decide(figures.rounds.size());
    seen.states.push_back(std::move(figures));
  }
  // A state of fewer rounds than judge anything has no spread of its own to resample,
  // and would lend the run's interval a certainty it lacks: the run is then pooled.
  const bool weighted =
      count > 1 && std::all_of(seen.states.begin(), seen.states.end(),
                               [](const machine_state_figures& state) {
                                 return rounds_decide(state.rounds.size());
                               });
  for (const program_result& result : done.results) {
    seen.whole.push_back(weighted ? weighted_figures(result, serial, states)
                                  : pooled_figures(result));
  }
  if (!weighted) {
    return;
  }
  for (std::size_t at = 0; at < done.results.size(); ++at) {
    program_result& result = done.results[at];
    if (is_serial(result) || result.speedup <= 0.0) {
      continue;
    }
    result.speedup = seen.whole[at].speedup;
    result.speedup_ci = seen.whole[at].speedup_ci;
    result.efficiency =
        result.threads > 0
            ? result.speedup / team_ran(result, passed_thread_limit(done.used))
            : 0.0;
  }
}

state_precision precision_by_state(const std::vector<program_result>& results,
                                   std::span<const std::int32_t> states, double target) {
  state_precision found;
  const std::size_t rounds = results.empty() ? 0 : results.front().seconds.size();
  const std::int32_t count =
      states.size() == rounds ? state_count(states) : std::int32_t{0};
  // The rounds in all that give every state too few to judge enough, at its share so far.
  std::int64_t lacking_needs = 0;
  for (std::int32_t state = 0; count > 1 && state < count; ++state) {
    const std::size_t held = rounds_in_state(states, state).size();
    if (rounds_decide(held)) {
      continue;
    }
    found.lacking +=
        text::formatted("%s%s (%zu of %zu rounds)", found.lacking.empty() ? "" : ", ",
                        state_name(state, static_cast<std::size_t>(count)).c_str(), held,
                        fewest_rounds_to_judge);
    lacking_needs = std::max(lacking_needs,
                             static_cast<std::int64_t>(std::ceil(
                                 static_cast<double>(fewest_rounds_to_judge * rounds) /
                                 static_cast<double>(std::max<std::size_t>(held, 1)))));
  }
  // The figures the report leads with, so that a precision said reached is the one
  // the figures shown hold: the speed-ups weighted by state when every state can be
  // judged, else the run's pooled ones; over a reference that runs a team, the pooled
  // medians, as the table gives them.
  const bool over_serial = results.empty() || serial_reference(results.front());
  found.judged = rounds_decide(rounds);
  found.widest = count > 1 && found.lacking.empty() && over_serial
                     ? widest_weighted_interval(results, states)
                     : widest_speedup_interval(results);
  found.reached = found.judged && found.widest < target;
  found.rounds_needed =
      rounds_for_precision(found.widest, target, static_cast<std::int64_t>(rounds));
  // Pooled, the states' swing is spread that more rounds do not narrow: once every
  // state has its rounds, the run is weighted, so that is when it may first be reached.
  if (!found.reached && lacking_needs > 0) {
    found.rounds_needed = std::max(static_cast<std::int64_t>(rounds) + 1,
                                   std::min(found.rounds_needed, lacking_needs));
  }
  return found;
}

}  // namespace tally::analysis
