// One split for the probe and the model, so that what one differences by, the other
// predicts from.
#include "core/thread_shares.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace tally::core {

// The static split is plain arithmetic; the dynamic one is replayed greedily, chunk by chunk.
// `per_work` and `per_handout` only steer that replay and never enter the returned sums.
std::vector<thread_share> thread_shares(std::span<const std::int32_t> work,
                                        std::int32_t chunk, std::int32_t threads,
                                        double per_work, double per_handout) {
  // At least one thread, so the divisions below never divide by zero.
  const auto team = static_cast<std::size_t>(std::max(1, threads));
  std::vector<thread_share> shares(team);
  const auto work_of = [&work](std::size_t first, std::size_t count) {
    // The 64-bit zero makes the sum 64-bit, though each work is 32-bit.
    return std::accumulate(work.begin() + static_cast<std::ptrdiff_t>(first),
                           work.begin() + static_cast<std::ptrdiff_t>(first + count),
                           std::int64_t{0});
  };
  if (chunk <= 0) {
    // 10 candidates on 4 threads give share 2 and longer 2: blocks of 3, 3, 2, 2.
    const std::size_t share = work.size() / team;
    const std::size_t longer = work.size() % team;
    std::size_t first = 0;
    for (std::size_t thread = 0; thread < team; ++thread) {
      const std::size_t count = share + (thread < longer ? 1 : 0);
      // With fewer candidates than threads, the last threads get no block and no handout.
      shares[thread] = {work_of(first, count), count > 0 ? 1 : 0};
      first += count;
    }
    return shares;
  }
  std::vector<double> busy_until(team, 0.0);
  const auto size = static_cast<std::size_t>(chunk);
  for (std::size_t first = 0; first < work.size(); first += size) {
    const auto thread = static_cast<std::size_t>(
        std::min_element(busy_until.begin(), busy_until.end()) - busy_until.begin());
    // The last chunk may be short.
    const std::int64_t chunk_work = work_of(first, std::min(size, work.size() - first));
    shares[thread].work += chunk_work;
    shares[thread].handouts += 1;
    // Works 5, 1, 1, 1 in chunks of 1 on two threads, at default costs: thread 0 is busy until 5,
    // so thread 1 takes the other three.
    busy_until[thread] += static_cast<double>(chunk_work) * per_work + per_handout;
  }
  return shares;
}

}  // namespace tally::core
