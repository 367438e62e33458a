// Tests the work counted per candidate and the speed-up bounds of the schedules.
#include "analysis/workload_bound.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/sieve.hpp"

namespace {

using tally::compare::candidate_workload;
using tally::compare::dynamic_bound;
using tally::compare::static_split_bound;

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
    double static_split;
    double chunk_1;
    double chunk_2;
  };
  const bound_case cases[] = {
      // Blocks 0+1+1+1 and 1+1+1+2; taking turns gives the same.
      {"candidates 3 to 17", {0, 1, 1, 1, 1, 1, 1, 2}, 8.0 / 5.0, 8.0 / 5.0, 8.0 / 5.0},
      // An odd count: the first block holds the extra candidate, 0+1+1+1 and 1+1+1.
      {"candidates 3 to 15", {0, 1, 1, 1, 1, 1, 1}, 2.0, 2.0, 2.0},
      // A costly first candidate: one thread takes it while the other takes the rest.
      {"front-loaded", {5, 1, 1, 1, 1, 1}, 10.0 / 7.0, 2.0, 10.0 / 6.0},
      {"no work", {}, 1.0, 1.0, 1.0},
  };
  for (const bound_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(static_split_bound(c.work), c.static_split);
    EXPECT_DOUBLE_EQ(dynamic_bound(c.work, 1), c.chunk_1);
    EXPECT_DOUBLE_EQ(dynamic_bound(c.work, 2), c.chunk_2);
  }
}

TEST(WorkloadBound, OverTheFixedRange) {
  // The upper half's candidates cost 1.30 times the lower half's.
  const tally::compare::workload walked = candidate_workload(1000001, 4000000);
  EXPECT_EQ(walked.prime_count, tally::testing::sieve_prime_count(1000001, 4000000));
  const std::vector<std::int32_t>& work = walked.work;
  EXPECT_NEAR(static_split_bound(work), 1.769, 0.001);
  for (const std::int32_t chunk : {1, 100}) {
    SCOPED_TRACE(chunk);
    EXPECT_GT(dynamic_bound(work, chunk), 1.999);
    EXPECT_LE(dynamic_bound(work, chunk), 2.0);
  }
}

}  // namespace
