// The speed-up the workload lets each schedule reach on a team of threads at most: the
// shares of modelled_loads with the constructs costing nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tally::analysis {

// The odd candidates from `range_start` to `range_end` inclusive, each tested once.
struct workload {
  std::vector<std::int32_t> work;  // the remainders each one's test takes, in order
  std::int32_t prime_count = 0;    // the primes among them, found by the same tests
};

// The workload of the range, in one walk: empty, with no primes, when start > end.
workload candidate_workload(std::int32_t range_start, std::int32_t range_end);

// Total work over the largest of `threads` contiguous blocks, as equal in count as
// the count allows with the first ones holding one candidate more, as the static
// schedule splits the loop. 1 when there is no work, and for a team of one (or
// fewer, which counts as one).
double static_split_bound(std::span<const std::int32_t> work, std::int32_t threads);

// Total work over the largest of what `threads` threads get when each takes the next
// chunk of `chunk_size` candidates whenever it is free, ties to the lowest thread, as
// the dynamic schedule hands them out. 1 when there is no work, and for a team of one
// (or fewer, which counts as one).
double dynamic_bound(std::span<const std::int32_t> work, std::int32_t chunk_size,
                     std::int32_t threads);

}  // namespace tally::analysis
