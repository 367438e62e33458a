// The costs are differences of the very loops the programs run, on a slice small
// enough to time after every round: a cost measured once, after all the rounds, misses
// whenever the machine changed in between, and on a virtual machine the time a cache
// line takes between two cores can change by a factor of four within a minute.
#include "probe/round_costs.hpp"

#include <omp.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <utility>

#include "core/candidates.hpp"
#include "parallel/count_steps.hpp"
#include "probe/instrumented_steps.hpp"
#include "statistics/summary.hpp"

namespace tally::probe {
namespace {

using clock = std::chrono::steady_clock;

double seconds_since(clock::time_point start) {
  return std::chrono::duration<double>(clock::now() - start).count();
}

// The steps timed on the slice, as the header lists them: the split counting on its
// own, its two raises whether or not a program uses both (the full probe costs both),
// and one dynamic step per parallel program.
struct slice_plan {
  std::array<step_variant, 3 + program_count> steps{};
  std::size_t count = 0;
};

consteval void add_once(slice_plan& plan, const step_variant& step) {
  for (std::size_t at = 0; at < plan.count; ++at) {
    if (plan.steps[at] == step) {
      return;
    }
  }
  plan.steps[plan.count++] = step;
}

consteval slice_plan planned_steps() {
  slice_plan plan;
  const std::int32_t threads = probed_steps[0].step.threads;
  add_once(plan, {schedule_kind::static_blocks, 0, raise_kind::plain, threads});
  add_once(plan, {schedule_kind::static_blocks, 0, raise_kind::critical, threads});
  add_once(plan, {schedule_kind::static_blocks, 0, raise_kind::atomic, threads});
  for (const probed_step& probed : probed_steps) {
    if (probed.step.schedule == schedule_kind::dynamic) {
      add_once(plan, probed.step);
    }
  }
  return plan;
}

constexpr slice_plan plan = planned_steps();

double timed_step(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                  std::int32_t& prime_count) {
  const clock::time_point called = clock::now();
  [&]<std::size_t... index>(std::index_sequence<index...>) {
    const auto run = [&]<std::size_t at>() {
      if constexpr (at < plan.count) {
        if (step == at) {
          if constexpr (plan.steps[at].raise == raise_kind::plain) {
            own_count(range_start, range_end, plan.steps[at].threads, prime_count);
          } else {
            parallel::count_step<plan.steps[at]>(range_start, range_end, prime_count);
          }
        }
      }
    };
    (run.template operator()<index>(), ...);
  }
  (std::make_index_sequence<plan.steps.size()>());
  return seconds_since(called);
}

std::size_t index_of(const step_variant& step) {
  for (std::size_t at = 0; at < plan.count; ++at) {
    if (plan.steps[at] == step) {
      return at;
    }
  }
  return plan.count;
}

// Longest the transfers are timed: on one CPU every round trip waits for a time slice.
constexpr double transfer_time_limit = 0.005;
constexpr std::int32_t trips_per_batch = 64;

// Thread 0 hands a line to thread 1 and waits for it back, in batches of round trips;
// each batch's mean over its two transfers, the median over batches. Also the team's
// size and each thread's CPU.
void time_transfers(round_timings& timings) {
  struct alignas(64) line {
    std::atomic<std::int32_t> turn{0};
  };
  line shared;
  std::atomic<bool> stop{false};
  std::vector<double> batches;
  std::int32_t trips = 0;
  std::int32_t threads = 0;
  std::array<std::int32_t, 2> cpus{-1, -1};
  omp_set_num_threads(probed_steps[0].step.threads);
#pragma omp parallel default(none) shared(shared, stop, batches, trips, threads, cpus)
  {
    const int me = omp_get_thread_num();
    if (me < 2) {
      cpus[static_cast<std::size_t>(me)] = sched_getcpu();
    }
#pragma omp single
    threads = omp_get_num_threads();
    // The single's barrier: both know the team before either starts.
    if (threads >= 2 && me == 0) {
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
    } else if (threads >= 2 && me == 1) {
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
  timings.threads = threads;
  timings.cpus = cpus;
  timings.transfers = 2 * trips;
  timings.transfer_seconds = batches.empty() ? 0.0 : statistics::median(batches);
}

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

std::vector<double> cost_estimates(const slice_step& with, const slice_step& without,
                                   double events) {
  std::vector<double> estimates;
  if (events <= 0.0) {
    return estimates;
  }
  for (std::size_t at = 0; at < with.seconds.size() && at < without.seconds.size();
       ++at) {
    estimates.push_back((with.seconds[at] - without.seconds[at]) / events);
  }
  return estimates;
}

std::int32_t middle_slice_start(std::int32_t range_start, std::int32_t range_end,
                                std::int32_t candidates) {
  return odd_adjusted(range_start / 2 + range_end / 2) - candidates;
}

round_timings time_round_costs(std::int32_t slice_start, std::int32_t slice_candidates,
                               std::int32_t repetitions) {
  round_timings timings;
  timings.slice_start = slice_start;
  timings.slice_candidates = slice_candidates;
  const std::int32_t slice_end = slice_start + 2 * (slice_candidates - 1);
  for (std::size_t at = 0; at < plan.count; ++at) {
    timings.steps.push_back({plan.steps[at], {}});
  }
  // Once untimed, so that no step pays the team's start or a cold cache; the step
  // counting on its own, first, also gives the slice's primes.
  std::int32_t prime_count = 0;
  for (std::size_t step = 0; step < plan.count; ++step) {
    static_cast<void>(timed_step(step, slice_start, slice_end,
                                 step == 0 ? timings.slice_primes : prime_count));
  }
  for (std::int32_t repetition = 0; repetition < repetitions; ++repetition) {
    for (std::size_t turn = 0; turn < plan.count; ++turn) {
      // Forward, then back: a machine slowing steadily costs every step alike.
      const std::size_t step = repetition % 2 == 0 ? turn : plan.count - 1 - turn;
      timings.steps[step].seconds.push_back(
          timed_step(step, slice_start, slice_end, prime_count));
    }
  }

  const auto& own = timings.steps[0];
  const double threads = probed_steps[0].step.threads;
  for (std::size_t at = 1; at < plan.count; ++at) {
    const step_variant& step = plan.steps[at];
    if (step.schedule == schedule_kind::static_blocks) {
      const double events = timings.slice_primes / threads;
      timings.costs.push_back(
          {step.raise, 0, cost_estimates(timings.steps[at], own, events), events});
    } else {
      const std::size_t twin =
          index_of({schedule_kind::static_blocks, 0, step.raise, step.threads});
      const double events =
          static_cast<double>((slice_candidates + step.chunk - 1) / step.chunk) / threads;
      timings.costs.push_back(
          {raise_kind::plain, step.chunk,
           cost_estimates(timings.steps[at], timings.steps[twin], events), events});
    }
  }
  time_transfers(timings);
  return timings;
}

}  // namespace tally::probe
