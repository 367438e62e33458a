// Tests the fixed range, the trial-division test and the serial count.
#include "core/candidates.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "tests/support/sieve.hpp"

namespace {

using tally::core::is_prime;
using tally::core::serial_count;

TEST(InitRange, SetsTheFixedRangeWithAnOddStartAndZeroCount) {
  std::int32_t range_start = -1;
  std::int32_t range_end = -1;
  std::int32_t prime_count = -1;
  tally::core::init_range(range_start, range_end, prime_count);
  EXPECT_EQ(range_start, 1000001);
  EXPECT_EQ(range_end, 4000000);
  EXPECT_EQ(prime_count, 0);
}

TEST(OddAdjustment, LeavesOddStartsAndRaisesEvenOnesByOne) {
  EXPECT_EQ(tally::core::odd_adjusted(7), 7);
  EXPECT_EQ(tally::core::odd_adjusted(8), 9);
  EXPECT_EQ(tally::core::odd_adjusted(1000000), 1000001);
}

struct prime_case {
  std::int32_t candidate;
  std::int32_t expected;
};

void PrintTo(const prime_case& c, std::ostream* os) { *os << c.candidate; }

class IsPrime : public ::testing::TestWithParam<prime_case> {};

TEST_P(IsPrime, MatchesTheKnownVerdict) {
  EXPECT_EQ(is_prime(GetParam().candidate), GetParam().expected);
}

// A bound one too low passes the squares of primes as primes; a bound that
// skips a divisor or a loop that stops early passes products of two primes.
INSTANTIATE_TEST_SUITE_P(
    SmallAndBoundaryCandidates, IsPrime,
    ::testing::Values(prime_case{3, 1}, prime_case{5, 1}, prime_case{7, 1},
                      prime_case{9, 0}, prime_case{11, 1}, prime_case{13, 1},
                      prime_case{15, 0}, prime_case{17, 1}, prime_case{25, 0},
                      prime_case{49, 0}, prime_case{121, 0}, prime_case{143, 0},
                      prime_case{221, 0}, prime_case{361, 0},
                      // 1009 and 1999 are prime: their squares lie in the range,
                      // with the nearest primes above them.
                      prime_case{1009 * 1009, 0}, prime_case{1009 * 1009 + 10, 1},
                      prime_case{1999 * 1999, 0}, prime_case{1999 * 1999 + 6, 1},
                      // Products of two primes just below 4000000.
                      prime_case{1997 * 1999, 0}, prime_case{1997 * 2003, 0},
                      prime_case{1000003, 1}, prime_case{3999971, 1}));

struct count_case {
  std::int32_t range_start;
  std::int32_t range_end;
  std::int32_t expected;
};

TEST(TrialDivision, ShowsEachRemainderInTheOrderTaken) {
  struct seam_case {
    std::int32_t candidate;
    std::int32_t expected_flag;
    std::vector<std::pair<std::int32_t, std::int32_t>> expected_remainders;
  };
  // 3 takes none; a prime runs up to its root plus one; a composite stops at the
  // remainder 0 and takes no further one.
  const seam_case cases[] = {
      {3, 1, {}},        {17, 1, {{3, 2}, {5, 2}}},         {25, 0, {{3, 1}, {5, 0}}},
      {45, 0, {{3, 0}}}, {49, 0, {{3, 1}, {5, 4}, {7, 0}}},
  };
  for (const seam_case& c : cases) {
    SCOPED_TRACE(c.candidate);
    std::vector<std::pair<std::int32_t, std::int32_t>> remainders;
    const std::int32_t flag = tally::core::trial_division(
        c.candidate,
        [&remainders](std::int32_t divisor, std::int32_t remainder) noexcept {
          remainders.emplace_back(divisor, remainder);
        });
    EXPECT_EQ(flag, c.expected_flag);
    EXPECT_EQ(remainders, c.expected_remainders);
  }
}

TEST(RemaindersTaken, CountsTheDivisorsTheTestTries) {
  // A prime tries every odd divisor up to its root plus one; a composite stops at
  // its smallest odd factor; the composite 9 is tried on the way to 11.
  const prime_case cases[] = {
      {3, 0},         {5, 1},         {7, 1},         {9, 1},         {15, 1},
      {17, 2},        {25, 2},        {121, 5},       {143, 5},       {221, 6},
      {1000003, 500}, {1018081, 504}, {3996001, 999}, {3999971, 999},
  };
  for (const prime_case& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(tally::core::remainders_taken(c.candidate), c.expected);
  }
}

TEST(RemaindersTaken, FollowsTheTestsVerdictOverWholeRanges) {
  // A prime costs half its integer root, a composite half its smallest factor less
  // one; both worked out here without the test's square root or loop.
  const auto expected = [](std::int32_t candidate) {
    std::int32_t root = 1;
    while ((root + 1) * (root + 1) <= candidate) {
      ++root;
    }
    for (std::int32_t factor = 3; factor <= root; factor += 2) {
      if (candidate % factor == 0) {
        return (factor - 1) / 2;
      }
    }
    return root / 2;
  };
  for (const auto& [low, high] : {std::pair{3, 20001}, std::pair{3990001, 3999999}}) {
    for (std::int32_t candidate = low; candidate <= high; candidate += 2) {
      ASSERT_EQ(tally::core::remainders_taken(candidate), expected(candidate))
          << candidate;
    }
  }
}

TEST(SerialCount, CountsInclusiveBoundsAndNothingForAnEmptyRange) {
  const count_case cases[] = {
      {3, 7, 3},   {7, 7, 1},     {9, 9, 0}, {3, 100, 24},
      {3, 99, 24}, {3, 999, 167}, {9, 7, 0},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.range_start << " - " << c.range_end);
    std::int32_t prime_count = 0;
    serial_count(c.range_start, c.range_end, prime_count);
    EXPECT_EQ(prime_count, c.expected);
  }
}

TEST(SerialCount, RaisesTheCountItIsGiven) {
  std::int32_t prime_count = 10;
  serial_count(3, 7, prime_count);
  EXPECT_EQ(prime_count, 13);
}

TEST(SerialCount, AgreesWithASieveOverTheFixedRange) {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  tally::core::init_range(range_start, range_end, prime_count);
  serial_count(range_start, range_end, prime_count);
  EXPECT_EQ(prime_count, tally::testing::sieve_prime_count(range_start, range_end));
}

}  // namespace
