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

using tally::testing::cpu_of;
using tally::testing::fixed_range;
using tally::testing::quiet_team_costs;
using tally::testing::stand_in_range;
using tally::testing::stand_in_view;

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

// One step per distinct step of the four parallel programs, as the probe runs them,
// with the programs that run each.
std::vector<std::pair<tally::core::step_variant, std::vector<std::string>>>
probed_steps() {
  std::vector<std::pair<tally::core::step_variant, std::vector<std::string>>> steps;
  for (const tally::core::program_variant& program : tally::core::program_variants) {
    if (program.step.schedule == tally::core::schedule_kind::serial) {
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
    if (step.schedule == tally::core::schedule_kind::dynamic) {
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
  const fixed_range range = stand_in_range();
  tally::views::probe_document document;
  document.range_start = range.range_start;
  document.range_end = range.range_end;
  for (const auto& [step, programs] : probed_steps()) {
    const std::int64_t extra = document.steps.empty() ? extra_work : 0;
    document.steps.push_back(
        {programs, step, 0.24, stand_in_view(range, step, extra), {}});
  }
  for (const auto& [team, chunks] : probed_teams()) {
    document.teams.push_back(quiet_team_costs(team, chunks, 2e-8, 2e-8, 2e-8, 2e-8, 15));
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
    costs.teams.push_back(quiet_team_costs(team, chunks, critical, 1e-8, 5e-8, 2e-8, 3));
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

// `--sweep [--repeats N] [--usable CPUS] [--progress]`, as the probe takes them: a
// machine of two usable CPUs, or of fewer when asked.
int sweep(int argc, char** argv, const std::string& fault) {
  std::int32_t repetitions = tally::core::sweep_default_repetitions;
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
  if (fault == "sweep_malformed") {
    std::fputs("{\"sweep\":{}}\n", stdout);
    return 0;
  }
  const tally::views::sweep_document document = tally::testing::stand_in_sweep(
      stand_in_range(), repetitions, usable, claimed, fault);
  if (progress) {
    for (std::size_t at = 0; at < document.steps.size(); ++at) {
      std::fprintf(stderr, "tally_probe: sweep: %zu of %zu runs, about 1 s left\n",
                   at + 1, document.steps.size());
    }
  }
  std::fputs(tally::views::sweep_document_json(document).c_str(), stdout);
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
