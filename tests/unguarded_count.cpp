// A count step with the raise left unguarded: the data race the thread check must find.
#include <omp.h>

#include <cstdint>
#include <cstdio>

#include "core/candidates.hpp"

namespace {

void unguarded_count(std::int32_t range_start, std::int32_t range_end,
                     std::int32_t& prime_count) {
  omp_set_num_threads(2);
  std::int32_t candidate = 0;
#pragma omp parallel for default(none) \
    shared(range_start, range_end, prime_count) private(candidate) schedule(static)
  for (candidate = range_start; candidate <= range_end; candidate += 2) {
    if (tally::core::is_prime(candidate) == 1) {
      // Two threads read, add and write the one count with nothing between them.
      prime_count += 1;
    }
  }
}

}  // namespace

int main() {
  std::int32_t prime_count = 0;
  unguarded_count(1000001, 1100000, prime_count);
  std::printf("%d\n", prime_count);
  return 0;
}
