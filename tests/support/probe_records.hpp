// The probe's records built by hand as tally_probe makes them: a team's costs, a
// thread's part of a step, a step as the probe saw it, and the stand-in probe's own
// views and sweep of the fixed range. Header only and free of the test framework, so
// that the stand-in probe writes the very records the tests build in-process.
#pragma once

#include <sched.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/candidates.hpp"
#include "core/sweep_steps.hpp"
#include "core/variants.hpp"
#include "views/probe_document.hpp"
#include "views/probe_views.hpp"
#include "views/sweep_document.hpp"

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
inline views::probed_step probed_pair(const char* program, const core::step_variant& step,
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

// The fixed range and each candidate's work, as the probe counts them.
struct fixed_range {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  std::int32_t candidates = 0;
  std::vector<std::int32_t> work;
  std::vector<std::int32_t> primes;  // 1 for a prime
};

inline fixed_range stand_in_range() {
  fixed_range range;
  std::int32_t no_count = 0;
  core::init_range(range.range_start, range.range_end, no_count);
  range.candidates = core::candidate_count(range.range_start, range.range_end);
  for (std::int32_t index = 0; index < range.candidates; ++index) {
    std::int32_t remainders = 0;
    const std::int32_t flag = core::trial_division(
        range.range_start + 2 * index,
        [&remainders](std::int32_t, std::int32_t) noexcept { remainders += 1; });
    range.work.push_back(remainders);
    range.primes.push_back(flag);
    range.prime_count += flag;
  }
  return range;
}

// The `thread`-th CPU this process may run on, in turn: where a probe's threads are
// seen, which its reader checks against the CPUs it may use itself.
inline std::int32_t cpu_of(std::int32_t thread) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<std::int32_t> cpus;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        cpus.push_back(static_cast<std::int32_t>(cpu));
      }
    }
  }
  return cpus.empty() ? 0 : cpus[static_cast<std::size_t>(thread) % cpus.size()];
}

// `step` seen as the static split of its team would share the range, one contiguous
// block a thread, with the hand-outs its schedule makes of each block; `extra_work`
// more remainders on the first thread than the range has.
inline views::step_view stand_in_view(const fixed_range& range,
                                      const core::step_variant& step,
                                      std::int64_t extra_work) {
  views::step_view view;
  view.team = step.threads;
  view.prime_count = range.prime_count;
  view.seconds = 0.25;
  view.sample_stride = 1024;
  const std::int32_t share = range.candidates / step.threads;
  const std::int32_t longer = range.candidates % step.threads;
  std::int32_t start = 0;
  for (std::int32_t thread = 0; thread < step.threads; ++thread) {
    const std::int32_t end = start + share + (thread < longer ? 1 : 0);
    views::thread_view part;
    part.candidates = end - start;
    part.work = thread == 0 ? extra_work : 0;
    for (std::int32_t index = start; index < end; ++index) {
      part.work += range.work[static_cast<std::size_t>(index)];
      part.raises += range.primes[static_cast<std::size_t>(index)];
    }
    // The chunks that start in the block: their sum over the blocks is the range's.
    part.handouts =
        step.schedule == core::schedule_kind::dynamic
            ? (end + step.chunk - 1) / step.chunk - (start + step.chunk - 1) / step.chunk
            : 1;
    part.cpu = cpu_of(thread);
    part.busy_seconds = thread == 0 ? 0.2 : 0.25;
    part.idle_seconds = view.seconds - part.busy_seconds;
    part.first_start_seconds = 0.0;
    part.last_end_seconds = part.busy_seconds;
    part.samples = {{0.0, start}, {0.1, start + 1024}};
    view.threads.push_back(part);
    start = end;
  }
  return view;
}

// A team's costs as a quiet machine's: raises and hand-outs of the given seconds,
// a hand-out of chunks of one at `chunk_one`.
inline views::team_costs quiet_team_costs(std::int32_t threads,
                                          std::span<const std::int32_t> chunks,
                                          double critical, double atomic, double handout,
                                          double chunk_one, std::size_t repetitions) {
  std::vector<std::pair<std::int32_t, std::vector<double>>> handouts;
  for (const std::int32_t chunk : chunks) {
    handouts.emplace_back(chunk,
                          estimates_about(chunk == 1 ? chunk_one : handout, repetitions));
  }
  return team_costs_of(threads, estimates_about(critical, repetitions),
                       estimates_about(atomic, repetitions), handouts);
}

