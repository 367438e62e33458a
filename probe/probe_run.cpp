// Everything is measured after one empty region, so that the team already stands
// and no step pays its start; the start is measured alone, in fresh processes.
#include "probe/probe_run.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/candidates.hpp"
#include "core/variants.hpp"
#include "parallel/count_steps.hpp"
#include "probe/instrumented_steps.hpp"
#include "probe/round_costs.hpp"
#include "probe/sweep.hpp"
#include "probe/team_start.hpp"
#include "views/probe_document.hpp"
#include "views/round_costs_document.hpp"

namespace tally::probe {
namespace {

// The costs' slice and repetitions. After each round the fewest that tell the costs
// a program pays from noise, as the rounds' median then narrows them; once in the full
// probe, for a build explained without them, enough for a median of its own.
constexpr std::int32_t cost_candidates = 20000;
constexpr std::int32_t round_repetitions = 4;
constexpr std::int32_t full_repetitions = 8;
// The largest team `--team-start` starts: beyond any team the programs are built with.
constexpr std::int32_t largest_team_start = 256;

// The dynamic steps of the probed steps on a team of `threads`: those whose hand-outs
// are costed on it.
std::vector<core::step_variant> dynamic_steps_of(std::int32_t threads) {
  std::vector<core::step_variant> steps;
  for (const probed_step& probed : probed_steps) {
    if (probed.step.threads == threads &&
        probed.step.schedule == core::schedule_kind::dynamic) {
      steps.push_back(probed.step);
    }
  }
  return steps;
}

// The teams of the probed steps, ascending.
std::vector<std::int32_t> probed_teams() {
  std::set<std::int32_t> teams;
  for (const probed_step& probed : probed_steps) {
    teams.insert(probed.step.threads);
  }
  return {teams.begin(), teams.end()};
}

// Any step the costs time on a team of the probed steps: the static split with either
// raise, or a probed dynamic step.
constexpr auto cost_steps = [] {
  std::array<core::step_variant, 3 * probed_steps.size()> steps{};
  std::size_t at = 0;
  for (const probed_step& probed : probed_steps) {
    steps[at++] = {core::schedule_kind::static_blocks, 0, core::raise_kind::critical,
                   probed.step.threads};
    steps[at++] = {core::schedule_kind::static_blocks, 0, core::raise_kind::atomic,
                   probed.step.threads};
    steps[at++] = probed.step;
  }
  return steps;
}();

void run_cost_step(const core::step_variant& step, timed_test test,
                   std::int32_t range_start, std::int32_t range_end,
                   std::int32_t& prime_count) {
  [&]<std::size_t... index>(std::index_sequence<index...>) {
    bool done = false;
    const auto run = [&]<std::size_t at>() {
      if (!done && step == cost_steps[at]) {
        switch (test) {
          case timed_test::programs:
            parallel::count_step<cost_steps[at]>(range_start, range_end, prime_count);
            break;
          case timed_test::every_prime:
            parallel::count_with<every_prime, cost_steps[at]>(range_start, range_end,
                                                              prime_count);
            break;
          case timed_test::no_prime:
            parallel::count_with<no_prime, cost_steps[at]>(range_start, range_end,
                                                           prime_count);
            break;
        }
        done = true;
      }
    };
    (run.template operator()<index>(), ...);
  }
  (std::make_index_sequence<cost_steps.size()>());
}

// Each probed team's costs on the middle slice.
std::vector<views::team_costs> costs_in_middle(std::int32_t range_start,
                                               std::int32_t range_end,
                                               std::int32_t repetitions, bool holds) {
  const std::int32_t slice_start =
      middle_slice_start(range_start, range_end, cost_candidates);
  std::vector<views::team_costs> teams;
  for (const std::int32_t threads : probed_teams()) {
    teams.push_back(time_team_costs(threads, dynamic_steps_of(threads), slice_start,
                                    cost_candidates, repetitions, holds, run_cost_step));
  }
  return teams;
}

std::string full_probe() {
  omp_set_num_threads(largest_probed_team);
#pragma omp parallel
  {}
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  core::init_range(range_start, range_end, prime_count);

  const std::vector<std::int32_t> work = candidate_work(range_start, range_end);
  views::probe_document document;
  document.range_start = range_start;
  document.range_end = range_end;
  for (std::size_t step = 0; step < probed_steps.size(); ++step) {
    views::probed_step probed;
    probed.step = probed_steps[step].step;
    for (std::size_t at = 0; at < probed_steps[step].running; ++at) {
      probed.programs.emplace_back(probed_steps[step].programs[at]);
    }
    probed.plain_seconds = run_plain(step, range_start, range_end, prime_count);
    probed.view = run_instrumented(step, range_start, range_end, work);
    document.steps.push_back(std::move(probed));
  }
  document.teams = costs_in_middle(range_start, range_end, full_repetitions, true);
  return views::probe_document_json(document);
}

std::string round_costs_text() {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  core::init_range(range_start, range_end, prime_count);
  views::round_costs costs;
  costs.teams = costs_in_middle(range_start, range_end, round_repetitions, false);
  // Between two threads of the largest team on CPUs of their own: a team larger than
  // the CPUs would put its first two threads on one CPU, timing its time slices.
  const transfer_timing transfer =
      time_transfers(std::max(1, std::min(largest_probed_team, usable_cpus())));
  costs.threads = transfer.team;
  costs.cpus = transfer.cpus;
  costs.transfer_seconds = transfer.seconds;
  costs.transfers = transfer.transfers;
  return views::round_costs_json(costs);
}

constexpr const char* usage =
    "tally_probe: usage: tally_probe [--team-start THREADS | --round-costs | --sweep "
    "[--repeats N] [--usable CPUS] [--progress]]\n";

// A whole number of at most `digits` digits from 1 to `most`, or 0 for anything else.
std::int32_t count_in(const std::string& text, std::size_t digits, std::int32_t most) {
  if (text.empty() || text.size() > digits ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  const std::int32_t count = std::stoi(text);
  return count >= 1 && count <= most ? count : 0;
}

// What `--sweep` was asked: the repetitions, the CPUs its caller counts as usable
// (this process's own when not given) and whether to say how far it is; none for
// arguments that are not these, each at most once.
struct sweep_asked {
  std::int32_t repetitions = core::sweep_default_repetitions;
  std::int32_t usable = 0;
  bool progress = false;
};

std::optional<sweep_asked> sweep_arguments(int argc, char** argv) {
  sweep_asked asked;
  bool repeats_given = false;
  for (int at = 2; at < argc; ++at) {
    const std::string argument = argv[at];
    if (argument == "--progress" && !asked.progress) {
      asked.progress = true;
    } else if (argument == "--repeats" && at + 1 < argc && !repeats_given) {
      asked.repetitions = count_in(argv[++at], 4, core::sweep_most_repetitions);
      repeats_given = true;
      if (asked.repetitions == 0) {
        return std::nullopt;
      }
    } else if (argument == "--usable" && at + 1 < argc && asked.usable == 0) {
      asked.usable = count_in(argv[++at], 5, 1 << 16);
      if (asked.usable == 0) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return asked;
}

// The sweep, saying how far it is on standard error when asked: one line per run. Its
// teams fit the CPUs the caller counts as usable, a quota among them, and never more
// than this process may use.
std::string sweep_text(const sweep_asked& asked) {
  const std::int32_t own = usable_cpus();
  const views::sweep_document run = run_sweep(
      asked.repetitions, asked.usable > 0 ? std::min(asked.usable, own) : own,
      [progress = asked.progress](std::int32_t done, std::int32_t total,
                                  double seconds_left) {
        if (progress) {
          std::fprintf(stderr, "tally_probe: sweep: %d of %d runs, about %.0f s left\n",
                       done, total, seconds_left);
          std::fflush(stderr);
        }
      });
  return views::sweep_document_json(run);
}

// The team `--team-start` is asked to start: a whole number from 1 to the largest
// team a run-time is asked for here; 0 for anything else.
std::int32_t team_asked(const char* argument) {
  return count_in(argument, 3, largest_team_start);
}

}  // namespace

int run_probe(int argc, char** argv) {
  std::string text;
  if (argc >= 2 && std::strcmp(argv[1], "--sweep") == 0) {
    const std::optional<sweep_asked> asked = sweep_arguments(argc, argv);
    if (!asked) {
      std::fputs(usage, stderr);
      return 2;
    }
    text = sweep_text(*asked);
  } else if (argc == 1) {
    text = full_probe();
  } else if (argc == 3 && std::strcmp(argv[1], "--team-start") == 0 &&
             team_asked(argv[2]) > 0) {
    views::team_start start;
    start.threads = team_asked(argv[2]);
    start.seconds = team_start_seconds(start.threads, start.team);
    text = views::team_start_json(start);
  } else if (argc == 2 && std::strcmp(argv[1], "--round-costs") == 0) {
    text = round_costs_text();
  } else {
    std::fputs(usage, stderr);
    return 2;
  }
  errno = 0;
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ||
      std::ferror(stdout) != 0) {
    std::fprintf(stderr, "tally_probe: write error: %s\n",
                 errno != 0 ? std::strerror(errno) : "unknown");
    return 1;
  }
  return 0;
}

}  // namespace tally::probe
