// The model counts only what is measured: the serial time per remainder, the
// constructs' costs and the team's start. Nothing is fitted to the parallel
// programs' own seconds, so that where prediction and measurement part, something
// unmeasured (memory, frequency, another load) is at work.
#include "analysis/prediction.hpp"

#include <algorithm>
#include <cmath>

#include "core/thread_shares.hpp"

namespace tally::analysis {

double load_balance(std::span<const thread_load> threads) {
  std::int64_t total = 0;
  std::int64_t largest = 0;
  for (const thread_load& thread : threads) {
    total += thread.work;
    largest = std::max(largest, thread.work);
  }
  if (largest == 0) {
    return 1.0;
  }
  return static_cast<double>(total) / static_cast<double>(threads.size()) /
         static_cast<double>(largest);
}

double raise_net_of_handouts(double raise_seconds, double handout_seconds,
                             std::int64_t raises, std::int64_t handouts) {
  const double raise = std::max(0.0, raise_seconds);
  if (handout_seconds >= 0.0 || raises <= 0 || handouts <= 0) {
    return raise;
  }
  return std::max(0.0, raise + handout_seconds * static_cast<double>(handouts) /
                                   static_cast<double>(raises));
}

prediction predict(double serial_seconds, std::span<const thread_load> threads,
                   const unit_costs& costs) {
  prediction predicted;
  if (threads.empty()) {
    return predicted;
  }
  std::int64_t team_raises = 0;
  std::int64_t team_handouts = 0;
  for (const thread_load& load : threads) {
    team_raises += load.raises;
    team_handouts += load.handouts;
  }
  const double handout = std::max(0.0, costs.handout_seconds);
  // A team of one has no queue for hand-outs to space out.
  const double raise =
      threads.size() > 1
          ? raise_net_of_handouts(costs.raise_seconds, costs.handout_seconds, team_raises,
                                  team_handouts)
          : std::max(0.0, costs.raise_seconds);
  std::int64_t total_work = 0;
  double slowest_seconds = -1.0;
  double others = 0.0;  // when the last of the other threads ends
  for (std::size_t thread = 0; thread < threads.size(); ++thread) {
    const thread_load& load = threads[thread];
    total_work += load.work;
    const double seconds = static_cast<double>(load.work) * costs.remainder_seconds +
                           static_cast<double>(load.handouts) * handout +
                           static_cast<double>(load.raises) * raise;
    if (seconds > slowest_seconds) {
      others = std::max(others, slowest_seconds);
      slowest_seconds = seconds;
      predicted.slowest = thread;
    } else {
      others = std::max(others, seconds);
    }
  }
  const thread_load& slowest = threads[predicted.slowest];
  const double own_seconds = static_cast<double>(slowest.work) * costs.remainder_seconds +
                             static_cast<double>(slowest.handouts) * handout;
  // A raise costs what the probe times only while another thread raises too: that is
  // the count's line moving between them. Once the others are done, the last thread
  // raises with the line in its own cache, at no cost the probe can tell from none (as
  // when the threads' CPUs are near). Its raises falling evenly over its time, those
  // before the others end, at `others` seconds, cost `raise` each: its time t then
  // satisfies t = own + raise * raises * others / t.
  if (threads.size() == 1) {
    // A team of one was timed alone: its cost is the one it pays throughout.
    others = slowest_seconds;
  }
  const double contended = raise * static_cast<double>(slowest.raises) * others;
  slowest_seconds =
      (own_seconds + std::sqrt(own_seconds * own_seconds + 4.0 * contended)) / 2.0;
  predicted.even_share_seconds = static_cast<double>(total_work) /
                                 static_cast<double>(threads.size()) *
                                 costs.remainder_seconds;
  predicted.uneven_seconds = static_cast<double>(slowest.work) * costs.remainder_seconds -
                             predicted.even_share_seconds;
  predicted.handout_seconds = static_cast<double>(slowest.handouts) * handout;
  predicted.raise_seconds = slowest_seconds - own_seconds;
  // The team's entries pass one lock or line one at a time: past what the slowest
  // thread's own path takes, the queue sets the step, whatever the price one entry
  // was timed at.
  const double raise_queue =
      static_cast<double>(team_raises) * std::max(0.0, costs.raise_hold_seconds);
  const double handout_queue =
      static_cast<double>(team_handouts) * std::max(0.0, costs.handout_hold_seconds);
  if (threads.size() > 1 && std::max(raise_queue, handout_queue) > slowest_seconds) {
    if (raise_queue >= handout_queue) {
      predicted.raise_seconds += raise_queue - slowest_seconds;
      slowest_seconds = raise_queue;
    } else {
      predicted.handout_seconds += handout_queue - slowest_seconds;
      slowest_seconds = handout_queue;
    }
  }
  predicted.team_start_seconds = std::max(0.0, costs.team_start_seconds);
  predicted.seconds = predicted.team_start_seconds + slowest_seconds;
  predicted.speedup = predicted.seconds > 0.0 ? serial_seconds / predicted.seconds : 0.0;
  return predicted;
}

std::vector<thread_load> modelled_loads(std::span<const std::int32_t> work,
                                        std::int32_t chunk, std::int32_t threads,
                                        std::int64_t prime_count,
                                        const unit_costs& costs) {
  const std::vector<core::thread_share> shares =
      core::thread_shares(work, chunk, threads, costs.remainder_seconds,
                          std::max(0.0, costs.handout_seconds));
  std::vector<thread_load> loads(shares.size());
  for (std::size_t thread = 0; thread < shares.size(); ++thread) {
    loads[thread].work = shares[thread].work;
    loads[thread].handouts = shares[thread].handouts;
  }
  std::int64_t total_work = 0;
  for (const thread_load& load : loads) {
    total_work += load.work;
  }
  // Rounded down, the rest to the last thread, so that the raises add up.
  std::int64_t shared_out = 0;
  for (thread_load& load : loads) {
    load.raises = total_work > 0
                      ? static_cast<std::int64_t>(static_cast<double>(prime_count) *
                                                  static_cast<double>(load.work) /
                                                  static_cast<double>(total_work))
                      : 0;
    shared_out += load.raises;
  }
  loads.back().raises += prime_count - shared_out;
  return loads;
}

}  // namespace tally::analysis
