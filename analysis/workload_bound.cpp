// The bounds count work, not time: they ignore what scheduling itself costs, so a
// measured speed-up may approach its bound but not pass it.
#include "analysis/workload_bound.hpp"

#include <algorithm>
#include <vector>

#include "analysis/prediction.hpp"
#include "core/candidates.hpp"

namespace tally::analysis {
namespace {

// Total work over the busiest thread's work when `threads` threads share `work` as
// the prediction's model hands it out, with a remainder costing one unit and the
// constructs nothing: one model of how a schedule shares work, so that bound and
// prediction cannot disagree on who takes what.
double bound(std::span<const std::int32_t> work, std::int32_t chunk,
             std::int32_t threads) {
  const unit_costs work_only{.remainder_seconds = 1.0};
  const std::vector<thread_load> loads =
      modelled_loads(work, chunk, threads, 0, work_only);
  std::int64_t total = 0;
  std::int64_t busiest_share = 0;
  for (const thread_load& load : loads) {
    total += load.work;
    busiest_share = std::max(busiest_share, load.work);
  }
  return busiest_share == 0
             ? 1.0
             : static_cast<double>(total) / static_cast<double>(busiest_share);
}

}  // namespace

workload candidate_workload(std::int32_t range_start, std::int32_t range_end) {
  workload walked;
  walked.work.reserve(
      static_cast<std::size_t>(core::candidate_count(range_start, range_end)));
  for (std::int32_t candidate = range_start; candidate <= range_end; candidate += 2) {
    std::int32_t remainders = 0;
    walked.prime_count += core::trial_division(
        candidate,
        [&remainders](std::int32_t, std::int32_t) noexcept { remainders += 1; });
    walked.work.push_back(remainders);
  }
  return walked;
}

double static_split_bound(std::span<const std::int32_t> work, std::int32_t threads) {
  return bound(work, 0, threads);
}

double dynamic_bound(std::span<const std::int32_t> work, std::int32_t chunk_size,
                     std::int32_t threads) {
  return bound(work, chunk_size, threads);
}

}  // namespace tally::analysis
