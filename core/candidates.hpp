// The fixed range of odd candidates and the trial-division test applied to each.
#pragma once

#include <cmath>
#include <cstdint>

namespace tally::core {

// Raises an even start by one; an odd start stays as it is.
[[nodiscard]] constexpr std::int32_t odd_adjusted(std::int32_t range_start) noexcept {
  if (range_start % 2 == 0) {
    range_start += 1;
  }
  return range_start;
}

// Sets the fixed range (1000001 to 4000000 inclusive) and a count of zero.
constexpr void init_range(std::int32_t& range_start, std::int32_t& range_end,
                          std::int32_t& prime_count) noexcept {
  range_start = odd_adjusted(1000000);
  range_end = 4000000;
  prime_count = 0;
}

// The number of odd candidates from `range_start` to `range_end` inclusive: none when
// the start is above the end. Bounds as for `serial_count`.
[[nodiscard]] constexpr std::int32_t candidate_count(std::int32_t range_start,
                                                     std::int32_t range_end) noexcept {
  return range_start <= range_end ? (range_end - range_start) / 2 + 1 : 0;
}

// The trial-division loop, written once for every use of it: 1 when `candidate` is
// prime, 0 once an odd divisor of it is found. Domain: odd candidates of at least 3.
// Odd divisors from 3 up to the truncated square root plus one are tried in turn,
// composite ones included; this is the workload the programs exist to compare, so it
// must stay exactly this naive. `at_remainder(divisor, remainder)` is called once for
// each remainder taken, in the loop's order, right after it is taken: the seam through
// which a caller observes the test's work (or does nothing, as `is_prime`). It must
// not throw and must not change what the loop computes; an empty one costs nothing,
// as the loop is inlined whole into its caller. Safe to call from any number of
// threads at once when `at_remainder` is.
template <typename AtRemainder>
[[nodiscard]] inline std::int32_t trial_division(std::int32_t candidate,
                                                 AtRemainder&& at_remainder) noexcept {
  const std::int32_t divisor_limit =
      static_cast<std::int32_t>(std::sqrt(static_cast<double>(candidate))) + 1;
  std::int32_t prime_flag = 1;
  std::int32_t divisor = 3;
  while (prime_flag == 1 && divisor <= divisor_limit) {
    const std::int32_t remainder = candidate % divisor;
    at_remainder(divisor, remainder);
    if (remainder == 0) {
      prime_flag = 0;
    }
    divisor += 2;
  }
  return prime_flag;
}

// The test the programs apply to each candidate: `trial_division` observing nothing.
// Safe to call from any number of threads at once.
[[nodiscard]] inline std::int32_t is_prime(std::int32_t candidate) noexcept {
  return trial_division(candidate, [](std::int32_t, std::int32_t) noexcept {});
}

// The number of remainders `is_prime(candidate)` takes: the work of its test, counted
// by the same loop. Same domain as `is_prime`. A prime takes r / 2, where r is the
// truncated square root; a composite (p - 1) / 2, where p is its smallest prime factor.
[[nodiscard]] inline std::int32_t remainders_taken(std::int32_t candidate) noexcept {
  std::int32_t remainders = 0;
  static_cast<void>(trial_division(
      candidate,
      [&remainders](std::int32_t, std::int32_t) noexcept { remainders += 1; }));
  return remainders;
}

// Raises `prime_count` by one for each prime among the odd candidates from
// `range_start` up to `range_end` inclusive, in ascending order, on the calling
// thread. `range_start` must be odd and at least 3, `range_end` at most
// INT32_MAX - 2; a start above the end tests nothing.
inline void serial_count(std::int32_t range_start, std::int32_t range_end,
                         std::int32_t& prime_count) noexcept {
  for (std::int32_t candidate = range_start; candidate <= range_end; candidate += 2) {
    if (is_prime(candidate) == 1) {
      prime_count += 1;
    }
  }
}

}  // namespace tally::core
