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
#include <limits>

#include "core/candidates.hpp"
#include "core/thread_shares.hpp"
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

// The slowest thread's work and hand-outs when `threads` threads share `work` in
// chunks of `chunk`, 0 for the static split.
core::thread_share slowest_of(std::span<const std::int32_t> work, std::int32_t chunk,
                              std::int32_t threads) {
  const std::vector<core::thread_share> shares =
      core::thread_shares(work, chunk, threads);
  return *std::max_element(
      shares.begin(), shares.end(),
      [](const core::thread_share& one, const core::thread_share& other) {
        return one.work < other.work;
      });
}

// The median of `timings` calls of `call`, after one untimed.
constexpr std::int32_t queue_timings = 3;

template <typename call_type>
double median_seconds(const call_type& call, std::int32_t timings) {
  std::vector<double> seconds;
  for (std::int32_t timing = 0; timing <= timings; ++timing) {
    const clock::time_point called = clock::now();
    call();
    if (timing > 0) {
      seconds.push_back(seconds_since(called));
    }
  }
  return statistics::median(seconds);
}

// The least of `timings` calls of `call`: a step of no work takes microseconds, so
// that a time slice any of its threads lost to other work is the most of any timing it
// falls in (on 15 threads under a load average of 8, the median of five parted from
// its twin's by up to 4 ms). Other work can only add to a timing.
constexpr std::int32_t bare_timings = 9;

template <typename call_type>
double least_seconds(const call_type& call, std::int32_t timings) {
  double least = 0.0;
  for (std::int32_t timing = 0; timing < timings; ++timing) {
    const clock::time_point called = clock::now();
    call();
    const double taken = seconds_since(called);
    least = timing == 0 ? taken : std::min(least, taken);
  }
  return least;
}

// Longest the transfers are timed: on one CPU every round trip waits for a time slice.
constexpr double transfer_time_limit = 0.005;
constexpr std::int32_t trips_per_batch = 64;

}  // namespace

std::vector<double> bare_entry_estimates(std::span<const double> bare,
                                         std::span<const double> bare_twin,
                                         std::int64_t candidates, std::int32_t chunk,
                                         std::int32_t threads) {
  const std::int64_t entries = (candidates + chunk - 1) / chunk + std::max(1, threads);
  std::vector<double> estimates;
  for (std::size_t at = 0; at < bare.size() && at < bare_twin.size(); ++at) {
    estimates.push_back((bare[at] - bare_twin[at]) / static_cast<double>(entries));
  }
  return estimates;
}

std::int32_t bare_candidates(std::int32_t slice_start, std::int32_t slice_candidates,
                             std::int32_t chunk, std::int32_t threads) {
  const std::int64_t wanted = std::int64_t{std::max(1, chunk)} * std::max(1, threads) *
                              fewest_differenced_handouts;
  const std::int64_t room =
      (std::int64_t{std::numeric_limits<std::int32_t>::max()} - 2 - slice_start) / 2 + 1;
  return static_cast<std::int32_t>(
      std::max<std::int64_t>(slice_candidates, std::min(wanted, room)));
}

std::vector<double> handout_estimates(const handout_timings& steps, double region_seconds,
                                      std::span<const std::int32_t> work,
                                      std::int32_t chunk, std::int32_t threads) {
  std::vector<double> estimates;
  const std::int32_t size = std::max(1, chunk);
  const core::thread_share split = slowest_of(work, 0, threads);
  const core::thread_share handed = slowest_of(work, size, threads);
  if (split.work <= 0 || handed.handouts <= 0) {
    return estimates;
  }
  if (handed.handouts < fewest_differenced_handouts) {
    const std::int64_t candidates = steps.bare_candidates > 0
                                        ? steps.bare_candidates
                                        : static_cast<std::int64_t>(work.size());
    return bare_entry_estimates(steps.bare, steps.bare_twin, candidates, size, threads);
  }
  const std::size_t count =
      std::min({steps.dynamic.size(), steps.twin.size(), steps.own.size()});
  for (std::size_t at = 0; at < count; ++at) {
    const double remainder_seconds =
        std::max(0.0, steps.own[at] - region_seconds) / static_cast<double>(split.work);
    const double unlike_work =
        static_cast<double>(handed.work - split.work) * remainder_seconds;
    estimates.push_back((steps.dynamic[at] - steps.twin[at] - unlike_work) /
                        static_cast<double>(handed.handouts));
  }
  return estimates;
}

void own_count(std::int32_t range_start, std::int32_t range_end, std::int32_t threads,
               std::int32_t& prime_count) {
  omp_set_num_threads(threads);
  std::int32_t candidate = 0;
  std::int32_t counted = 0;
#pragma omp parallel for default(none) shared(range_start, range_end) \
    private(candidate) schedule(static) reduction(+ : counted)
  for (candidate = range_start; candidate <= range_end; candidate += 2) {
    if (core::is_prime(candidate) == 1) {
      counted += 1;
    }
  }
  prime_count = counted;
}

std::int32_t middle_slice_start(std::int32_t range_start, std::int32_t range_end,
                                std::int32_t candidates) {
  return core::odd_adjusted(range_start / 2 + range_end / 2) - candidates;
}

