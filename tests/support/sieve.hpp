// An independent count of primes by the sieve of Eratosthenes, to check the counts
// against.
#pragma once

#include <cstdint>
#include <vector>

namespace tally::testing {

// The number of primes p with low <= p <= high (inclusive), 2 included when in range.
inline std::int32_t sieve_prime_count(std::int32_t low, std::int32_t high) {
  if (high < 2 || low > high) {
    return 0;
  }
  const auto size = static_cast<std::size_t>(high) + 1;
  std::vector<bool> composite(size, false);
  for (std::size_t p = 2; p * p < size; ++p) {
    if (!composite[p]) {
      for (std::size_t multiple = p * p; multiple < size; multiple += p) {
        composite[multiple] = true;
      }
    }
  }
  std::int32_t count = 0;
  for (std::int32_t n = low < 2 ? 2 : low; n <= high; ++n) {
    if (!composite[static_cast<std::size_t>(n)]) {
      ++count;
    }
  }
  return count;
}

}  // namespace tally::testing
