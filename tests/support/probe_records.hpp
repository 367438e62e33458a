// The probe's records built by hand as tally_probe makes them: a team's costs, a
// thread's part of a step, a step as the probe saw it. Header only and free of the
// test framework, so that the stand-in probe writes the records the tests read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/variants.hpp"
#include "views/probe_document.hpp"
#include "views/probe_views.hpp"

namespace tally::testing {

// The costs of a team of `threads` that got its whole team, timed on the slice the
// probe times them on, each raise and hand-out as estimated in every repetition.
inline views::team_costs team_costs_of(
    std::int32_t threads, std::vector<double> critical, std::vector<double> atomic,
    std::vector<std::pair<std::int32_t, std::vector<double>>> handouts) {
  views::team_costs costs;
  costs.threads = threads;
  costs.team = threads;
  costs.region_seconds = 1e-6;
  costs.slice_start = 2459961;
  costs.slice_candidates = 40000;
  costs.slice_primes = 5400;
  costs.critical_seconds = std::move(critical);
  costs.atomic_seconds = std::move(atomic);
  costs.handout_seconds = std::move(handouts);
  return costs;
}

// `count` estimates around `median`, their MAD a twentieth of it: a quiet machine's.
inline std::vector<double> estimates_about(double median, std::size_t count) {
  std::vector<double> estimates;
  for (std::size_t at = 0; at < count; ++at) {
    estimates.push_back(median * (1.0 + 0.05 * static_cast<double>(at % 3) - 0.05));
  }
  return estimates;
}

// What the probe saw of a step of two threads on the range of the five, on CPUs 0
// and 8: the first thread's work of the range's, each one's hand-outs, and the first
// one's idle end of the step's 0.234 seconds.
inline views::probed_step probed_pair(const char* program, const step_variant& step,
                                      std::int64_t first_work, std::int64_t handouts,
                                      double idle_seconds) {
  views::probed_step seen;
  seen.programs = {program};
  seen.step = step;
  seen.plain_seconds = 0.220;
  seen.view.team = 2;
  seen.view.prime_count = 204648;
  seen.view.seconds = 0.234;
  const std::int64_t total = 204'000'000;
  for (const std::int64_t work : {first_work, total - first_work}) {
    views::thread_view thread;
    thread.candidates = 1'499'999 * work / total;
    thread.work = work;
    thread.handouts = handouts;
    thread.raises = 102'324;
    thread.cpu = seen.view.threads.empty() ? 0 : 8;
    thread.busy_seconds = 0.234 - (seen.view.threads.empty() ? idle_seconds : 0.0);
    thread.idle_seconds = seen.view.threads.empty() ? idle_seconds : 0.0;
    thread.last_end_seconds = thread.busy_seconds;
    seen.view.threads.push_back(thread);
  }
  return seen;
}

}  // namespace tally::testing