views::queue_holds time_raise_holds(std::int32_t threads, std::int32_t start,
                                    std::int32_t candidates, const step_runner& run) {
  const std::int32_t end = start + 2 * (candidates - 1);
  const auto seconds_of = [&](core::raise_kind raise, timed_test test) {
    return median_seconds(
        [&] {
          std::int32_t prime_count = 0;
          run({core::schedule_kind::static_blocks, 0, raise, threads}, test, start, end,
              prime_count);
        },
        queue_timings);
  };
  const auto per_entry = [&](core::raise_kind raise) {
    return std::max(0.0, seconds_of(raise, timed_test::every_prime) -
                             seconds_of(raise, timed_test::no_prime)) /
           static_cast<double>(std::max(1, candidates));
  };
  views::queue_holds holds;
  holds.timed = true;
  holds.critical_seconds = per_entry(core::raise_kind::critical);
  holds.atomic_seconds = per_entry(core::raise_kind::atomic);
  return holds;
}

views::team_costs time_team_costs(std::int32_t threads,
                                  std::span<const core::step_variant> dynamic_steps,
                                  std::int32_t slice_start, std::int32_t slice_candidates,
                                  std::int32_t repetitions, bool holds,
                                  const step_runner& run) {
  views::team_costs costs;
  costs.threads = threads;
  costs.slice_start = slice_start;
  costs.slice_candidates = slice_candidates;
  const std::int32_t slice_end = slice_start + 2 * (slice_candidates - 1);
  std::vector<std::int32_t> slice_work;
  slice_work.reserve(static_cast<std::size_t>(slice_candidates));
  for (std::int32_t candidate = slice_start; candidate <= slice_end; candidate += 2) {
    slice_work.push_back(core::remainders_taken(candidate));
  }
  core::serial_count(slice_start, slice_end, costs.slice_primes);
  costs.region_seconds = region_seconds(threads, costs.team);

  // The split counting on its own (a raise of `plain` here), its two raises, then the
  // dynamic steps.
  std::vector<core::step_variant> timed = {
      {core::schedule_kind::static_blocks, 0, core::raise_kind::plain, threads},
      {core::schedule_kind::static_blocks, 0, core::raise_kind::critical, threads},
      {core::schedule_kind::static_blocks, 0, core::raise_kind::atomic, threads}};
  timed.insert(timed.end(), dynamic_steps.begin(), dynamic_steps.end());
  std::vector<std::vector<double>> seconds(timed.size());
  // Each dynamic step and its static twin with the test of no work, each the least of
  // a few: what the chunks' hand-outs alone cost.
  std::vector<std::vector<double>> bare(timed.size());
  std::vector<std::vector<double>> bare_twin(timed.size());
  // Timed least of several only where the hand-out's cost is taken from them; for
  // the holds alone, whose median over the repetitions is taken, once.
  std::vector<std::int32_t> bare_count(timed.size(), slice_candidates);
  std::vector<std::int32_t> bare_times(timed.size(), 0);
  for (std::size_t at = 3; at < timed.size(); ++at) {
    bare_count[at] =
        bare_candidates(slice_start, slice_candidates, timed[at].chunk, threads);
    const bool costed_bare =
        slowest_of(slice_work, std::max(1, timed[at].chunk), threads).handouts <
        fewest_differenced_handouts;
    bare_times[at] = costed_bare ? bare_timings : holds ? 1 : 0;
  }
  const auto time_one = [&](std::size_t at) {
    std::int32_t prime_count = 0;
    const clock::time_point called = clock::now();
    if (timed[at].raise == core::raise_kind::plain) {
      own_count(slice_start, slice_end, threads, prime_count);
    } else {
      run(timed[at], timed_test::programs, slice_start, slice_end, prime_count);
    }
    return seconds_since(called);
  };
  const auto time_bare = [&](const core::step_variant& step, std::size_t at) {
    const std::int32_t end = slice_start + 2 * (bare_count[at] - 1);
    return least_seconds(
        [&] {
          std::int32_t prime_count = 0;
          run(step, timed_test::no_prime, slice_start, end, prime_count);
        },
        bare_times[at]);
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
      if (bare_times[at] > 0) {
        bare[at].push_back(time_bare(timed[at], at));
        bare_twin[at].push_back(time_bare(
            {core::schedule_kind::static_blocks, 0, timed[at].raise, threads}, at));
      }
    }
  }
  const double team = threads;
  const double raises_per_thread = costs.slice_primes / team;
  costs.critical_seconds = cost_estimates(seconds[1], seconds[0], raises_per_thread);
  costs.atomic_seconds = cost_estimates(seconds[2], seconds[0], raises_per_thread);
  if (holds) {
    costs.holds = time_raise_holds(threads, slice_start, slice_candidates, run);
  }
  for (std::size_t at = 3; at < timed.size(); ++at) {
    const core::step_variant& step = timed[at];
    const bool costed =
        std::any_of(costs.handout_seconds.begin(), costs.handout_seconds.end(),
                    [&](const auto& handout) { return handout.first == step.chunk; });
    if (costed) {
      continue;
    }
    const std::size_t twin = step.raise == core::raise_kind::critical ? 1 : 2;
    costs.handout_seconds.emplace_back(
        step.chunk,
        handout_estimates({seconds[at], seconds[twin], seconds[0], bare[at],
                           bare_twin[at], bare_count[at]},
                          costs.region_seconds, slice_work, step.chunk, threads));
    if (holds) {
      const std::vector<double> held = bare_entry_estimates(
          bare[at], bare_twin[at], bare_count[at], step.chunk, threads);
      costs.holds.handout_seconds.emplace_back(
          step.chunk, held.empty() ? 0.0 : std::max(0.0, statistics::median(held)));
    }
  }
  const auto by_chunk = [](const auto& one, const auto& other) {
    return one.first < other.first;
  };
  std::sort(costs.handout_seconds.begin(), costs.handout_seconds.end(), by_chunk);
  std::sort(costs.holds.handout_seconds.begin(), costs.holds.handout_seconds.end(),
            by_chunk);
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
