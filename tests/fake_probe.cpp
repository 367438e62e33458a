// A stand-in for tally_probe, installed under its name beside the stand-ins for the
// five: a document of the probe's layout whose counts are the fixed range's own, so
// that tally_compare accepts it, and faults on request through FAKE_TALLY_FAULT
// (tally_probe:<fault>, among pairs separated by commas). With --round-costs, the
// costs a round times, or a fault of round_costs_exit, round_costs_malformed,
// round_costs_absurd (a critical section of 50 ms) or round_costs_foreign_cpu. With
// --sweep, the sweep of a machine of two usable CPUs, its progress on standard error
// with --progress (of fewer with --usable), or a fault of sweep_exit, sweep_malformed,
// sweep_more_cpus, sweep_too_fast, sweep_hang (runs until it is killed) or
// sweep_hostile_progress (progress lines no sweep could say, before its own), or its
// figures made hard to tell by sweep_untold or sweep_beyond, or its largest team slowed
// by other load on its CPUs, its threads seen waiting for them, by sweep_waited. The
// round's transfer follows FAKE_TALLY_STATES, as `machine_states_stand_in.hpp` says.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/candidates.hpp"
#include "core/sweep_steps.hpp"
#include "core/variants.hpp"
#include "tests/support/machine_states_stand_in.hpp"
#include "tests/support/probe_records.hpp"
#include "views/probe_document.hpp"
#include "views/round_costs_document.hpp"
#include "views/sweep_document.hpp"