// The speed-up each step of the stand-in sweep is timed at, over the one-thread static
// split with atomic updates: on two threads, dynamic,100 with atomic updates clearly
// ahead of the other dynamic steps, and the static split well short of the model.
inline double designed_speedup(const core::step_variant& step) {
  if (step.threads == 1) {
    return step.raise == core::raise_kind::atomic && step.chunk == 0 ? 1.0 : 0.98;
  }
  if (step.chunk == 100 && step.raise == core::raise_kind::atomic) {
    return 1.95;
  }
  return step.chunk == 0 ? 1.6 : 1.92;
}

// The stand-in probe's sweep of `range` (as `stand_in_range` gives it, costly to count)
// in `repetitions` on a machine of `usable` CPUs (of
// `claimed` by its word): the range's own counts in every view, seconds at the
// designed speed-ups, a little apart from one repetition to the next, and costs as a
// quiet machine's. With the fault sweep_untold, the two-thread team's critical
// sections and hand-outs cannot be told from none; with sweep_beyond, dynamic,1 with
// critical sections on two threads comes out faster than two threads can be in every
// repetition; with sweep_waited, the largest team's threads wait for CPUs other work
// holds, and its steps run a fifth slower for it; with sweep_too_fast, the largest
// team's runs take no time a team of its size could.
inline views::sweep_document stand_in_sweep(const fixed_range& range,
                                            std::int32_t repetitions, std::int32_t usable,
                                            std::int32_t claimed,
                                            const std::string& fault) {
  views::sweep_document document;
  document.range_start = range.range_start;
  document.range_end = range.range_end;
  document.prime_count = range.prime_count;
  document.usable_cpus = claimed;
  document.repetitions = repetitions;
  const std::vector<std::int32_t> chunks = {1, 10, 100, 1000};
  // Uncontended on one thread, dearer on two.
  for (const std::int32_t team : {1, 2}) {
    if (team > usable) {
      break;
    }
    document.teams.push_back(
        team == 1 ? quiet_team_costs(1, chunks, 5e-9, 2e-9, 3e-8, 2e-9, 6)
                  : quiet_team_costs(2, chunks, 3e-8, 1e-8, 3e-8, 2e-8, 6));
    document.teams.back().handout_seconds[2].second = estimates_about(5e-8, 6);
    document.teams.back().handout_seconds[3].second = estimates_about(1e-7, 6);
  }
  if (fault == "sweep_untold" && document.teams.size() > 1) {
    const std::vector<double> either_side = {2e-8, -1e-8, 3e-8, -2e-8, 1e-8, -3e-8};
    document.teams[1].critical_seconds = either_side;
    for (auto& [chunk, estimates] : document.teams[1].handout_seconds) {
      estimates = either_side;
    }
  }
  const core::step_variant beyond = {core::schedule_kind::dynamic, 1,
                                     core::raise_kind::critical, 2};
  const double beyond_speedups[] = {2.45, 2.3, 2.6, 2.5, 2.4};
  const std::span<const core::step_variant> steps = core::sweep_steps_for(usable);
  for (const core::step_variant& step : steps) {
    views::swept_step swept;
    swept.step = step;
    swept.prime_count = range.prime_count;
    for (std::int32_t repetition = 0; repetition < repetitions; ++repetition) {
      const double drift = 1.0 + 0.01 * (repetition % 3);
      const double speedup =
          fault == "sweep_beyond" && swept.step == beyond
              ? beyond_speedups[static_cast<std::size_t>(repetition) % 5]
              : designed_speedup(swept.step);
      swept.seconds.push_back(0.4 * drift / speedup);
    }
    swept.waited.assign(swept.seconds.size(), 0.0);
    // Other load on the largest team's CPUs: its threads wait for them, and its steps
    // run a fifth slower for it.
    if (fault == "sweep_waited" && swept.step.threads == usable && usable > 1) {
      for (std::size_t repetition = 0; repetition < swept.seconds.size(); ++repetition) {
        swept.seconds[repetition] *= 1.25;
        swept.waited[repetition] = 0.25 * swept.seconds[repetition] * usable;
      }
    }
    // As a probe that times nothing: a run no team of its size could make.
    if (fault == "sweep_too_fast" && swept.step.threads == usable) {
      swept.seconds.assign(swept.seconds.size(), 1e-9);
    }
    swept.view = stand_in_view(range, swept.step, 0);
    for (views::thread_view& thread : swept.view.threads) {
      thread.samples.clear();
    }
    swept.view.sample_stride = 0;
    document.steps.push_back(std::move(swept));
  }
  return document;
}

}  // namespace tally::testing
