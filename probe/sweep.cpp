// Every step runs in this one process, so that the steps differ only in their
// schedule, raise and team: the same test, the same loop body, the same warm caches.
// The light test keeps its tallies in a slot of its own per thread, on a cache line
// of its own, found through a pointer set before the step starts its threads and
// cleared after they end, as the instrumented steps do; it reads the clock only at a
// thread's first candidate, at the ends of chunks and blocks, at every 16th candidate
// and over the range's tail, so that it costs the step little.
#include "probe/sweep.hpp"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "core/candidates.hpp"
#include "parallel/count_steps.hpp"
#include "probe/instrumented_steps.hpp"
#include "probe/round_costs.hpp"
#include "statistics/summary.hpp"

namespace tally::probe {
namespace {

using clock = std::chrono::steady_clock;

double seconds_between(clock::time_point from, clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

constexpr std::int32_t end_read_mask = 15;
constexpr std::int32_t tail_read = 64;

struct alignas(64) view_slot {
  std::int64_t candidates = 0;
  std::int64_t handouts = 0;
  std::int64_t raises = 0;
  std::int32_t previous_index = -2;
  std::int32_t hand_out_end = 0;  // first index past the chunk or block being tested
  std::int32_t team = 0;          // the team's size and this thread's CPU, at its first
  std::int32_t cpu = -1;
  clock::time_point first_start;
  clock::time_point last_end;
  std::vector<std::uint64_t> tested;  // a bit per candidate index
};

struct view_state {
  std::int32_t range_start = 0;
  std::int32_t candidates = 0;
  std::int32_t tail_from = 0;
  std::int32_t chunk = 0;  // 0 for the static split
  std::array<view_slot, largest_sweep_team> slots;
};

view_state* active_view = nullptr;

// The first index past the hand-out that starts at `index` for thread `thread` of a
// team of `team`: the chunk's end, or the end of the block the static schedule gives
// the thread (the first count % team threads one candidate more, as both run-times
// split it), or never when the block does not start there.
std::int32_t hand_out_end(const view_state& state, std::int32_t thread, std::int32_t team,
                          std::int32_t index) {
  if (state.chunk > 0) {
    return (index / state.chunk + 1) * state.chunk;
  }
  const std::int32_t share = state.candidates / team;
  const std::int32_t longer = state.candidates % team;
  const std::int32_t start = thread * share + std::min(thread, longer);
  return index == start ? start + share + (thread < longer ? 1 : 0)
                        : std::numeric_limits<std::int32_t>::max();
}

std::int32_t viewed_test(std::int32_t candidate) {
  view_state& state = *active_view;
  const std::int32_t thread = omp_get_thread_num();
  // The sweep's teams fit the slots; the mask keeps any other in bounds all the same.
  view_slot& slot = state.slots[static_cast<std::size_t>(thread) % state.slots.size()];
  const std::int32_t index = (candidate - state.range_start) >> 1;
  const bool first = slot.candidates == 0;
  if (first) {
    slot.first_start = clock::now();
    // Seen once a thread, outside the timed test: the team the step really got.
    slot.team = omp_get_num_threads();
    slot.cpu = sched_getcpu();
  }
  if (first || index != slot.previous_index + 1 || index >= slot.hand_out_end) {
    slot.handouts += 1;
    slot.hand_out_end = hand_out_end(state, thread, slot.team, index);
  }
  slot.tested[static_cast<std::size_t>(index >> 6)] |= std::uint64_t{1} << (index & 63);
  slot.candidates += 1;
  slot.previous_index = index;
  // The programs' own test; its result only steers branches, as in the steps.
  const std::int32_t found = is_prime(candidate) == 1 ? 1 : 0;
  slot.raises += found;
  if ((index & end_read_mask) == end_read_mask || index >= state.tail_from ||
      index == slot.hand_out_end - 1) {
    slot.last_end = clock::now();
  }
  return found;
}

// `sweep_steps[step]` with `test`, dispatched to the step's own instantiation.
template <parallel::candidate_test test>
void run_step(std::size_t step, std::int32_t range_start, std::int32_t range_end,
              std::int32_t& prime_count) {
  [&]<std::size_t... index>(std::index_sequence<index...>) {
    const auto run = [&]<std::size_t at>() {
      if (step == at) {
        parallel::count_with<test, sweep_steps[at]>(range_start, range_end, prime_count);
      }
    };
    (run.template operator()<index>(), ...);
  }
  (std::make_index_sequence<sweep_step_count>());
}

// Candidates of each team's costs, the slice `--round-costs` times, and their
// repetitions after each of the sweep's: two, forward and back, so that the costs are
// timed over the sweep's whole span and the machine's states in it, as the steps are.
constexpr std::int32_t cost_candidates = 40000;
constexpr std::int32_t cost_repetitions_per_pass = 2;
constexpr std::int32_t region_repetitions = 64;
// The split counting on its own, its two raises and the dynamic steps' chunks.
constexpr std::size_t cost_steps =
    1 + std::size(sweep_raises) + std::size(sweep_chunks) - 1;

// The median of empty regions of the standing team of `threads`, and the team they got.
double region_seconds(std::int32_t threads, std::int32_t& team) {
  omp_set_num_threads(threads);
  std::vector<double> seconds;
  for (std::int32_t repetition = 0; repetition <= region_repetitions; ++repetition) {
    std::int32_t seen = 0;
    const clock::time_point start = clock::now();
#pragma omp parallel default(none) shared(seen)
    {
#pragma omp master
      seen = omp_get_num_threads();
    }
    const double taken = seconds_between(start, clock::now());
    // The first pays for any thread the team lacked: not what a standing team costs.
    if (repetition > 0) {
      seconds.push_back(taken);
    }
    team = seen;
  }
  return statistics::median(seconds);
}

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

sweep_view run_viewed(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                      std::span<const std::int32_t> work) {
  const std::int32_t candidates = candidate_count(range_start, range_end);
  view_state state;
  state.range_start = range_start;
  state.candidates = candidates;
  state.tail_from = candidates - tail_read;
  state.chunk = sweep_steps[step].chunk;
  for (view_slot& slot : state.slots) {
    slot.tested.assign(static_cast<std::size_t>(candidates / 64 + 1), 0);
  }
  sweep_view view;
  active_view = &state;
  const clock::time_point called = clock::now();
  run_step<viewed_test>(step, range_start, range_end, view.prime_count);
  const clock::time_point returned = clock::now();
  active_view = nullptr;

  view.seconds = seconds_between(called, returned);
  const auto threads = static_cast<std::size_t>(sweep_steps[step].threads);
  for (std::size_t thread = 0; thread < state.slots.size(); ++thread) {
    const view_slot& slot = state.slots[thread];
    view.team = std::max(view.team, slot.team);
    if (thread >= threads) {
      continue;
    }
    sweep_thread seen;
    seen.candidates = slot.candidates;
    seen.handouts = slot.handouts;
    seen.raises = slot.raises;
    seen.cpu = slot.cpu;
    for (std::size_t word = 0; word < slot.tested.size(); ++word) {
      for (std::uint64_t bits = slot.tested[word]; bits != 0; bits &= bits - 1) {
        seen.work += work[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
      }
    }
    if (slot.candidates == 0) {
      seen.idle_seconds = view.seconds;
    } else {
      seen.busy_seconds = seconds_between(slot.first_start, slot.last_end);
      seen.idle_seconds = view.seconds - seen.busy_seconds;
    }
    view.threads.push_back(seen);
  }
  return view;
}

double run_timed(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                 std::int32_t& prime_count) {
  prime_count = 0;
  const clock::time_point called = clock::now();
  run_step<is_prime>(step, range_start, range_end, prime_count);
  return seconds_between(called, clock::now());
}

team_costs time_team_costs(std::int32_t threads, std::int32_t slice_start,
                           std::int32_t slice_candidates, std::int32_t repetitions) {
  team_costs costs;
  costs.threads = threads;
  costs.slice_start = slice_start;
  costs.slice_candidates = slice_candidates;
  const std::int32_t slice_end = slice_start + 2 * (slice_candidates - 1);
  serial_count(slice_start, slice_end, costs.slice_primes);
  costs.region_seconds = region_seconds(threads, costs.team);

  // The split counting on its own first, then the sweep's own steps of this team.
  std::vector<std::size_t> timed = {sweep_step_count};
  for (const raise_kind raise : sweep_raises) {
    timed.push_back(sweep_index({schedule_kind::static_blocks, 0, raise, threads}));
  }
  for (const std::int32_t chunk : sweep_chunks) {
    if (chunk > 0) {
      timed.push_back(
          sweep_index({schedule_kind::dynamic, chunk, raise_kind::atomic, threads}));
    }
  }
  std::vector<slice_step> steps(timed.size());
  const auto time_one = [&](std::size_t at) {
    std::int32_t prime_count = 0;
    const clock::time_point called = clock::now();
    if (timed[at] == sweep_step_count) {
      own_count(slice_start, slice_end, threads, prime_count);
    } else {
      run_step<is_prime>(timed[at], slice_start, slice_end, prime_count);
    }
    return seconds_between(called, clock::now());
  };
  for (std::size_t at = 0; at < timed.size(); ++at) {
    static_cast<void>(time_one(at));
  }
  for (std::int32_t repetition = 0; repetition < repetitions; ++repetition) {
    for (std::size_t turn = 0; turn < timed.size(); ++turn) {
      // Forward, then back, as after every round.
      const std::size_t at = repetition % 2 == 0 ? turn : timed.size() - 1 - turn;
      steps[at].seconds.push_back(time_one(at));
    }
  }
  const double team = threads;
  const double raises_per_thread = costs.slice_primes / team;
  costs.critical_seconds = cost_estimates(steps[1], steps[0], raises_per_thread);
  costs.atomic_seconds = cost_estimates(steps[2], steps[0], raises_per_thread);
  std::size_t at = 3;
  for (const std::int32_t chunk : sweep_chunks) {
    if (chunk > 0) {
      const double handouts_per_thread =
          static_cast<double>((slice_candidates + chunk - 1) / chunk) / team;
      costs.handout_seconds.emplace_back(
          chunk, cost_estimates(steps[at++], steps[2], handouts_per_thread));
    }
  }
  return costs;
}

namespace {

// `more` of a team's costs, timed later, added to those of `costs`: its estimates
// after theirs; the region as first timed, and the least team any timing got, so
// that a team short of its threads at any time is seen.
void add_costs(team_costs& costs, const team_costs& more) {
  const auto append = [](std::vector<double>& to, const std::vector<double>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(costs.critical_seconds, more.critical_seconds);
  append(costs.atomic_seconds, more.atomic_seconds);
  for (std::size_t at = 0; at < costs.handout_seconds.size(); ++at) {
    append(costs.handout_seconds[at].second, more.handout_seconds[at].second);
  }
  costs.team = std::min(costs.team, more.team);
}

}  // namespace

sweep_run run_sweep(std::int32_t repetitions, std::int32_t usable,
                    const sweep_progress& progress) {
  sweep_run run;
  init_range(run.range_start, run.range_end, run.prime_count);
  run.usable_cpus = usable;
  run.repetitions = repetitions;
  const std::span<const step_variant> planned = sweep_steps_for(usable);
  const std::vector<std::int32_t> work = candidate_work(run.range_start, run.range_end);

  std::vector<std::int32_t> teams;
  for (const step_variant& step : planned) {
    if (std::find(teams.begin(), teams.end(), step.threads) == teams.end()) {
      teams.push_back(step.threads);
    }
  }
  // Each step is foretold by its own run with the light test once it has had one, by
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
      const std::size_t split =
          sweep_index({schedule_kind::static_blocks, 0, raise_kind::atomic, teams[team]});
      seconds += static_cast<double>(cost_passes_left[team]) *
                 static_cast<double>(cost_steps) * (cost_repetitions_per_pass + 1) *
                 cost_candidates / candidate_count(run.range_start, run.range_end) *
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
    swept_step swept{
        planned[at], run_viewed(at, run.range_start, run.range_end, work), {}, 0};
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
      team_costs timed = time_team_costs(teams[at], slice_start, cost_candidates,
                                         cost_repetitions_per_pass);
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
      run.steps[at].seconds.push_back(
          run_timed(at, run.range_start, run.range_end, found));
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

namespace {

using json = nlohmann::ordered_json;

const char* schedule_name(schedule_kind schedule) {
  return schedule == schedule_kind::static_blocks ? "static" : "dynamic";
}

const char* raise_name(raise_kind raise) {
  return raise == raise_kind::critical ? "critical" : "atomic";
}

json each_thread(const sweep_view& view, auto field) {
  json values = json::array();
  for (const sweep_thread& thread : view.threads) {
    values.push_back(field(thread));
  }
  return values;
}

json view_document(const sweep_view& view) {
  return {
      {"team", view.team},
      {"count", view.prime_count},
      {"seconds", view.seconds},
      {"candidates",
       each_thread(view, [](const sweep_thread& t) { return t.candidates; })},
      {"work", each_thread(view, [](const sweep_thread& t) { return t.work; })},
      {"handouts", each_thread(view, [](const sweep_thread& t) { return t.handouts; })},
      {"raises", each_thread(view, [](const sweep_thread& t) { return t.raises; })},
      {"cpus", each_thread(view, [](const sweep_thread& t) { return t.cpu; })},
      {"busy_seconds",
       each_thread(view, [](const sweep_thread& t) { return t.busy_seconds; })},
      {"idle_seconds",
       each_thread(view, [](const sweep_thread& t) { return t.idle_seconds; })},
  };
}

json team_document(const team_costs& costs) {
  json handouts = json::object();
  for (const auto& [chunk, estimates] : costs.handout_seconds) {
    handouts[std::to_string(chunk)] = estimates;
  }
  return {{"threads", costs.threads},
          {"team", costs.team},
          {"region_seconds", costs.region_seconds},
          {"slice",
           {{"start", costs.slice_start},
            {"candidates", costs.slice_candidates},
            {"primes", costs.slice_primes}}},
          {"raise_seconds",
           {{"critical", costs.critical_seconds}, {"atomic", costs.atomic_seconds}}},
          {"handout_seconds", handouts}};
}

}  // namespace

std::string sweep_json(const sweep_run& run) {
  json steps = json::array();
  for (const swept_step& swept : run.steps) {
    steps.push_back({{"schedule", schedule_name(swept.step.schedule)},
                     {"chunk", swept.step.chunk},
                     {"raise", raise_name(swept.step.raise)},
                     {"threads", swept.step.threads},
                     {"count", swept.prime_count},
                     {"seconds", swept.seconds},
                     {"view", view_document(swept.view)}});
  }
  json teams = json::array();
  for (const team_costs& costs : run.teams) {
    teams.push_back(team_document(costs));
  }
  const json document = {
      {"sweep",
       {{"range", {{"start", run.range_start}, {"end", run.range_end}}},
        {"count", run.prime_count},
        {"usable_cpus", run.usable_cpus},
        {"repetitions", run.repetitions},
        {"teams", teams},
        {"steps", steps}}}};
  return document.dump() + "\n";
}

}  // namespace tally::probe
