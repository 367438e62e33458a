// The parallel count steps instantiated with the trial-division test, inlined into
// each loop body so the test costs what it costs in the serial count.
#include "parallel/count_steps.hpp"

#include "core/candidates.hpp"

namespace tally::parallel {

void static_critical_count(std::int32_t range_start, std::int32_t range_end,
                           std::int32_t& prime_count) {
  static_critical_count_with<is_prime>(range_start, range_end, prime_count);
}

void dynamic_critical_count(std::int32_t range_start, std::int32_t range_end,
                            std::int32_t& prime_count) {
  dynamic_critical_count_with<is_prime>(range_start, range_end, prime_count);
}

void chunked_atomic_count(std::int32_t range_start, std::int32_t range_end,
                          std::int32_t& prime_count) {
  chunked_atomic_count_with<is_prime>(range_start, range_end, prime_count);
}

}  // namespace tally::parallel
