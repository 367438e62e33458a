// The speed-up the workload lets each schedule reach with two threads at most: the
// shares of modelled_loads with the constructs costing nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tally::compare {

// The odd candidates from `range_start` to `range_end` inclusive, each tested once.
struct workload {
  std::vector<std::int32_t> work;  // the remainders each one's test takes, in order
  std::int32_t prime_count = 0;    // the primes among them, found by the same tests
};

// The workload of the range, in one walk: empty, with no primes, when start > end.
workload candidate_workload(std::int32_t range_start, std::int32_t range_end);

// Total work over the larger of two contiguous blocks, the first holding the odd
// candidate when the count is odd, as the static schedule splits the loop.
// 1 when there is no work.
double static_split_bound(std::span<const std::int32_t> work);

// Total work over the larger of what two threads get when each takes the next chunk
// of `chunk_size` candidates whenever it is free, ties to the first thread, as the
// dynamic schedule hands them out. 1 when there is no work.
double dynamic_bound(std::span<const std::int32_t> work, std::int32_t chunk_size);

}  // namespace tally::compare