namespace {

using tally::testing::estimates_about;

std::string probe_fault() {
  const char* setting = std::getenv("FAKE_TALLY_FAULT");
  std::stringstream entries(setting == nullptr ? "" : setting);
  for (std::string entry; std::getline(entries, entry, ',');) {
    if (entry.starts_with("tally_probe:")) {
      return entry.substr(std::strlen("tally_probe:"));
    }
  }
  return "";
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

fixed_range the_range() {
  fixed_range range;
  std::int32_t no_count = 0;
  tally::init_range(range.range_start, range.range_end, no_count);
  range.candidates = tally::candidate_count(range.range_start, range.range_end);
  for (std::int32_t index = 0; index < range.candidates; ++index) {
    std::int32_t remainders = 0;
    const std::int32_t flag = tally::trial_division(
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
std::int32_t cpu_of(std::int32_t thread) {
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
tally::views::step_view view_of(const fixed_range& range, const tally::step_variant& step,
                                std::int64_t extra_work) {
  tally::views::step_view view;
  view.team = step.threads;
  view.prime_count = range.prime_count;
  view.seconds = 0.25;
  view.sample_stride = 1024;
  const std::int32_t share = range.candidates / step.threads;
  const std::int32_t longer = range.candidates % step.threads;
  std::int32_t start = 0;
  for (std::int32_t thread = 0; thread < step.threads; ++thread) {
    const std::int32_t end = start + share + (thread < longer ? 1 : 0);
    tally::views::thread_view part;
    part.candidates = end - start;
    part.work = thread == 0 ? extra_work : 0;
    for (std::int32_t index = start; index < end; ++index) {
      part.work += range.work[static_cast<std::size_t>(index)];
      part.raises += range.primes[static_cast<std::size_t>(index)];
    }
    // The chunks that start in the block: their sum over the blocks is the range's.
    part.handouts =
        step.schedule == tally::schedule_kind::dynamic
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
tally::views::team_costs costs_of(std::int32_t threads,
                                  std::span<const std::int32_t> chunks, double critical,
                                  double atomic, double handout, double chunk_one,
                                  std::size_t repetitions) {
  std::vector<std::pair<std::int32_t, std::vector<double>>> handouts;
  for (const std::int32_t chunk : chunks) {
    handouts.emplace_back(chunk,
                          estimates_about(chunk == 1 ? chunk_one : handout, repetitions));
  }
  return tally::testing::team_costs_of(threads, estimates_about(critical, repetitions),
                                       estimates_about(atomic, repetitions), handouts);
}

// One step per distinct step of the four parallel programs, as the probe runs them,
// with the programs that run each.
std::vector<std::pair<tally::step_variant, std::vector<std::string>>> probed_steps() {
  std::vector<std::pair<tally::step_variant, std::vector<std::string>>> steps;
  for (const tally::program_variant& program : tally::program_variants) {
    if (program.step.schedule == tally::schedule_kind::serial) {
      continue;
    }
    const auto found = std::find_if(steps.begin(), steps.end(), [&](const auto& step) {
      return step.first == program.step;
    });
    if (found == steps.end()) {
      steps.push_back({program.step, {program.name}});
    } else {
      found->second.emplace_back(program.name);
    }
  }
  return steps;
}

// The teams of the probed steps, ascending, and each one's chunks.
std::map<std::int32_t, std::vector<std::int32_t>> probed_teams() {
  std::map<std::int32_t, std::set<std::int32_t>> chunks;
  for (const auto& [step, programs] : probed_steps()) {
    chunks[step.threads];
    if (step.schedule == tally::schedule_kind::dynamic) {
      chunks[step.threads].insert(step.chunk);
    }
  }
  std::map<std::int32_t, std::vector<std::int32_t>> teams;
  for (const auto& [team, of_team] : chunks) {
    teams[team] = {of_team.begin(), of_team.end()};
  }
  return teams;
}

// The full probe's document, its counts the range's own but for `extra_work` more
// remainders in its first step's view.
std::string view_document(std::int64_t extra_work) {
  const fixed_range range = the_range();
  tally::views::probe_document document;
  document.range_start = range.range_start;
  document.range_end = range.range_end;
  for (const auto& [step, programs] : probed_steps()) {
    const std::int64_t extra = document.steps.empty() ? extra_work : 0;
    document.steps.push_back({programs, step, 0.24, view_of(range, step, extra), {}});
  }
  for (const auto& [team, chunks] : probed_teams()) {
    document.teams.push_back(costs_of(team, chunks, 2e-8, 2e-8, 2e-8, 2e-8, 15));
  }
  return tally::views::probe_document_json(document);
}

// What `--round-costs` prints: each team's costs, and a transfer between the CPUs of
// the largest team's first two threads.
std::string round_costs_document(const std::string& fault) {
  tally::views::round_costs costs;
  // A critical section of 50 ms, which no step of the range could have paid.
  const double critical = fault == "round_costs_absurd" ? 0.05 : 3e-8;
  for (const auto& [team, chunks] : probed_teams()) {
    costs.teams.push_back(costs_of(team, chunks, critical, 1e-8, 5e-8, 2e-8, 3));
    costs.threads = team;
  }
  for (std::int32_t thread = 0; thread < costs.threads; ++thread) {
    // A CPU no process of this machine has, as a document from elsewhere would say.
    costs.cpus.push_back(fault == "round_costs_foreign_cpu" ? 65000 : cpu_of(thread));
  }
  // The round the programs just ran in, near or far, as the stand-ins share it.
  const double transfer = tally::testing::machine_state_now() == 'f' ? 2.4e-7 : 5e-8;
  tally::testing::count_round_timed();
  costs.transfer_seconds = costs.threads > 1 ? transfer : 0.0;
  costs.transfers = costs.threads > 1 ? 1000 : 0;
  return tally::views::round_costs_json(costs);
}

// The speed-up each step of the stand-in sweep is timed at, over the one-thread static
// split with atomic updates: on two threads, dynamic,100 with atomic updates clearly
// ahead of the other dynamic steps, and the static split well short of the model.
double designed_speedup(const tally::step_variant& step) {
  if (step.threads == 1) {
    return step.raise == tally::raise_kind::atomic && step.chunk == 0 ? 1.0 : 0.98;
  }
  if (step.chunk == 100 && step.raise == tally::raise_kind::atomic) {
    return 1.95;
  }
  return step.chunk == 0 ? 1.6 : 1.92;
}

// What `--sweep` prints for `repetitions` on a machine of two usable CPUs: the
// range's own counts in every view, seconds at the designed speed-ups, a little
// apart from one repetition to the next, and costs as a quiet machine's. With the
// fault sweep_untold, the two-thread team's critical sections and hand-outs cannot be
// told from none; with sweep_beyond, dynamic,1 with critical sections on two threads
// comes out faster than two threads can be in every repetition.
std::string sweep_document(std::int32_t repetitions, bool progress, std::int32_t usable,
                           std::int32_t claimed, const std::string& fault) {
  const fixed_range range = the_range();
  tally::views::sweep_document document;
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
    document.teams.push_back(team == 1 ? costs_of(1, chunks, 5e-9, 2e-9, 3e-8, 2e-9, 6)
                                       : costs_of(2, chunks, 3e-8, 1e-8, 3e-8, 2e-8, 6));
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
  const tally::step_variant beyond = {tally::schedule_kind::dynamic, 1,
                                      tally::raise_kind::critical, 2};
  const double beyond_speedups[] = {2.45, 2.3, 2.6, 2.5, 2.4};
  const std::span<const tally::step_variant> steps = tally::sweep_steps_for(usable);
  for (std::size_t at = 0; at < steps.size(); ++at) {
    tally::views::swept_step swept;
    swept.step = steps[at];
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
    swept.view = view_of(range, swept.step, 0);
    for (tally::views::thread_view& thread : swept.view.threads) {
      thread.samples.clear();
    }
    swept.view.sample_stride = 0;
    document.steps.push_back(std::move(swept));
    if (progress) {
      std::fprintf(stderr, "tally_probe: sweep: %zu of %zu runs, about 1 s left\n",
                   at + 1, steps.size());
    }
  }
  return tally::views::sweep_document_json(document);
}

// `--sweep [--repeats N] [--usable CPUS] [--progress]`, as the probe takes them: a
// machine of two usable CPUs, or of fewer when asked.
int sweep(int argc, char** argv, const std::string& fault) {
  std::int32_t repetitions = tally::sweep_default_repetitions;
  std::int32_t usable = 2;
  bool progress = false;
  for (int at = 2; at < argc; ++at) {
    if (std::strcmp(argv[at], "--repeats") == 0 && at + 1 < argc) {
      repetitions = std::atoi(argv[++at]);
    } else if (std::strcmp(argv[at], "--usable") == 0 && at + 1 < argc) {
      usable = std::clamp(std::atoi(argv[++at]), 1, 2);
    } else if (std::strcmp(argv[at], "--progress") == 0) {
      progress = true;
    } else {
      std::fputs("fake: usage: --sweep [--repeats N] [--usable CPUS] [--progress]\n",
                 stderr);
      return 2;
    }
  }
  if (progress && fault == "sweep_hostile_progress") {
    for (const char* line :
         {"-7 of -3 runs, about -2000000000 s left", "5 of 3 runs, about 1 s left",
          "1 of 0 runs, about 1 s left", "1 of 20 runs, about -1 s left",
          "1 of 4294967297 runs, about 1 s left"}) {
      std::fprintf(stderr, "tally_probe: sweep: %s\n", line);
    }
  }
  if (progress) {
    std::fputs("tally_probe: sweep: 0 of 20 runs, about 2 s left\n", stderr);
  }
  if (fault == "sweep_hang") {
    for (;;) {
      pause();
    }
  }
  if (fault == "sweep_exit") {
    std::fputs("fake: failing on purpose\n", stderr);
    return 3;
  }
  // As a probe that counts CPUs the caller does not: more than it may use.
  const std::int32_t claimed = fault == "sweep_more_cpus" ? 65536 : usable;
  std::fputs(fault == "sweep_malformed"
                 ? "{\"sweep\":{}}\n"
                 : sweep_document(repetitions, progress, usable, claimed, fault).c_str(),
             stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fault = probe_fault();
  const bool team_start = argc == 3 && std::strcmp(argv[1], "--team-start") == 0;
  if (fault == "exit" || (team_start && fault == "team_start_exit")) {
    std::fputs("fake: failing on purpose\n", stderr);
    return 3;
  }
  // As an OpenMP run-time does of a setting it ignores, then runs as ever.
  if (fault == "complain" || (team_start && fault == "team_start_complain")) {
    std::fputs("fake: invalid value for \033]0;FAKE_SETTING\a\n", stderr);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--sweep") == 0) {
    return sweep(argc, argv, fault);
  }
  if (argc == 2 && std::strcmp(argv[1], "--round-costs") == 0) {
    if (fault == "round_costs_exit") {
      std::fputs("fake: failing on purpose\n", stderr);
      return 3;
    }
    std::fputs(fault == "round_costs_malformed" ? "{\"round_costs\":{}}\n"
                                                : round_costs_document(fault).c_str(),
               stdout);
    return 0;
  }
  if (team_start) {
    tally::views::team_start start;
    start.threads = std::atoi(argv[2]);
    start.team = start.threads;
    start.seconds = 0.0001;
    std::fputs(tally::views::team_start_json(start).c_str(), stdout);
    return 0;
  }
  if (fault == "malformed") {
    std::fputs("{\"range\":", stdout);
    return 0;
  }
  std::fputs(view_document(fault == "wrong_work" ? 1 : 0).c_str(), stdout);
  return 0;
}
