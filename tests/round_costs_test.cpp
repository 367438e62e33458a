// Tests how a hand-out's cost is taken from the timed loops: the steps' seconds made
// up here from known work, a known cost per remainder and a known cost per hand-out.
#include "probe/round_costs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using tally::probe::handout_estimates;

// Work per candidate that rises along the slice, as the range's does, with a few
// dear ones: no two static blocks alike.
std::vector<std::int32_t> rising_work(std::int32_t candidates) {
  std::vector<std::int32_t> work;
  for (std::int32_t index = 0; index < candidates; ++index) {
    work.push_back(1 + index / 8 + (index % 13 == 0 ? 90 : 0));
  }
  return work;
}

// The slowest thread's work and hand-outs of `threads` sharing `work`: static blocks
// for chunk 0, else chunks to the thread with least work so far, ties to the lower.
std::pair<std::int64_t, std::int64_t> slowest(const std::vector<std::int32_t>& work,
                                              std::int32_t chunk, std::int32_t threads) {
  const auto team = static_cast<std::size_t>(threads);
  std::vector<std::int64_t> done(team, 0);
  std::vector<std::int64_t> handed(team, 0);
  const auto sum = [&](std::size_t first, std::size_t count) {
    return std::accumulate(work.begin() + static_cast<std::ptrdiff_t>(first),
                           work.begin() + static_cast<std::ptrdiff_t>(first + count),
                           std::int64_t{0});
  };
  if (chunk == 0) {
    std::size_t first = 0;
    for (std::size_t thread = 0; thread < team; ++thread) {
      const std::size_t count =
          work.size() / team + (thread < work.size() % team ? 1 : 0);
      done[thread] = sum(first, count);
      handed[thread] = 1;
      first += count;
    }
  } else {
    for (std::size_t first = 0; first < work.size();
         first += static_cast<std::size_t>(chunk)) {
      const auto thread = static_cast<std::size_t>(
          std::min_element(done.begin(), done.end()) - done.begin());
      done[thread] +=
          sum(first, std::min(static_cast<std::size_t>(chunk), work.size() - first));
      handed[thread] += 1;
    }
  }
  std::size_t most = 0;
  for (std::size_t thread = 1; thread < team; ++thread) {
    most = done[thread] > done[most] ? thread : most;
  }
  return {done.at(most), handed.at(most)};
}

TEST(HandoutEstimates, AreTheHandOutsCostWhateverWorkTheChunksCarry) {
  struct handout_case {
    const char* what;
    std::int32_t candidates;
    std::int32_t chunk;
    std::int32_t threads;
  };
  const handout_case cases[] = {
      {"a chunk larger than the slice, one thread takes it all", 400, 100000, 4},
      {"a chunk a third of the slice on four threads", 400, 134, 4},
      {"small chunks against uneven static blocks", 400, 7, 5},
      {"chunks of one on a large team", 400, 1, 8},
      {"chunks of one on two threads", 400, 1, 2},
  };
  const double region = 2e-6;
  const double per_remainder = 3e-9;
  const double per_handout = 40e-9;
  const double per_raise = 25e-9;
  for (const handout_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::int32_t> work = rising_work(c.candidates);
    const auto [split_work, split_handouts] = slowest(work, 0, c.threads);
    const auto [handed_work, handouts] = slowest(work, c.chunk, c.threads);
    // Each repetition a little slower than the last, as a machine drifting.
    std::vector<double> own;
    std::vector<double> twin;
    std::vector<double> dynamic;
    for (std::int32_t repetition = 0; repetition < 4; ++repetition) {
      const double drift = 1.0 + 0.01 * repetition;
      own.push_back(region + drift * per_remainder * static_cast<double>(split_work));
      twin.push_back(own.back() + 30.0 * per_raise);
      dynamic.push_back(region +
                        drift * per_remainder * static_cast<double>(handed_work) +
                        30.0 * per_raise + static_cast<double>(handouts) * per_handout);
    }
    const std::vector<double> estimates =
        handout_estimates(dynamic, twin, own, region, work, c.chunk, c.threads);
    ASSERT_EQ(estimates.size(), own.size());
    for (const double estimate : estimates) {
      EXPECT_NEAR(estimate, per_handout, 1e-3 * per_handout);
    }
  }
}

TEST(HandoutEstimates, AreNoneWithoutWork) {
  const std::vector<double> seconds = {1e-3};
  EXPECT_TRUE(handout_estimates(seconds, seconds, seconds, 0.0, {}, 1, 2).empty());
}

}  // namespace
