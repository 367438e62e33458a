// Every step runs in this one process, so that the steps differ only in their
// schedule, raise and team: the same test, the same loop body, the same warm caches.
// Each is seen once by the probe's instrumented test, without samples, so that it
// costs the step little.
#include "probe/sweep.hpp"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "core/candidates.hpp"
#include "parallel/count_steps.hpp"
#include "probe/instrumented_steps.hpp"
#include "probe/round_costs.hpp"
#include "probe/run_queue.hpp"

namespace tally::probe {
namespace {

using clock = std::chrono::steady_clock;

double seconds_between(clock::time_point from, clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// `sweep_steps[step]` with `test`, dispatched to the step's own instantiation.
template <parallel::candidate_test test>
void run_step(std::size_t step, std::int32_t range_start, std::int32_t range_end,
              std::int32_t& prime_count) {
  [&]<std::size_t... index>(std::index_sequence<index...>) {
    const auto run = [&]<std::size_t at>() {
      if (step == at) {
        parallel::count_with<test, core::sweep_steps[at]>(range_start, range_end,
                                                          prime_count);
      }
    };
    (run.template operator()<index>(), ...);
  }
  (std::make_index_sequence<core::sweep_step_count>());
}

// Candidates of each team's costs, the slice `--round-costs` times, and their
// repetitions after each of the sweep's: two, forward and back, so that the costs are
// timed over the sweep's whole span and the machine's states in it, as the steps are.
constexpr std::int32_t cost_candidates = 40000;
constexpr std::int32_t cost_repetitions_per_pass = 2;
// The split counting on its own, its two raises and the dynamic steps' chunks.
constexpr std::size_t cost_steps =
    1 + std::size(core::sweep_raises) + std::size(core::sweep_chunks) - 1;

}  // namespace

std::int32_t usable_cpus() {
  // A run-time that binds threads binds the initial one to the first place as it
  // starts, so that the process's own mask then says only that place: the places,
  // made from the mask the process started with, say what its teams may use.
  const int places = omp_get_num_places();
  if (places > 0) {
    std::set<int> cpus;
    for (int place = 0; place < places; ++place) {
      std::vector<int> ids(static_cast<std::size_t>(omp_get_place_num_procs(place)));
      omp_get_place_proc_ids(place, ids.data());
      cpus.insert(ids.begin(), ids.end());
    }
    return std::max(1, static_cast<std::int32_t>(cpus.size()));
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    return 1;
  }
  return std::max(1, CPU_COUNT(&allowed));
}

views::step_view run_viewed(std::size_t step, std::int32_t range_start,
                            std::int32_t range_end, std::span<const std::int32_t> work) {
  return run_seen(core::sweep_steps[step], range_start, range_end, work, false,
                  [&](std::int32_t& prime_count) {
                    run_step<instrumented_test>(step, range_start, range_end,
                                                prime_count);
                  });
}

double run_timed(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                 std::int32_t& prime_count) {
  prime_count = 0;
  const clock::time_point called = clock::now();
  run_step<core::is_prime>(step, range_start, range_end, prime_count);
  return seconds_between(called, clock::now());
}

views::team_costs time_sweep_team_costs(std::int32_t threads, std::int32_t slice_start,
                                        std::int32_t slice_candidates,
                                        std::int32_t repetitions) {
  std::vector<core::step_variant> dynamic_steps;
  for (const std::int32_t chunk : core::sweep_chunks) {
    if (chunk > 0) {
      dynamic_steps.push_back(
          {core::schedule_kind::dynamic, chunk, core::raise_kind::atomic, threads});
    }
  }
  return time_team_costs(
      threads, dynamic_steps, slice_start, slice_candidates, repetitions, true,
      [](const core::step_variant& step, timed_test test, std::int32_t range_start,
         std::int32_t range_end, std::int32_t& prime_count) {
        const std::size_t at = core::sweep_index(step);
        switch (test) {
          case timed_test::programs:
            run_step<core::is_prime>(at, range_start, range_end, prime_count);
            break;
          case timed_test::every_prime:
            run_step<every_prime>(at, range_start, range_end, prime_count);
            break;
          case timed_test::no_prime:
            run_step<no_prime>(at, range_start, range_end, prime_count);
            break;
        }
      });
}

views::sweep_document run_sweep(std::int32_t repetitions, std::int32_t usable,
                                const sweep_progress& progress) {
  views::sweep_document run;
  core::init_range(run.range_start, run.range_end, run.prime_count);
  run.usable_cpus = usable;
  run.repetitions = repetitions;
  const std::span<const core::step_variant> planned = core::sweep_steps_for(usable);
  const std::vector<std::int32_t> work = candidate_work(run.range_start, run.range_end);

  std::vector<std::int32_t> teams;
  for (const core::step_variant& step : planned) {
    if (std::find(teams.begin(), teams.end(), step.threads) == teams.end()) {
      teams.push_back(step.threads);
    }
  }
  // Each step is foretold by its own instrumented run once it has had one, by
  // the first step's over its team before; a team's costs by its static split's share
  // of the slice.
  std::vector<double> foretold(planned.size(), 0.0);
  std::vector<std::int32_t> runs_left(planned.size(), repetitions + 1);
  std::vector<std::int32_t> cost_passes_left(teams.size(), repetitions);
  const auto one_run = [&](std::size_t at) {
    return foretold[at] > 0.0 ? foretold[at] : foretold[0] / planned[at].threads;
  };
  const auto seconds_left = [&]() {
    double seconds = 0.0;
    for (std::size_t at = 0; at < planned.size(); ++at) {
      seconds += runs_left[at] * one_run(at);
    }
    for (std::size_t team = 0; team < teams.size(); ++team) {
      const std::size_t split = core::sweep_index(
          {core::schedule_kind::static_blocks, 0, core::raise_kind::atomic, teams[team]});
      seconds += static_cast<double>(cost_passes_left[team]) *
                 static_cast<double>(cost_steps) * (cost_repetitions_per_pass + 1) *
                 cost_candidates / core::candidate_count(run.range_start, run.range_end) *
                 one_run(split);
    }
    return seconds;
  };
  const std::int32_t total =
      static_cast<std::int32_t>(planned.size()) * (repetitions + 1) +
      static_cast<std::int32_t>(teams.size()) * repetitions;
  std::int32_t done = 0;
  const auto tell = [&]() {
    if (progress) {
      progress(done, total, seconds_left());
    }
  };

  // Told after each run only: before the first, nothing foretells the rest.
  for (std::size_t at = 0; at < planned.size(); ++at) {
    views::swept_step swept{
        planned[at], {}, 0, run_viewed(at, run.range_start, run.range_end, work), {}};
    swept.prime_count = swept.view.prime_count;
    // Every run's count against the first's, which tally_compare checks against the
    // programs'.
    run.prime_count = at == 0 ? swept.prime_count : run.prime_count;
    run.steps.push_back(std::move(swept));
    foretold[at] = run.steps.back().view.seconds;
    runs_left[at] -= 1;
    done += 1;
    tell();
  }
  // The costs on candidates from the middle of the range, as the probe's others, after
  // each repetition's pass over the steps.
  const std::int32_t slice_start =
      middle_slice_start(run.range_start, run.range_end, cost_candidates);
  const auto time_costs = [&]() {
    for (std::size_t at = 0; at < teams.size(); ++at) {
      views::team_costs timed = time_sweep_team_costs(
          teams[at], slice_start, cost_candidates, cost_repetitions_per_pass);
      if (run.teams.size() == at) {
        run.teams.push_back(std::move(timed));
      } else {
        add_costs(run.teams[at], timed);
      }
      cost_passes_left[at] -= 1;
      done += 1;
      tell();
    }
  };
  for (std::int32_t repetition = 0; repetition < repetitions; ++repetition) {
    for (std::size_t turn = 0; turn < planned.size(); ++turn) {
      const std::size_t at = repetition % 2 == 0 ? turn : planned.size() - 1 - turn;
      std::int32_t found = 0;
      // Read outside the timing, so that the reads cost it nothing.
      const double waited_before = process_waited_seconds();
      run.steps[at].seconds.push_back(
          run_timed(at, run.range_start, run.range_end, found));
      run.steps[at].waited.push_back(
          std::max(0.0, process_waited_seconds() - waited_before));
      if (found != run.steps[at].view.prime_count) {
        run.steps[at].prime_count = -1;
      }
      runs_left[at] -= 1;
      done += 1;
      tell();
    }
    time_costs();
  }
  return run;
}

}  // namespace tally::probe
