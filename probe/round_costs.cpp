// The costs are differences of the very loops the programs run, on a slice small
// enough to time after every round: a cost measured once, after all the rounds, misses
// whenever the machine changed in between, and on a virtual machine the time a cache
// line takes between two cores can change by a factor of four within a minute.
#include "probe/round_costs.hpp"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/candidates.hpp"
#include "statistics/summary.hpp"

namespace tally::probe {
namespace {

using clock = std::chrono::steady_clock;

double seconds_since(clock::time_point start) {
  return std::chrono::duration<double>(clock::now() - start).count();
}

constexpr std::int32_t region_repetitions = 64;

// The median of empty regions of the standing team of `threads`, and the team they got.
double region_seconds(std::int32_t threads, std::int32_t& team) {
  omp_set_num_threads(threads);
  std::vector<double> seconds;
  for (std::int32_t repetition = 0; repetition <= region_repetitions; ++repetition) {
    std::int32_t seen = 0;
    const clock::time_point start = clock::now();
#pragma omp parallel default(none) shared(seen)
    {
#pragma omp master
      seen = omp_get_num_threads();
    }
    const double taken = seconds_since(start);
    // The first pays for any thread the team lacked: not what a standing team costs.
    if (repetition > 0) {
      seconds.push_back(taken);
    }
    team = seen;
  }
  return statistics::median(seconds);
}

// Each repetition's `with` less `without`, over `events` per thread; none without
// events.
std::vector<double> cost_estimates(const std::vector<double>& with,
                                   const std::vector<double>& without, double events) {
  std::vector<double> estimates;
  if (events <= 0.0) {
    return estimates;
  }
  for (std::size_t at = 0; at < with.size() && at < without.size(); ++at) {
    estimates.push_back((with[at] - without[at]) / events);
  }
  return estimates;
}

// Longest the transfers are timed: on one CPU every round trip waits for a time slice.
constexpr double transfer_time_limit = 0.005;
constexpr std::int32_t trips_per_batch = 64;

}  // namespace

void own_count(std::int32_t range_start, std::int32_t range_end, std::int32_t threads,
               std::int32_t& prime_count) {
  omp_set_num_threads(threads);
  std::int32_t candidate = 0;
  std::int32_t counted = 0;
#pragma omp parallel for default(none) shared(range_start, range_end) \
    private(candidate) schedule(static) reduction(+ : counted)
  for (candidate = range_start; candidate <= range_end; candidate += 2) {
    if (is_prime(candidate) == 1) {
      counted += 1;
    }
  }
  prime_count = counted;
}

std::int32_t middle_slice_start(std::int32_t range_start, std::int32_t range_end,
                                std::int32_t candidates) {
  return odd_adjusted(range_start / 2 + range_end / 2) - candidates;
}

views::team_costs time_team_costs(std::int32_t threads,
                                  std::span<const step_variant> dynamic_steps,
                                  std::int32_t slice_start, std::int32_t slice_candidates,
                                  std::int32_t repetitions, const step_runner& run) {
  views::team_costs costs;
  costs.threads = threads;
  costs.slice_start = slice_start;
  costs.slice_candidates = slice_candidates;
  const std::int32_t slice_end = slice_start + 2 * (slice_candidates - 1);
  serial_count(slice_start, slice_end, costs.slice_primes);
  costs.region_seconds = region_seconds(threads, costs.team);

  // The split counting on its own (a raise of `plain` here), its two raises, then the
  // dynamic steps.
  std::vector<step_variant> timed = {
      {schedule_kind::static_blocks, 0, raise_kind::plain, threads},
      {schedule_kind::static_blocks, 0, raise_kind::critical, threads},
      {schedule_kind::static_blocks, 0, raise_kind::atomic, threads}};
  timed.insert(timed.end(), dynamic_steps.begin(), dynamic_steps.end());
  std::vector<std::vector<double>> seconds(timed.size());
  const auto time_one = [&](std::size_t at) {
    std::int32_t prime_count = 0;
    const clock::time_point called = clock::now();
    if (timed[at].raise == raise_kind::plain) {
      own_count(slice_start, slice_end, threads, prime_count);
    } else {
      run(timed[at], slice_start, slice_end, prime_count);
    }
    return seconds_since(called);
  };
  // Once untimed, so that no step pays the team's start or a cold cache.
  for (std::size_t at = 0; at < timed.size(); ++at) {
    static_cast<void>(time_one(at));
  }
  for (std::int32_t repetition = 0; repetition < repetitions; ++repetition) {
    for (std::size_t turn = 0; turn < timed.size(); ++turn) {
      // Forward, then back: a machine slowing steadily costs every step alike.
      const std::size_t at = repetition % 2 == 0 ? turn : timed.size() - 1 - turn;
      seconds[at].push_back(time_one(at));
    }
  }
  const double team = threads;
  const double raises_per_thread = costs.slice_primes / team;
  costs.critical_seconds = cost_estimates(seconds[1], seconds[0], raises_per_thread);
  costs.atomic_seconds = cost_estimates(seconds[2], seconds[0], raises_per_thread);
  for (std::size_t at = 3; at < timed.size(); ++at) {
    const step_variant& step = timed[at];
    const bool costed =
        std::any_of(costs.handout_seconds.begin(), costs.handout_seconds.end(),
                    [&](const auto& handout) { return handout.first == step.chunk; });
    if (costed) {
      continue;
    }
    const double handouts_per_thread =
        static_cast<double>((slice_candidates + step.chunk - 1) / step.chunk) / team;
    const std::size_t twin = step.raise == raise_kind::critical ? 1 : 2;
    costs.handout_seconds.emplace_back(
        step.chunk, cost_estimates(seconds[at], seconds[twin], handouts_per_thread));
  }
  std::sort(costs.handout_seconds.begin(), costs.handout_seconds.end(),
            [](const auto& one, const auto& other) { return one.first < other.first; });
  return costs;
}

void add_costs(views::team_costs& costs, const views::team_costs& more) {
  const auto append = [](std::vector<double>& to, const std::vector<double>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(costs.critical_seconds, more.critical_seconds);
  append(costs.atomic_seconds, more.atomic_seconds);
  for (std::size_t at = 0; at < costs.handout_seconds.size(); ++at) {
    append(costs.handout_seconds[at].second, more.handout_seconds[at].second);
  }
  costs.team = std::min(costs.team, more.team);
}

transfer_timing time_transfers(std::int32_t threads) {
  struct alignas(64) line {
    std::atomic<std::int32_t> turn{0};
  };
  line shared;
  std::atomic<bool> stop{false};
  std::vector<double> batches;
  std::int32_t trips = 0;
  transfer_timing timing;
  timing.cpus.assign(static_cast<std::size_t>(threads), -1);
  std::vector<std::int32_t>& cpus = timing.cpus;
  std::int32_t team = 0;
  omp_set_num_threads(threads);
#pragma omp parallel default(none) shared(shared, stop, batches, trips, team, cpus)
  {
    const int me = omp_get_thread_num();
    if (static_cast<std::size_t>(me) < cpus.size()) {
      cpus[static_cast<std::size_t>(me)] = sched_getcpu();
    }
#pragma omp single
    team = omp_get_num_threads();
    // The single's barrier: every thread knows the team before any starts.
    if (team >= 2 && me == 0) {
      const clock::time_point start = clock::now();
      while (seconds_since(start) < transfer_time_limit) {
        const clock::time_point batch = clock::now();
        for (std::int32_t trip = 0; trip < trips_per_batch; ++trip) {
          shared.turn.store(1, std::memory_order_release);
          while (shared.turn.load(std::memory_order_acquire) != 0) {
          }
        }
        batches.push_back(seconds_since(batch) / (2.0 * trips_per_batch));
        trips += trips_per_batch;
      }
      stop.store(true, std::memory_order_release);
    } else if (team >= 2 && me == 1) {
      while (true) {
        std::int32_t turn = shared.turn.load(std::memory_order_acquire);
        while (turn != 1 && !stop.load(std::memory_order_acquire)) {
          turn = shared.turn.load(std::memory_order_acquire);
        }
        if (turn != 1) {
          break;
        }
        shared.turn.store(0, std::memory_order_release);
      }
    }
  }
  timing.team = team;
  timing.transfers = 2 * trips;
  timing.seconds = batches.empty() ? 0.0 : statistics::median(batches);
  return timing;
}

}  // namespace tally::probe
