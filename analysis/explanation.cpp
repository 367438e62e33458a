// Predictions share the work out by a model of the schedule, for the five as for the
// what-if cases, so that both are reckoned alike; the probe's view of each step is
// shown beside them, and its load balance is what the threads really did.
#include "analysis/explanation.hpp"

#include <numeric>

#include "analysis/round_prediction.hpp"

namespace tally::compare {
namespace {

unit_costs costs_for(const probe_findings& findings, std::int32_t chunk,
                     raise_kind raises, double serial_seconds, std::int64_t total_work) {
  unit_costs costs;
  costs.remainder_seconds =
      total_work > 0 ? serial_seconds / static_cast<double>(total_work) : 0.0;
  if (chunk > 0) {
    const construct_cost* handout = handout_for(findings, chunk);
    costs.handout_seconds = handout == nullptr ? 0.0 : handout->median_seconds;
  }
  if (raises == raise_kind::critical) {
    costs.raise_seconds = findings.critical.median_seconds;
  } else if (raises == raise_kind::atomic) {
    costs.raise_seconds = findings.atomic.median_seconds;
  }
  costs.team_start_seconds = findings.team_start.median_seconds;
  return costs;
}

std::int64_t total_of(std::span<const std::int32_t> work) {
  return std::accumulate(work.begin(), work.end(), std::int64_t{0});
}

}  // namespace

explanation explain(const probe_findings& findings, std::size_t step,
                    std::span<const std::int32_t> work, const step_variant& variant,
                    std::int64_t prime_count, double serial_seconds) {
  explanation explained;
  explained.step = step;
  explained.variant = variant;
  // The static split hands out no chunks, whatever its chunk field holds.
  const std::int32_t chunk =
      variant.schedule == schedule_kind::dynamic ? variant.chunk : 0;
  explained.costs =
      costs_for(findings, chunk, variant.raise, serial_seconds, total_of(work));
  std::vector<thread_load> seen;
  for (const thread_part& part : findings.steps[explained.step].threads) {
    seen.push_back({part.work, part.handouts, part.raises});
  }
  explained.load_balance = load_balance(seen);
  std::vector<double> busy;
  for (const thread_part& part : findings.steps[explained.step].threads) {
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
  if (!modelled.empty()) {
    explained.slowest_handouts = modelled[explained.predicted.slowest].handouts;
    explained.slowest_raises = modelled[explained.predicted.slowest].raises;
  }
  return explained;
}

std::vector<what_if_case> what_if(const probe_findings& findings,
                                  std::span<const std::int32_t> work,
                                  std::int64_t prime_count, double serial_seconds) {
  const std::int64_t total_work = total_of(work);
  std::vector<what_if_case> cases;
  for (const std::int32_t chunk : what_if_chunks) {
    const unit_costs costs =
        costs_for(findings, chunk, raise_kind::atomic, serial_seconds, total_work);
    for (const std::int32_t threads : what_if_threads) {
      const std::vector<thread_load> loads =
          modelled_loads(work, chunk, threads, prime_count, costs);
      cases.push_back({chunk, threads, predict(serial_seconds, loads, costs).speedup});
    }
  }
  return cases;
}

}  // namespace tally::compare
