// Each round is predicted from that round's costs, so a machine that changes state
// between rounds moves prediction and measurement together; the median over rounds
// then stands for the run as the measured speed-up does.
#include "analysis/round_prediction.hpp"

#include <algorithm>
#include <numeric>

#include "analysis/confidence.hpp"
#include "analysis/results.hpp"
#include "analysis/step_losses.hpp"
#include "statistics/summary.hpp"

namespace tally::analysis {

round_findings round_findings_of(const views::round_costs& timed,
                                 std::span<const core::step_variant> used) {
  round_findings round;
  round.threads = timed.threads;
  round.cpus = timed.cpus;
  round.transfer_seconds = timed.transfer_seconds;
  round.transfers = timed.transfers;
  const auto uses = [&](const auto& taken) {
    return std::any_of(used.begin(), used.end(), taken);
  };
  const auto median_of = [](const std::vector<double>* estimates) {
    return estimates == nullptr || estimates->empty() ? 0.0
                                                      : statistics::median(*estimates);
  };
  for (const views::team_costs& team : timed.teams) {
    // By name, as every list of the costs is.
    for (const core::raise_kind raise :
         {core::raise_kind::atomic, core::raise_kind::critical}) {
      if (uses([&](const core::step_variant& step) {
            return step.threads == team.threads && step.raise == raise;
          })) {
        round.raises.push_back(
            {team.threads, raise, median_of(views::raise_estimates(team, raise))});
      }
    }
    for (const auto& [chunk, estimates] : team.handout_seconds) {
      round.handouts.push_back({team.threads, chunk, median_of(&estimates)});
    }
  }
  return round;
}

unit_costs round_unit_costs(const round_findings& round,
                            const core::step_variant& variant, double serial_seconds,
                            std::int64_t total_work, double team_start_seconds) {
  unit_costs costs;
  costs.remainder_seconds =
      total_work > 0 ? serial_seconds / static_cast<double>(total_work) : 0.0;
  for (const round_raise_cost& raise : round.raises) {
    if (raise.threads == variant.threads && raise.raise == variant.raise) {
      costs.raise_seconds = raise.seconds;
    }
  }
  if (variant.schedule == core::schedule_kind::dynamic) {
    for (const round_handout_cost& handout : round.handouts) {
      if (handout.threads == variant.threads && handout.chunk == variant.chunk) {
        costs.handout_seconds = handout.seconds;
      }
    }
  }
  costs.team_start_seconds = team_start_seconds;
  return costs;
}

statistics::estimate predicted_over_rounds(std::span<const double> round_speedups,
                                           double serial_median,
                                           const statistics::interval& serial_ci,
                                           double bound) {
  statistics::estimate predicted = statistics::median_estimate(round_speedups);
  if (serial_median > 0.0) {
    predicted.range.low *= serial_ci.low / serial_median;
    predicted.range.high *= serial_ci.high / serial_median;
  }
  if (bound > 0.0 && predicted.value <= bound) {
    predicted.range.high = std::min(predicted.range.high, bound);
  }
  return predicted;
}

std::vector<double> round_speedups(std::span<const round_findings> rounds,
                                   std::span<const double> serial_seconds,
                                   std::span<const std::int32_t> work,
                                   const core::step_variant& variant,
                                   std::int64_t prime_count, double team_start_seconds,
                                   const unit_costs& full_probe) {
  const std::int64_t total_work =
      std::accumulate(work.begin(), work.end(), std::int64_t{0});
  const std::int32_t chunk =
      variant.schedule == core::schedule_kind::dynamic ? variant.chunk : 0;
  std::vector<double> speedups;
  const std::size_t count = std::min(rounds.size(), serial_seconds.size());
  for (std::size_t round = 0; round < count; ++round) {
    unit_costs costs = round_unit_costs(rounds[round], variant, serial_seconds[round],
                                        total_work, team_start_seconds);
    costs.raise_hold_seconds = full_probe.raise_hold_seconds;
    costs.handout_hold_seconds = full_probe.handout_hold_seconds;
    const std::vector<thread_load> loads =
        modelled_loads(work, chunk, variant.threads, prime_count, costs);
    speedups.push_back(predict(serial_seconds[round], loads, costs).speedup);
  }
  return speedups;
}

// Without rounds the cost stays at its defaults, neither judged nor resolved, which callers then
// treat as none.
cost_over_rounds over_rounds(std::span<const double> per_round) {
  cost_over_rounds cost;
  if (per_round.empty()) {
    return cost;
  }
  cost.seconds = statistics::median_estimate(per_round);
  cost.judged = per_round.size() >= fewest_rounds_to_judge;
  // With enough rounds, a median of 3 ns and an interval of [-1, 7] is not resolved; with too few,
  // the same median is, since only its sign counts.
  cost.resolved = cost.judged ? cost.seconds.range.low > 0.0 : cost.seconds.value > 0.0;
  const auto [least, most] = std::minmax_element(per_round.begin(), per_round.end());
  cost.least = *least;
  cost.most = *most;
  return cost;
}

namespace {

// The rounds by their transfers, ascending, and how many of the fastest are not
// disturbed.
struct transfers_by_size {
  std::vector<std::size_t> order;
  std::size_t kept = 0;
};

// The widest step up between neighbours in order of size: the place of the first
// above it, and the step's ratio (0 and 0 below two rounds).
struct widest_step {
  std::size_t at = 0;
  double ratio = 0.0;
};

// `widest` taken on to the step up to `place` of `sorted`, from the one below it.
void widen(widest_step& widest, std::span<const double> transfer_seconds,
           const transfers_by_size& sorted, std::size_t place) {
  const double lower = transfer_seconds[sorted.order[place - 1]];
  const double step = lower > 0.0 ? transfer_seconds[sorted.order[place]] / lower : 0.0;
  if (step > widest.ratio) {
    widest = {place, step};
  }
}

// The one place a round is found disturbed: from the fastest up, the first transfer
// beyond the ceiling, or beyond `disturbed_factor` times the slowest group of those
// below it, and every slower one with it.
transfers_by_size sorted_transfers(std::span<const double> transfer_seconds) {
  transfers_by_size sorted;
  sorted.order.resize(transfer_seconds.size());
  std::iota(sorted.order.begin(), sorted.order.end(), std::size_t{0});
  std::stable_sort(sorted.order.begin(), sorted.order.end(),
                   [&](std::size_t one, std::size_t other) {
                     return transfer_seconds[one] < transfer_seconds[other];
                   });
  const std::size_t count = sorted.order.size();
  const auto at = [&](std::size_t place) {
    return transfer_seconds[sorted.order[place]];
  };
  sorted.kept = count;
  widest_step widest;
  for (std::size_t place = 0; place < count; ++place) {
    // The slowest group below: the rounds above the widest step so far when it parts
    // two groups, else all of them. Sorted, its median is its middle.
    const std::size_t from = widest.ratio >= group_ratio ? widest.at : 0;
    const std::size_t held = place - from;
    const double typical = held == 0 ? 0.0
                           : held % 2 == 1
                               ? at(from + held / 2)
                               : (at(from + held / 2 - 1) + at(from + held / 2)) / 2.0;
    // Fewer than half the rounds below say too little of the machine's states.
    const bool judged = 2 * place >= count && typical > 0.0;
    if (at(place) > slowest_transfer_seconds ||
        (judged && at(place) > disturbed_factor * typical)) {
      sorted.kept = place;
      break;
    }
    if (place > 0) {
      widen(widest, transfer_seconds, sorted, place);
    }
  }
  // A disturbance is the exception: what half the rounds show is how the machine ran.
  if (2 * (count - sorted.kept) >= count) {
    sorted.kept = count;
  }
  return sorted;
}

}  // namespace

std::optional<transfer_groups> group_transfers(std::span<const double> transfer_seconds) {
  const transfers_by_size sorted = sorted_transfers(transfer_seconds);
  if (sorted.kept < 2) {
    return std::nullopt;
  }
  // The widest step up between neighbours in order of size splits the groups.
  widest_step widest;
  for (std::size_t place = 1; place < sorted.kept; ++place) {
    widen(widest, transfer_seconds, sorted, place);
  }
  if (widest.ratio < group_ratio) {
    return std::nullopt;
  }
  const auto begin = sorted.order.begin();
  transfer_groups groups;
  groups.near.assign(begin, begin + static_cast<std::ptrdiff_t>(widest.at));
  groups.far.assign(begin + static_cast<std::ptrdiff_t>(widest.at),
                    begin + static_cast<std::ptrdiff_t>(sorted.kept));
  std::sort(groups.near.begin(), groups.near.end());
  std::sort(groups.far.begin(), groups.far.end());
  return groups;
}

std::vector<std::size_t> disturbed_transfers(std::span<const double> transfer_seconds) {
  const transfers_by_size sorted = sorted_transfers(transfer_seconds);
  std::vector<std::size_t> disturbed(
      sorted.order.begin() + static_cast<std::ptrdiff_t>(sorted.kept),
      sorted.order.end());
  std::sort(disturbed.begin(), disturbed.end());
  return disturbed;
}

void summarise_round_costs(comparison& done) {
  done.raise_costs.clear();
  done.handout_costs.clear();
  done.round_costs_judged = rounds_decide(done.round_costs.size());
  if (done.round_costs.empty()) {
    return;
  }
  // Every round holds the same raises and chunks: the reader checks them against
  // the full probe's steps.
  const round_findings& first = done.round_costs.front();
  for (std::size_t at = 0; at < first.raises.size(); ++at) {
    std::vector<double> per_round;
    for (const round_findings& round : done.round_costs) {
      per_round.push_back(round.raises[at].seconds);
    }
    done.raise_costs.push_back(
        {first.raises[at].threads, first.raises[at].raise, over_rounds(per_round)});
  }
  for (std::size_t at = 0; at < first.handouts.size(); ++at) {
    std::vector<double> per_round;
    for (const round_findings& round : done.round_costs) {
      per_round.push_back(round.handouts[at].seconds);
    }
    done.handout_costs.push_back(
        {first.handouts[at].threads, first.handouts[at].chunk, over_rounds(per_round)});
  }
  std::vector<double> transfers;
  for (const round_findings& round : done.round_costs) {
    if (round.transfers > 0) {
      transfers.push_back(round.transfer_seconds);
    }
  }
  done.transfer = over_rounds(transfers);
  done.transfer_groups_seen = transfers.size() == done.round_costs.size()
                                  ? group_transfers(transfers)
                                  : std::nullopt;
}

std::string team_of_cost(const comparison& done, std::int32_t threads) {
  const auto other_team = [threads](const auto& over) { return over.threads != threads; };
  // Both lists must agree on the team; when both are empty there is nothing to tell apart, and the
  // text is empty too.
  const bool one_team =
      std::none_of(done.raise_costs.begin(), done.raise_costs.end(), other_team) &&
      std::none_of(done.handout_costs.begin(), done.handout_costs.end(), other_team);
  return one_team
             ? std::string()
             : " on " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

std::optional<group_transfers_seen> transfers_by_group(const comparison& done) {
  if (!done.transfer_groups_seen) {
    return std::nullopt;
  }
  const auto of_rounds = [&done](const std::vector<std::size_t>& rounds) {
    std::vector<double> seconds;
    for (const std::size_t round : rounds) {
      if (round < done.round_costs.size()) {
        seconds.push_back(done.round_costs[round].transfer_seconds);
      }
    }
    return seconds;
  };
  const std::vector<double> near = of_rounds(done.transfer_groups_seen->near);
  const std::vector<double> far = of_rounds(done.transfer_groups_seen->far);
  group_transfers_seen seen;
  seen.near_median = near.empty() ? 0.0 : statistics::median(near);
  if (!far.empty()) {
    seen.far_least = *std::min_element(far.begin(), far.end());
    seen.far_most = *std::max_element(far.begin(), far.end());
    seen.far_rounds = far.size();
  }
  return seen;
}

std::vector<std::size_t> rounds_in_state(std::span<const std::int32_t> states,
                                         std::int32_t state) {
  std::vector<std::size_t> rounds;
  for (std::size_t round = 0; round < states.size(); ++round) {
    if (states[round] == state) {
      rounds.push_back(round);
    }
  }
  return rounds;
}

std::int32_t state_count(std::span<const std::int32_t> states) {
  // States are numbered from 0, and gaps count: {0, 2, 0} gives 3 though no round is in state 1.
  return states.empty() ? 0 : *std::max_element(states.begin(), states.end()) + 1;
}

std::vector<round_findings> resolved_round_costs(const comparison& done,
                                                 std::span<const std::int32_t> states) {
  std::vector<round_findings> rounds = done.round_costs;
  // Without a state a round, the run is one state.
  const std::vector<std::int32_t> one_state(rounds.size(), 0);
  const std::span<const std::int32_t> of_rounds =
      states.size() == rounds.size() ? states : std::span<const std::int32_t>(one_state);
  // Each cost judged over `judged` and set to none at `held` when it cannot be told
  // from none there, at the same place in each round: the reader gives every round
  // the same raises and chunks.
  const auto settle_over = [&](const std::vector<std::size_t>& judged,
                               const std::vector<std::size_t>& held) {
    if (held.empty()) {
      return;
    }
    const auto settle = [&](auto seconds_of) {
      std::vector<double> per_round;
      for (const std::size_t round : judged) {
        per_round.push_back(seconds_of(done.round_costs[round]));
      }
      // A cost told below none stays: a hand-out's, the raises are net of.
      if (const cost_over_rounds over = over_rounds(per_round);
          !over.resolved && !told_below_none(over)) {
        for (const std::size_t round : held) {
          seconds_of(rounds[round]) = 0.0;
        }
      }
    };
    const round_findings& first = rounds[held.front()];
    for (std::size_t at = 0; at < first.raises.size(); ++at) {
      settle([at](auto& round) -> auto& { return round.raises[at].seconds; });
    }
    for (std::size_t at = 0; at < first.handouts.size(); ++at) {
      settle([at](auto& round) -> auto& { return round.handouts[at].seconds; });
    }
  };
  const std::int32_t count = state_count(of_rounds);
  for (std::int32_t state = 0; state < count; ++state) {
    const std::vector<std::size_t> held = rounds_in_state(of_rounds, state);
    settle_over(held, held);
  }
  // A disturbed round is of no state: its costs are judged over the run, in whose
  // pooled figures alone it counts.
  std::vector<std::size_t> every(rounds.size());
  std::iota(every.begin(), every.end(), std::size_t{0});
  settle_over(every, rounds_in_state(of_rounds, disturbed_round));
  return rounds;
}

namespace {

// The queue's price of one raise of `why`'s step: behind every other thread of the
// team, each entry holding the lock or line for the hold timed with the whole team
// queueing on it, or for the cache line's transfer where that is longer: the queue
// was timed in a tight loop, where a thread may take the line again from its own
// cache, which a step's entries, each after a test, seldom can. 0 where no hold was
// timed or the team raises through nothing shared.
double queue_price(const comparison& done, const explanation& why) {
  if (why.variant.threads <= 1 || why.variant.raise == core::raise_kind::plain ||
      why.costs.raise_hold_seconds <= 0.0) {
    return 0.0;
  }
  const double transfer = done.transfer.resolved ? done.transfer.seconds.value : 0.0;
  return why.variant.threads * std::max(why.costs.raise_hold_seconds, transfer);
}

// The seconds by which the slowest thread's raises at the slice's cost each pass the
// same raises at the queue's price: 0 where the queue's is the higher, as where the
// team's entries rarely meet, or where there is none. Where the slice's is higher, its
// entries paid for more than a queue of the whole team: something neither the hold
// nor the transfer times (a waiter put to sleep and woken, the lock's holder
// descheduled), which the whole run may pay throughout or only in places.
double priced_apart_seconds(const comparison& done, const program_result& result) {
  const explanation& why = *result.why;
  const double queued_each = queue_price(done, why);
  if (queued_each <= 0.0) {
    return 0.0;
  }
  for (const step_loss& loss : losses_of(done, result)) {
    if (loss.what == step_loss::kind::raises) {
      return static_cast<double>(loss.count) *
             std::max(0.0, loss.each_seconds - queued_each);
    }
  }
  return 0.0;
}

}  // namespace

void open_predictions(comparison& done) {
  for (program_result& result : done.results) {
    if (!result.why || result.why->round_speedups.empty()) {
      continue;
    }
    explanation& why = *result.why;
    double open = 0.0;
    for (const step_loss& loss : losses_of(done, result)) {
      if (loss.over_rounds && loss.over_rounds->judged && !loss.over_rounds->resolved) {
        open += static_cast<double>(loss.count) *
                std::max(0.0, loss.over_rounds->seconds.range.high);
      }
    }
    const double step = why.predicted.seconds;
    if (step <= 0.0) {
      continue;
    }
    statistics::estimate& shown = why.round_predicted;
    if (open >= open_share * step) {
      why.open_seconds = open;
      shown.range.low *= step / (step + open);
    }
    const double apart = priced_apart_seconds(done, result);
    if (apart >= open_share * step) {
      why.open_seconds += apart;
      // The queue's end from the full probe's costs, as the rounds time no holds.
      unit_costs queued_costs = why.costs;
      queued_costs.raise_seconds = queue_price(done, why);
      // The queue's price was timed apart from the hand-outs: nothing of it to net.
      queued_costs.handout_seconds = std::max(0.0, queued_costs.handout_seconds);
      why.queue_priced = predict(why.predicted.speedup * step, why.loads, queued_costs);
      const double queued = why.queue_priced.speedup;
      shown.value = 2.0 / (1.0 / shown.value + 1.0 / queued);
      shown.range.low = std::min(shown.range.low, queued);
      shown.range.high = std::max(shown.range.high, queued);
      if (result.bound > 0.0 && shown.value <= result.bound) {
        shown.range.high = std::min(shown.range.high, result.bound);
      }
    }
    if (why.open_seconds > 0.0) {
      why.measured_in_prediction =
          result.speedup >= shown.range.low && result.speedup <= shown.range.high;
    }
  }
}

// Busy times of 4, 2, 3 and 3 s have a mean of 3 and a maximum of 4, a balance of 0.75; equal
// times give 1.
double time_balance(std::span<const double> busy_seconds) {
  if (busy_seconds.empty()) {
    return 1.0;
  }
  const double most = *std::max_element(busy_seconds.begin(), busy_seconds.end());
  // This also keeps the division below from being by 0 when no thread was busy.
  if (most <= 0.0) {
    return 1.0;
  }
  const double total = std::accumulate(busy_seconds.begin(), busy_seconds.end(), 0.0);
  return total / static_cast<double>(busy_seconds.size()) / most;
}

}  // namespace tally::analysis
