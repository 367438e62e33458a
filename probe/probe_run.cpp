// Everything is measured after one empty region, so that the team already stands
// and no step pays its start; the start is measured alone, in fresh processes.
#include "probe/probe_run.hpp"

#include <omp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/candidates.hpp"
#include "core/variants.hpp"
#include "probe/instrumented_steps.hpp"
#include "probe/round_costs.hpp"
#include "probe/sweep.hpp"
#include "probe/team_start.hpp"
#include "statistics/summary.hpp"

namespace tally::probe {
namespace {

using json = nlohmann::ordered_json;

// The costs' slice and repetitions. After each round the fewest that tell the costs
// a program pays from noise, as the rounds' median then narrows them; once in the full
// probe, for a build explained without them, enough for a median of its own.
constexpr std::int32_t cost_candidates = 20000;
constexpr std::int32_t round_repetitions = 4;
constexpr std::int32_t full_repetitions = 8;

json pair_of(const step_seen& view, auto field) {
  return json::array({field(view.threads[0]), field(view.threads[1])});
}

const char* schedule_name(schedule_kind schedule) {
  return schedule == schedule_kind::static_blocks ? "static" : "dynamic";
}

const char* raise_name(raise_kind raise) {
  return raise == raise_kind::critical ? "critical" : "atomic";
}

json step_document(const probed_step& probed, const step_seen& view,
                   double plain_seconds) {
  json programs = json::array();
  for (std::size_t at = 0; at < probed.running; ++at) {
    programs.push_back(probed.programs[at]);
  }
  json samples = json::array();
  for (const thread_part& thread : view.threads) {
    json lane = json::array();
    for (const probe_sample& at : thread.samples) {
      lane.push_back(json::array({at.seconds, at.index}));
    }
    samples.push_back(lane);
  }
  return {
      {"programs", programs},
      {"schedule", schedule_name(probed.step.schedule)},
      {"chunk", probed.step.chunk},
      {"raise", raise_name(probed.step.raise)},
      {"team", view.team},
      {"count", view.prime_count},
      {"seconds", view.seconds},
      {"plain_seconds", plain_seconds},
      {"sample_stride", view.sample_stride},
      {"threads_view",
       {{"candidates", pair_of(view, [](const thread_part& t) { return t.candidates; })},
        {"work", pair_of(view, [](const thread_part& t) { return t.work; })},
        {"handouts", pair_of(view, [](const thread_part& t) { return t.handouts; })},
        {"raises", pair_of(view, [](const thread_part& t) { return t.raises; })},
        {"cpus", pair_of(view, [](const thread_part& t) { return t.cpu; })},
        {"busy_seconds",
         pair_of(view, [](const thread_part& t) { return t.busy_seconds; })},
        {"idle_seconds",
         pair_of(view, [](const thread_part& t) { return t.idle_seconds; })},
        {"first_start_seconds",
         pair_of(view, [](const thread_part& t) { return t.first_start_seconds; })},
        {"last_end_seconds",
         pair_of(view, [](const thread_part& t) { return t.last_end_seconds; })}}},
      {"samples", samples},
  };
}

double median_of(const round_cost& cost) {
  return cost.estimates.empty() ? 0.0 : statistics::median(cost.estimates);
}

json cost_document(const round_cost& cost) {
  if (cost.estimates.empty()) {
    return {{"median", 0.0}, {"mad", 0.0}, {"repetitions", 0}};
  }
  return {{"median", statistics::median(cost.estimates)},
          {"mad", statistics::median_absolute_deviation(cost.estimates)},
          {"repetitions", cost.estimates.size()}};
}

round_timings costs_in_middle(std::int32_t range_start, std::int32_t range_end,
                              std::int32_t repetitions) {
  return time_round_costs(middle_slice_start(range_start, range_end, cost_candidates),
                          cost_candidates, repetitions);
}

json full_probe() {
  omp_set_num_threads(2);
#pragma omp parallel
  {}
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  init_range(range_start, range_end, prime_count);

  const std::vector<std::int32_t> work = candidate_work(range_start, range_end);
  json steps = json::array();
  // Each chunk a step hands out is timed once, whichever steps hand it out.
  std::set<std::int32_t> chunks;
  for (std::size_t step = 0; step < probed_steps.size(); ++step) {
    const double plain_seconds = run_plain(step, range_start, range_end, prime_count);
    const step_seen view = run_instrumented(step, range_start, range_end, work);
    steps.push_back(step_document(probed_steps[step], view, plain_seconds));
    if (probed_steps[step].step.schedule == schedule_kind::dynamic) {
      chunks.insert(probed_steps[step].step.chunk);
    }
  }

  const round_timings timings = costs_in_middle(range_start, range_end, full_repetitions);
  json handouts = json::object();
  json raises = json::object();
  for (const round_cost& cost : timings.costs) {
    if (cost.chunk == 0) {
      raises[raise_name(cost.raise)] = cost_document(cost);
    } else if (chunks.contains(cost.chunk)) {
      handouts[std::to_string(cost.chunk)] = cost_document(cost);
    }
  }
  return {
      {"range", {{"start", range_start}, {"end", range_end}}},
      {"steps", steps},
      {"costs",
       {{"handout_seconds", handouts},
        {"critical_seconds", raises["critical"]},
        {"atomic_seconds", raises["atomic"]}}},
  };
}

const char* raise_name_of(raise_kind raise) {
  return raise == raise_kind::plain ? "own" : raise_name(raise);
}

json round_costs_document() {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  init_range(range_start, range_end, prime_count);
  const round_timings timings =
      costs_in_middle(range_start, range_end, round_repetitions);
  // A cost of each raise the programs use, and none else.
  std::set<raise_kind> used;
  for (const probed_step& probed : probed_steps) {
    used.insert(probed.step.raise);
  }
  json steps = json::array();
  for (const slice_step& step : timings.steps) {
    steps.push_back({{"schedule", schedule_name(step.step.schedule)},
                     {"chunk", step.step.chunk},
                     {"raise", raise_name_of(step.step.raise)},
                     {"seconds", step.seconds}});
  }
  json raises = json::object();
  json handouts = json::object();
  for (const round_cost& cost : timings.costs) {
    if (cost.chunk == 0 && used.contains(cost.raise)) {
      raises[raise_name(cost.raise)] = median_of(cost);
    } else if (cost.chunk != 0) {
      handouts[std::to_string(cost.chunk)] = median_of(cost);
    }
  }
  return {{"round_costs",
           {{"threads", timings.threads},
            {"cpus", timings.cpus},
            {"slice",
             {{"start", timings.slice_start},
              {"candidates", timings.slice_candidates},
              {"primes", timings.slice_primes}}},
            {"steps", steps},
            {"raise_seconds", raises},
            {"handout_seconds", handouts},
            {"transfer_seconds", timings.transfer_seconds},
            {"transfers", timings.transfers}}}};
}

constexpr const char* usage =
    "tally_probe: usage: tally_probe [--team-start | --round-costs | --sweep "
    "[--repeats N] [--progress]]\n";

// `--sweep [--repeats N] [--progress]`: the repetitions asked for, or 0 for arguments
// that are not these; `progress` whether to say on standard error how far it is.
std::int32_t sweep_repetitions(int argc, char** argv, bool& progress) {
  std::int32_t repetitions = sweep_default_repetitions;
  progress = false;
  for (int at = 2; at < argc; ++at) {
    const std::string argument = argv[at];
    if (argument == "--progress" && !progress) {
      progress = true;
    } else if (argument == "--repeats" && at + 1 < argc) {
      const std::string count = argv[++at];
      if (count.empty() || count.size() > 4 ||
          count.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
      }
      repetitions = std::stoi(count);
      if (repetitions < 1 || repetitions > sweep_most_repetitions) {
        return 0;
      }
    } else {
      return 0;
    }
  }
  return repetitions;
}

// The sweep, saying how far it is on standard error when asked: one line per run.
std::string sweep_text(std::int32_t repetitions, bool progress) {
  const sweep_run run = run_sweep(
      repetitions, usable_cpus(),
      [progress](std::int32_t done, std::int32_t total, double seconds_left) {
        if (progress) {
          std::fprintf(stderr, "tally_probe: sweep: %d of %d runs, about %.0f s left\n",
                       done, total, seconds_left);
          std::fflush(stderr);
        }
      });
  return sweep_json(run);
}

}  // namespace

int run_probe(int argc, char** argv) {
  json document;
  std::string text;
  if (argc >= 2 && std::strcmp(argv[1], "--sweep") == 0) {
    bool progress = false;
    const std::int32_t repetitions = sweep_repetitions(argc, argv, progress);
    if (repetitions == 0) {
      std::fputs(usage, stderr);
      return 2;
    }
    text = sweep_text(repetitions, progress);
  } else if (argc == 1) {
    document = full_probe();
  } else if (argc == 2 && std::strcmp(argv[1], "--team-start") == 0) {
    document = {{"team_start_seconds", team_start_seconds()}};
  } else if (argc == 2 && std::strcmp(argv[1], "--round-costs") == 0) {
    document = round_costs_document();
  } else {
    std::fputs(usage, stderr);
    return 2;
  }
  if (text.empty()) {
    text = document.dump() + "\n";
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
