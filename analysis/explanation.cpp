// Predictions share the work out by a model of the schedule, for the five as for the
// what-if cases, so that both are reckoned alike; the probe's view of each step is
// shown beside them, and its load balance is what the threads really did.
#include "analysis/explanation.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <set>

#include "analysis/confidence.hpp"
#include "analysis/round_prediction.hpp"
#include "statistics/summary.hpp"

namespace tally::analysis {

// Explains measured speed-ups by predicting them from the probe's timings, and predicts what-if
// cases the same way. `costs_on` sums up the timings of one team size, `costs_for` picks from them
// the unit costs of a given schedule, and the modelled loads and those costs go together into
// `predict`. `explain` does this for one program's step, `what_if` for a grid of chunks and team
// sizes. `prediction_shown` then chooses which prediction to present, and whether an interval goes
// with it.
construct_cost cost_of(std::span<const double> estimates) {
  if (estimates.empty()) {
    return {};
  }
  return {statistics::median(estimates), statistics::median_absolute_deviation(estimates),
          static_cast<std::int32_t>(estimates.size())};
}

// The pointer leads into `findings`, so it is good only while those steps live unchanged. It is
// null when no probed step lists the program, and the first step that does wins.
const views::probed_step* step_for(const probe_findings& findings,
                                   std::string_view program) {
  for (const views::probed_step& seen : findings.steps) {
    if (std::find(seen.programs.begin(), seen.programs.end(), program) !=
        seen.programs.end()) {
      return &seen;
    }
  }
  return nullptr;
}

// Passing through a set drops repeated sizes and sorts them upwards; `nearest_team` needs that
// order for its tie rule.
std::vector<std::int32_t> teams_of(const probe_findings& findings) {
  std::set<std::int32_t> teams;
  for (const views::probed_step& seen : findings.steps) {
    teams.insert(seen.step.threads);
  }
  return {teams.begin(), teams.end()};
}

// A team size the probe did not time gives no error: the summary carries the size asked for, with
// its costs left at their defaults and no hand-outs.
team_cost_summary costs_on(const probe_findings& findings, std::int32_t threads) {
  team_cost_summary summary;
  summary.threads = threads;
  for (const auto& [team, start] : findings.team_starts) {
    summary.team_start = team == threads ? start : summary.team_start;
  }
  if (const views::team_costs* costs = views::costs_of_team(findings.teams, threads)) {
    summary.critical = cost_of(costs->critical_seconds);
    summary.atomic = cost_of(costs->atomic_seconds);
    for (const auto& [chunk, estimates] : costs->handout_seconds) {
      summary.handouts.emplace_back(chunk, cost_of(estimates));
    }
  }
  return summary;
}

namespace {

// The team of the probe's nearest in size to `threads`, the smaller on a tie.
std::int32_t nearest_team(const probe_findings& findings, std::int32_t threads) {
  // The sizes come in ascending order and only a strictly nearer one replaces the choice, so the
  // smaller wins a tie: for 5 threads, teams of 2 and 8 are both 3 away and 2 is kept. With
  // nothing probed the answer is 0.
  std::int32_t nearest = 0;
  for (const std::int32_t team : teams_of(findings)) {
    if (nearest == 0 || std::abs(team - threads) < std::abs(nearest - threads)) {
      nearest = team;
    }
  }
  return nearest;
}

// A `chunk` of 0 means that no chunks are handed out and leaves both hand-out costs unset.
// `threads` has to be a team size the probe timed for the construct costs to be found, which is
// why `what_if` passes the nearest one.
unit_costs costs_for(const probe_findings& findings, std::int32_t threads,
                     std::int32_t chunk, core::raise_kind raises, double serial_seconds,
                     std::int64_t total_work) {
  const team_cost_summary team = costs_on(findings, threads);
  unit_costs costs;
  // Spreads the serial time evenly over all the work: 2 s over 4,000,000,000 units is 0.5 ns each.
  // Without work the cost is 0 instead of a division by zero.
  costs.remainder_seconds =
      total_work > 0 ? serial_seconds / static_cast<double>(total_work) : 0.0;
  if (chunk > 0) {
    // A chunk not timed costs as the largest timed below it, else the smallest.
    const construct_cost* handout = nullptr;
    // Works only if the pairs come in ascending order of chunk, as the last match is the one kept.
    // With 1, 16 and 64 timed, a chunk of 32 takes the cost of 16; with 16 and 64 timed, a chunk
    // of 4 takes that of 16, the first seen.
    for (const auto& [timed, cost] : team.handouts) {
      if (timed <= chunk || handout == nullptr) {
        handout = &cost;
      }
    }
    costs.handout_seconds = handout == nullptr ? 0.0 : handout->median_seconds;
  }
  if (raises == core::raise_kind::critical) {
    costs.raise_seconds = team.critical.median_seconds;
  } else if (raises == core::raise_kind::atomic) {
    costs.raise_seconds = team.atomic.median_seconds;
  }
  costs.team_start_seconds = team.team_start.median_seconds;
  // Hold times are used only when the probe marked them as timed; otherwise the hold costs keep
  // their defaults.
  if (const views::team_costs* timed = views::costs_of_team(findings.teams, threads);
      timed != nullptr && timed->holds.timed) {
    if (raises == core::raise_kind::critical) {
      costs.raise_hold_seconds = timed->holds.critical_seconds;
    } else if (raises == core::raise_kind::atomic) {
      costs.raise_hold_seconds = timed->holds.atomic_seconds;
    }
    // As the hand-out's own cost: the largest chunk timed below, else the smallest.
    for (const auto& [timed_chunk, hold] : timed->holds.handout_seconds) {
      // Here a hold still at 0 stands for nothing chosen yet, the part the null pointer plays for
      // the hand-out cost above.
      if (chunk > 0 && (timed_chunk <= chunk || costs.handout_hold_seconds == 0.0)) {
        costs.handout_hold_seconds = hold;
      }
    }
  }
  return costs;
}

std::int64_t total_of(std::span<const std::int32_t> work) {
  // The 64-bit start value sets the type of the sum; a plain 0 would add up in `int` and could
  // overflow on large work.
  return std::accumulate(work.begin(), work.end(), std::int64_t{0});
}

}  // namespace

// Two sources meet here: the balances come from what the probe saw each thread do, while the
// prediction, hand-outs and raises come from the modelled loads. `step` indexes `findings.steps`
// unchecked, so it must be a valid position.
explanation explain(const probe_findings& findings, std::size_t step,
                    std::span<const std::int32_t> work, const core::step_variant& variant,
                    std::int64_t prime_count, double serial_seconds) {
  explanation explained;
  explained.step = step;
  explained.variant = variant;
  // The static split hands out no chunks, whatever its chunk field holds.
  const std::int32_t chunk =
      variant.schedule == core::schedule_kind::dynamic ? variant.chunk : 0;
  explained.costs = costs_for(findings, variant.threads, chunk, variant.raise,
                              serial_seconds, total_of(work));
  std::vector<thread_load> seen;
  for (const views::thread_view& part : findings.steps[explained.step].view.threads) {
    seen.push_back({part.work, part.handouts, part.raises});
  }
  explained.load_balance = load_balance(seen);
  std::vector<double> busy;
  for (const views::thread_view& part : findings.steps[explained.step].view.threads) {
    // A thread that got no candidates is left out, so its busy time does not weigh on the time
    // balance.
    if (part.candidates > 0) {
      busy.push_back(part.busy_seconds);
    }
  }
  explained.time_balance = time_balance(busy);
  const std::vector<thread_load> modelled =
      modelled_loads(work, chunk, variant.threads, prime_count, explained.costs);
  for (const thread_load& load : modelled) {
    explained.handouts += load.handouts;
    explained.raises += load.raises;
  }
  explained.predicted = predict(serial_seconds, modelled, explained.costs);
  explained.loads = modelled;
  // `slowest` is an index into the modelled loads, so with no loads there is nothing it could
  // point at.
  if (!modelled.empty()) {
    explained.slowest_handouts = modelled[explained.predicted.slowest].handouts;
    explained.slowest_raises = modelled[explained.predicted.slowest].raises;
  }
  return explained;
}

// Gives one case for each pair of chunk and team size, chunk by chunk. All cases assume atomic
// raises.
std::vector<what_if_case> what_if(const probe_findings& findings,
                                  std::span<const std::int32_t> work,
                                  std::int64_t prime_count, double serial_seconds) {
  const std::int64_t total_work = total_of(work);
  std::vector<what_if_case> cases;
  for (const std::int32_t chunk : what_if_chunks) {
    for (const std::int32_t threads : what_if_threads) {
      // The costs are those of the nearest probed team, but the work is shared among the `threads`
      // asked for: with teams of 2 and 8 probed, a case of 16 threads splits the work 16 ways at
      // the costs of 8.
      const unit_costs costs =
          costs_for(findings, nearest_team(findings, threads), chunk,
                    core::raise_kind::atomic, serial_seconds, total_work);
      const std::vector<thread_load> loads =
          modelled_loads(work, chunk, threads, prime_count, costs);
      cases.push_back({chunk, threads, predict(serial_seconds, loads, costs).speedup});
    }
  }
  return cases;
}

shown_prediction prediction_shown(const explanation& why) {
  // Without predictions by round there is only the single modelled speed-up, so neither an
  // interval nor a judgement of the measured one can go with it.
  if (why.round_speedups.empty()) {
    return {why.predicted.speedup, std::nullopt, std::nullopt};
  }
  // With 1 to 4 rounds the figure is still the one taken over the rounds, but its interval and
  // `measured_in_prediction` are held back; from 5 on all three are given.
  if (!rounds_decide(why.round_speedups.size())) {
    return {why.round_predicted.value, std::nullopt, std::nullopt};
  }
  return {why.round_predicted.value, why.round_predicted.range,
          why.measured_in_prediction};
}

}  // namespace tally::analysis
