// Every cost is a difference of two timings of the same work on a team of two, one
// with the construct and one without, so that the region's own start and end and
// the work cancel; repetitions alternate the two so that drift of the machine
// falls on both alike. The work is the programs' own tests, not a spin of fixed
// length: with equal delays the two threads ask for work or raise the count in turn
// every time, so that the shared cache line moves at every hand-out, which the
// programs' uneven candidates (many cheap composites, a few dear primes) make rare.
#include "probe/construct_costs.hpp"

#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/candidates.hpp"
#include "statistics/summary.hpp"

namespace tally::probe {
namespace {

using clock = std::chrono::steady_clock;

double seconds_since(clock::time_point start) {
  return std::chrono::duration<double>(clock::now() - start).count();
}

construct_cost summary(const std::vector<double>& estimates) {
  construct_cost cost;
  cost.repetitions = static_cast<std::int32_t>(estimates.size());
  if (estimates.empty()) {
    return cost;
  }
  cost.median_seconds = statistics::median(estimates);
  cost.mad_seconds = statistics::median_absolute_deviation(estimates);
  return cost;
}

double primes_among(const cost_slice& tested) {
  std::int32_t prime_count = 0;
  serial_count(tested.start, tested.start + 2 * (tested.count - 1), prime_count);
  return std::max(1, prime_count);
}

// How the candidates of a timing are shared out and the primes counted.
enum class variant { dynamic, cyclic, critical, atomic, own };

// The mean over the two threads of each one's seconds from entering the region to
// finishing its share of testing the `count` odd candidates from `start`: the mean,
// so that an uneven share costs nothing, the time being spread over both alike.
struct timing {
  double seconds = 0.0;
  bool switched_out = false;  // a thread was switched out by the system meanwhile
};

// Times the system took the calling thread off its CPU against its will.
long involuntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

timing mean_thread_seconds(variant how, std::int32_t chunk, std::int32_t start,
                           std::int32_t count) {
  omp_set_num_threads(2);
  double seconds[2] = {0.0, 0.0};
  bool switched_out[2] = {false, false};
  std::int32_t prime_count = 0;
  std::int32_t own_counts = 0;
#pragma omp parallel default(none) \
    shared(how, chunk, start, count, seconds, switched_out, prime_count, own_counts)
  {
    const long switches = involuntary_switches();
    const clock::time_point entered = clock::now();
    std::int32_t own_count = 0;
    std::int32_t index = 0;
    switch (how) {
      case variant::dynamic:
#pragma omp for schedule(dynamic, chunk) nowait
        for (index = 0; index < count; ++index) {
          own_count += is_prime(start + 2 * index);
        }
        break;
      case variant::cyclic:
        // The same chunks dealt out in turn, which needs no shared counter.
#pragma omp for schedule(static, chunk) nowait
        for (index = 0; index < count; ++index) {
          own_count += is_prime(start + 2 * index);
        }
        break;
      case variant::critical:
#pragma omp for schedule(static) nowait
        for (index = 0; index < count; ++index) {
          if (is_prime(start + 2 * index) == 1) {
#pragma omp critical
            prime_count += 1;
          }
        }
        break;
      case variant::atomic:
#pragma omp for schedule(static) nowait
        for (index = 0; index < count; ++index) {
          if (is_prime(start + 2 * index) == 1) {
#pragma omp atomic update
            prime_count += 1;
          }
        }
        break;
      case variant::own:
#pragma omp for schedule(static) nowait
        for (index = 0; index < count; ++index) {
          if (is_prime(start + 2 * index) == 1) {
            own_count += 1;
          }
        }
        break;
    }
    const auto thread = static_cast<std::size_t>(omp_get_thread_num() & 1);
    seconds[thread] = seconds_since(entered);
    switched_out[thread] = involuntary_switches() != switches;
    // A count of its own: the critical section and atomic updates do not exclude
    // each other, so the shared count is only ever raised one way in a region.
#pragma omp atomic update
    own_counts += own_count;
  }
  return {(seconds[0] + seconds[1]) / 2.0, switched_out[0] || switched_out[1]};
}

// Per-repetition estimates of (seconds with - seconds without) / `per_thread`. On a
// busy machine a thread switched out for another process adds a whole time slice to
// one side: such repetitions are left out, unless fewer than three were left
// undisturbed, when all are kept. Trying again would make the probe's time grow
// with the machine's load.
construct_cost difference(variant with, variant without, std::int32_t chunk,
                          const cost_slice& tested, double per_thread,
                          std::int32_t repetitions) {
  std::vector<double> undisturbed;
  std::vector<double> all;
  for (std::int32_t repetition = 0; repetition < repetitions; ++repetition) {
    const timing with_timing =
        mean_thread_seconds(with, chunk, tested.start, tested.count);
    const timing without_timing =
        mean_thread_seconds(without, chunk, tested.start, tested.count);
    const double estimate = (with_timing.seconds - without_timing.seconds) / per_thread;
    all.push_back(estimate);
    if (!with_timing.switched_out && !without_timing.switched_out) {
      undisturbed.push_back(estimate);
    }
  }
  return summary(undisturbed.size() >= 3 ? undisturbed : all);
}

}  // namespace

void spin(std::int64_t iterations) {
  // A volatile read in every step keeps the compiler from shortening the loop; it is
  // on this thread's own stack, so that two spinning threads share no cache line.
  volatile std::uint64_t zero = 0;
  std::uint64_t state = 1;
  for (std::int64_t step = 0; step < iterations; ++step) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL + zero;
  }
  zero = state;
}

construct_cost handout_cost(std::int32_t chunk, const cost_slice& tested,
                            std::int32_t repetitions) {
  const double handouts_per_thread = (tested.count / chunk) / 2.0;
  return difference(variant::dynamic, variant::cyclic, chunk, tested, handouts_per_thread,
                    repetitions);
}

construct_cost critical_cost(const cost_slice& tested, std::int32_t repetitions) {
  return difference(variant::critical, variant::own, 0, tested,
                    primes_among(tested) / 2.0, repetitions);
}

construct_cost atomic_cost(const cost_slice& tested, std::int32_t repetitions) {
  return difference(variant::atomic, variant::own, 0, tested, primes_among(tested) / 2.0,
                    repetitions);
}

double team_start_seconds() {
  constexpr std::int64_t delay = 1 << 18;
  spin(delay);
  const clock::time_point alone_start = clock::now();
  spin(delay);
  const double alone = seconds_since(alone_start);
  omp_set_num_threads(2);
  const clock::time_point team_start = clock::now();
#pragma omp parallel default(none) shared(delay)
  spin(delay);
  return seconds_since(team_start) - alone;
}

}  // namespace tally::probe
