// Everything is measured after one empty region, so that the team already stands
// and no step pays its start; the start is measured alone, in fresh processes.
#include "probe/probe_run.hpp"

#include <omp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "core/candidates.hpp"
#include "probe/construct_costs.hpp"
#include "probe/instrumented_steps.hpp"

namespace tally::probe {
namespace {

using json = nlohmann::ordered_json;

// Repetitions and sizes keep the costs' share of the probe near half a second on an
// idle machine, about 3 ms a timing.
constexpr std::int32_t cost_repetitions = 15;
constexpr std::int32_t single_candidates = 20000;
constexpr std::int32_t chunked_candidates = 40000;
constexpr std::int32_t raising_candidates = 40000;

json pair_of(const step_view& view, auto field) {
  return json::array({field(view.threads[0]), field(view.threads[1])});
}

json step_document(step_kind step, const step_view& view, double plain_seconds) {
  json samples = json::array();
  for (const thread_view& thread : view.threads) {
    json lane = json::array();
    for (const sample& at : thread.samples) {
      lane.push_back(json::array({at.seconds, at.index}));
    }
    samples.push_back(lane);
  }
  return {
      {"schedule", step_name(step)},
      {"count", view.prime_count},
      {"seconds", view.seconds},
      {"plain_seconds", plain_seconds},
      {"sample_stride", view.sample_stride},
      {"threads_view",
       {{"candidates", pair_of(view, [](const thread_view& t) { return t.candidates; })},
        {"work", pair_of(view, [](const thread_view& t) { return t.work; })},
        {"handouts", pair_of(view, [](const thread_view& t) { return t.handouts; })},
        {"raises", pair_of(view, [](const thread_view& t) { return t.raises; })},
        {"busy_seconds",
         pair_of(view, [](const thread_view& t) { return t.busy_seconds; })},
        {"idle_seconds",
         pair_of(view, [](const thread_view& t) { return t.idle_seconds; })},
        {"first_start_seconds",
         pair_of(view, [](const thread_view& t) { return t.first_start_seconds; })},
        {"last_end_seconds",
         pair_of(view, [](const thread_view& t) { return t.last_end_seconds; })}}},
      {"samples", samples},
  };
}

json cost_document(const measured_cost& cost) {
  return {{"median", cost.median_seconds},
          {"mad", cost.mad_seconds},
          {"repetitions", cost.repetitions}};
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
  for (const step_kind step : step_kinds) {
    const double plain_seconds = run_plain(step, range_start, range_end, prime_count);
    const step_view view = run_instrumented(step, range_start, range_end, work);
    steps.push_back(step_document(step, view, plain_seconds));
  }

  // The costs are timed on candidates from the middle of the range, whose tests cost
  // about what the range's do on average.
  const std::int32_t middle = odd_adjusted(range_start / 2 + range_end / 2);
  const auto costs_on = [middle](std::int32_t count) {
    return workload{middle - count, count};
  };
  return {
      {"range", {{"start", range_start}, {"end", range_end}}},
      {"threads", 2},
      {"steps", steps},
      {"costs",
       {{"handout_seconds",
         {{"1",
           cost_document(handout_cost(1, costs_on(single_candidates), cost_repetitions))},
          {"100", cost_document(handout_cost(100, costs_on(chunked_candidates),
                                             cost_repetitions))}}},
        {"critical_seconds",
         cost_document(critical_cost(costs_on(raising_candidates), cost_repetitions))},
        {"atomic_seconds",
         cost_document(atomic_cost(costs_on(raising_candidates), cost_repetitions))}}},
  };
}

}  // namespace

int run_probe(int argc, char** argv) {
  json document;
  if (argc == 1) {
    document = full_probe();
  } else if (argc == 2 && std::strcmp(argv[1], "--team-start") == 0) {
    document = {{"team_start_seconds", team_start_seconds()}};
  } else {
    std::fputs("tally_probe: usage: tally_probe [--team-start]\n", stderr);
    return 2;
  }
  const std::string text = document.dump() + "\n";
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
