// The team's start is timed around a spin of fixed length rather than the programs'
// tests, so that nothing but the region's creation and join differs between the two
// timings.
#include "probe/team_start.hpp"

#include <omp.h>

#include <chrono>

namespace tally::probe {
namespace {

using clock = std::chrono::steady_clock;

double seconds_since(clock::time_point start) {
  return std::chrono::duration<double>(clock::now() - start).count();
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

double team_start_seconds(std::int32_t threads, std::int32_t& team) {
  constexpr std::int64_t delay = 1 << 18;
  spin(delay);
  const clock::time_point alone_start = clock::now();
  spin(delay);
  const double alone = seconds_since(alone_start);
  omp_set_num_threads(threads);
  std::int32_t got = 0;
  const clock::time_point team_start = clock::now();
#pragma omp parallel default(none) shared(delay, got)
  {
    spin(delay);
#pragma omp master
    got = omp_get_num_threads();
  }
  const double seconds = seconds_since(team_start) - alone;
  team = got;
  return seconds;
}

}  // namespace tally::probe
