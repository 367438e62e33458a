// Tests the work counted per candidate and the speed-up bounds of the schedules.
#include "analysis/workload_bound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <queue>
#include <utility>
#include <vector>

#include "tests/support/sieve.hpp"

namespace {

using tally::analysis::candidate_workload;
using tally::analysis::dynamic_bound;
using tally::analysis::static_split_bound;

TEST(CandidateWorkload, CountsTheRemaindersOfEachOddCandidateInOrderAndThePrimes) {
  // 3 takes none; 5 to 15 stop after 3 or have only 3 to try; 17 tries 3 and 5.
  EXPECT_EQ(candidate_workload(3, 17).work,
            (std::vector<std::int32_t>{0, 1, 1, 1, 1, 1, 1, 2}));
  EXPECT_EQ(candidate_workload(3, 17).prime_count, 6);
  EXPECT_EQ(candidate_workload(3, 18).work, candidate_workload(3, 17).work);
  EXPECT_EQ(candidate_workload(3, 18).prime_count, 6);
  EXPECT_TRUE(candidate_workload(9, 7).work.empty());
  EXPECT_EQ(candidate_workload(9, 7).prime_count, 0);
}

TEST(WorkloadBound, WorkedOutByHand) {
  struct bound_case {
    const char* what;
    std::vector<std::int32_t> work;
    std::int32_t threads;
    double static_split;
    double chunk_1;
    double chunk_2;
  };
  const std::vector<std::int32_t> candidates_3_to_17 = {0, 1, 1, 1, 1, 1, 1, 2};
  const std::vector<std::int32_t> front_loaded = {5, 1, 1, 1, 1, 1};
  const std::vector<std::int32_t> even(10, 1);
  const bound_case cases[] = {
      {"candidates 3 to 17, one thread", candidates_3_to_17, 1, 1.0, 1.0, 1.0},
      // Blocks 0+1+1+1 and 1+1+1+2; taking turns gives the same.
      {"candidates 3 to 17, two", candidates_3_to_17, 2, 8.0 / 5.0, 8.0 / 5.0, 8.0 / 5.0},
      // Blocks of two, the last 1+2; one at a time, the last candidate lands on a
      // thread that has 1 already.
      {"candidates 3 to 17, four", candidates_3_to_17, 4, 8.0 / 3.0, 8.0 / 3.0,
       8.0 / 3.0},
      // One candidate each, the dearest alone; chunks of two leave 1+2 on one thread.
      {"candidates 3 to 17, eight", candidates_3_to_17, 8, 4.0, 4.0, 8.0 / 3.0},
      {"candidates 3 to 15, two", {0, 1, 1, 1, 1, 1, 1}, 2, 2.0, 2.0, 2.0},
      // A costly first candidate: one thread takes it while the others take the rest,
      // unless a block or a chunk puts more beside it.
      {"front-loaded, one thread", front_loaded, 1, 1.0, 1.0, 1.0},
      {"front-loaded, two", front_loaded, 2, 10.0 / 7.0, 2.0, 10.0 / 6.0},
      {"front-loaded, four", front_loaded, 4, 10.0 / 6.0, 2.0, 10.0 / 6.0},
      {"front-loaded, eight", front_loaded, 8, 2.0, 2.0, 10.0 / 6.0},
      // Ten alike: blocks of 3, 3, 2, 2 on four; five chunks of two on four leave one
      // thread two of them.
      {"ten alike, one thread", even, 1, 1.0, 1.0, 1.0},
      {"ten alike, two", even, 2, 2.0, 2.0, 10.0 / 6.0},
      {"ten alike, four", even, 4, 10.0 / 3.0, 10.0 / 3.0, 2.5},
      {"ten alike, eight", even, 8, 5.0, 5.0, 5.0},
      {"no work", {}, 2, 1.0, 1.0, 1.0},
      {"no work, four", {}, 4, 1.0, 1.0, 1.0},
  };
  for (const bound_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(static_split_bound(c.work, c.threads), c.static_split);
    EXPECT_DOUBLE_EQ(dynamic_bound(c.work, 1, c.threads), c.chunk_1);
    EXPECT_DOUBLE_EQ(dynamic_bound(c.work, 2, c.threads), c.chunk_2);
  }
}

// The bounds on the fixed range against a plain computation of each schedule's
// shares: contiguous blocks summed, and chunks handed from a queue of threads ordered
// by the work they hold.
double blocks_bound(const std::vector<std::int32_t>& work, std::int32_t threads) {
  const auto team = static_cast<std::size_t>(threads);
  std::int64_t largest = 0;
  auto from = work.begin();
  for (std::size_t thread = 0; thread < team; ++thread) {
    const auto count = static_cast<std::ptrdiff_t>(work.size() / team +
                                                   (thread < work.size() % team ? 1 : 0));
    largest = std::max(largest, std::accumulate(from, from + count, std::int64_t{0}));
    from += count;
  }
  return static_cast<double>(std::accumulate(work.begin(), work.end(), std::int64_t{0})) /
         static_cast<double>(largest);
}

double queued_chunks_bound(const std::vector<std::int32_t>& work, std::int32_t chunk,
                           std::int32_t threads) {
  using held = std::pair<std::int64_t, std::int32_t>;  // work so far, thread
  std::priority_queue<held, std::vector<held>, std::greater<>> free_first;
  for (std::int32_t thread = 0; thread < threads; ++thread) {
    free_first.emplace(0, thread);
  }
  std::int64_t total = 0;
  std::int64_t largest = 0;
  for (std::size_t first = 0; first < work.size();
       first += static_cast<std::size_t>(chunk)) {
    const auto last = std::min(work.size(), first + static_cast<std::size_t>(chunk));
    const std::int64_t chunk_work = std::accumulate(
        work.begin() + static_cast<std::ptrdiff_t>(first),
        work.begin() + static_cast<std::ptrdiff_t>(last), std::int64_t{0});
    auto [busy, thread] = free_first.top();
    free_first.pop();
    free_first.emplace(busy + chunk_work, thread);
    total += chunk_work;
    largest = std::max(largest, busy + chunk_work);
  }
  return static_cast<double>(total) / static_cast<double>(largest);
}

TEST(WorkloadBound, OverTheFixedRangeForEachTeam) {
  const tally::analysis::workload walked = candidate_workload(1000001, 4000000);
  EXPECT_EQ(walked.prime_count, tally::testing::sieve_prime_count(1000001, 4000000));
  const std::vector<std::int32_t>& work = walked.work;
  // The upper half's candidates cost 1.30 times the lower half's.
  EXPECT_NEAR(static_split_bound(work, 2), 1.769, 0.001);
  for (const std::int32_t threads : {1, 2, 4, 8}) {
    SCOPED_TRACE(threads);
    EXPECT_DOUBLE_EQ(static_split_bound(work, threads), blocks_bound(work, threads));
    for (const std::int32_t chunk : {1, 100, 1000}) {
      SCOPED_TRACE(chunk);
      EXPECT_DOUBLE_EQ(dynamic_bound(work, chunk, threads),
                       queued_chunks_bound(work, chunk, threads));
    }
  }
}

}  // namespace
