// The bounds count work, not time: they ignore what scheduling itself costs, so a
// measured speed-up may approach its bound but not pass it.
#include "analysis/workload_bound.hpp"

#include <algorithm>
#include <numeric>

#include "core/candidates.hpp"

namespace tally::compare {
namespace {

double bound(std::int64_t total, std::int64_t larger_share) {
  return larger_share == 0
             ? 1.0
             : static_cast<double>(total) / static_cast<double>(larger_share);
}

std::int64_t sum(std::span<const std::int32_t> work) {
  return std::accumulate(work.begin(), work.end(), std::int64_t{0});
}

}  // namespace

workload candidate_workload(std::int32_t range_start, std::int32_t range_end) {
  workload walked;
  walked.work.reserve(static_cast<std::size_t>(candidate_count(range_start, range_end)));
  for (std::int32_t candidate = range_start; candidate <= range_end; candidate += 2) {
    std::int32_t remainders = 0;
    walked.prime_count += trial_division(
        candidate,
        [&remainders](std::int32_t, std::int32_t) noexcept { remainders += 1; });
    walked.work.push_back(remainders);
  }
  return walked;
}

double static_split_bound(std::span<const std::int32_t> work) {
  const std::size_t first_block = (work.size() + 1) / 2;
  const std::int64_t first = sum(work.first(first_block));
  const std::int64_t second = sum(work.subspan(first_block));
  return bound(first + second, std::max(first, second));
}

double dynamic_bound(std::span<const std::int32_t> work, std::int32_t chunk_size) {
  const auto chunk = static_cast<std::size_t>(chunk_size);
  std::int64_t load[2] = {0, 0};
  for (std::size_t first = 0; first < work.size(); first += chunk) {
    const std::int64_t chunk_work =
        sum(work.subspan(first, std::min(chunk, work.size() - first)));
    // The thread with less work behind it is free first and takes the next chunk.
    load[load[1] < load[0] ? 1 : 0] += chunk_work;
  }
  return bound(load[0] + load[1], std::max(load[0], load[1]));
}

}  // namespace tally::compare
