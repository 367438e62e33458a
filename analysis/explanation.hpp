// Why each parallel program's speed-up is what it is: its step as the probe saw it,
// its predicted speed-up, and the model's speed-ups for choices the five do not make.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/prediction.hpp"
#include "core/variants.hpp"
#include "statistics/bootstrap.hpp"
#include "views/probe_document.hpp"

namespace tally::analysis {

// A construct's cost over its estimates: their median and its spread.
struct construct_cost {
  double median_seconds = 0.0;
  double mad_seconds = 0.0;
  std::int32_t repetitions = 0;
};

// The median and MAD of `estimates`; all 0 for none.
construct_cost cost_of(std::span<const double> estimates);

// What the full probe found, and the start of each of its teams, each timed in fresh
// processes.
struct probe_findings {
  std::vector<views::probed_step> steps;  // as the probe ran them
  std::vector<views::team_costs> teams;   // one per team of `steps`, ascending
  std::vector<std::pair<std::int32_t, construct_cost>> team_starts;  // by team
};

// The step the probe names `program` in, or none.
const views::probed_step* step_for(const probe_findings& findings,
                                   std::string_view program);

// The teams of the probe's steps, ascending, each once.
std::vector<std::int32_t> teams_of(const probe_findings& findings);

// The costs of the team of `threads`, each over its estimates, with the start of that
// team; all 0 when the probe timed none on it.
struct team_cost_summary {
  std::int32_t threads = 0;
  construct_cost team_start;
  construct_cost critical;
  construct_cost atomic;
  std::vector<std::pair<std::int32_t, construct_cost>> handouts;  // ascending chunks
};
team_cost_summary costs_on(const probe_findings& findings, std::int32_t threads);

struct explanation {
  std::size_t step = 0;        // in probe_findings::steps: the program's own
  core::step_variant variant;  // the program's, as its file says and the probe timed
  double load_balance = 1.0;   // of the work per thread the probe saw
  prediction predicted;        // from the schedule's model of the same step
  std::int64_t handouts = 0;   // of every thread, in the model
  std::int64_t raises = 0;     // of every thread, in the model
  // The slowest thread's, in the model: what its predicted seconds count.
  std::int64_t slowest_handouts = 0;
  std::int64_t slowest_raises = 0;
  unit_costs costs;
  // The model's loads of the step's threads, from which `predicted` is made.
  std::vector<thread_load> loads;
  // The same step with each raise priced as a queue prices a contended entry, where
  // that and the slice's price of it disagree (`open_predictions`); seconds 0
  // otherwise.
  prediction queue_priced;
  // Of the busy time per thread the probe saw: the mean over the most.
  double time_balance = 1.0;
  // Each recorded round predicted from that round's costs, when the probe timed
  // costs after every round; their median and interval, and whether the measured
  // speed-up lies in it.
  std::vector<double> round_speedups;
  statistics::estimate round_predicted;
  bool measured_in_prediction = false;
  // What leaves the prediction open, when it could matter (`open_predictions`): the
  // most the costs this machine cannot tell from none could add to the step at their
  // intervals' tops, and the seconds between the slice's and the queue's prices of the
  // slowest thread's raises where the two disagree; 0 otherwise.
  double open_seconds = 0.0;
};

// The prediction every writer shows of a program: over the rounds when costs were
// timed after each, else the full probe's; with its 95% interval, and whether the
// measured speed-up lies in it, only from enough rounds to judge.
struct shown_prediction {
  double speedup = 0.0;
  std::optional<statistics::interval> range;
  std::optional<bool> holds_measured;
};
shown_prediction prediction_shown(const explanation& why);

// A predicted speed-up under the model: `chunk` 0 for the static split.
struct what_if_case {
  std::int32_t chunk = 0;
  std::int32_t threads = 0;
  double speedup = 0.0;
};

inline constexpr std::int32_t what_if_chunks[] = {1, 10, 100, 1000, 0};
inline constexpr std::int32_t what_if_threads[] = {2, 4, 8};

// The explanation of a program whose step is `variant`, which the probe timed as its
// step `step`, from the serial median `serial_seconds`, the work of each candidate of
// the range `work` and its `prime_count`. The prediction shares the
// work out by the schedule's model, as modelled_loads does: under a dynamic schedule
// the threads share time, not work, and a thread that ran slower in the probe took
// less work without the step taking longer.
explanation explain(const probe_findings& findings, std::size_t step,
                    std::span<const std::int32_t> work, const core::step_variant& variant,
                    std::int64_t prime_count, double serial_seconds);

// Every case of what_if_chunks by what_if_threads, in that order, chunks outermost:
// each hand-out costed as the probe's of its chunk or, for a chunk it did not time,
// of the largest it timed below it (else its smallest), every raise as an atomic update,
// each cost and the team's start as on the probe's team nearest in size.
std::vector<what_if_case> what_if(const probe_findings& findings,
                                  std::span<const std::int32_t> work,
                                  std::int64_t prime_count, double serial_seconds);

}  // namespace tally::analysis
