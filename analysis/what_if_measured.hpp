// The model's what-if set against measurement: each step of the sweep's speed-up over
// the one-thread step, paired by repetition, beside what the model predicts for it
// from the costs measured at its team's size; the best choice on each team, and where
// the model holds and where it breaks, and why.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/prediction.hpp"
#include "analysis/round_prediction.hpp"
#include "core/variants.hpp"
#include "statistics/bootstrap.hpp"
#include "views/sweep_document.hpp"

namespace tally::analysis {

// A model whose speed-up lies further than this from the measured one breaks there.
inline constexpr double model_error_limit_percent = 5.0;

// Why the model missed a step by more than the limit, as the numbers say.
enum class model_miss {
  none,          // within the limit, or not measured
  unresolved,    // beyond it, but within the measurement's interval: too wide to tell
  team_start,    // the region's measured start accounts for most of the miss
  load_balance,  // the work the threads really got accounts for most of it
  contention,    // the miss grows with the team: the shared line passed between more
  other_load,    // its threads waited for a CPU while other work held theirs
  unmeasured,    // none of these: what the model does not count (clock, memory, load)
  unjudged,      // beyond it, from fewer repetitions than judge anything
};

struct what_if_cell {
  core::step_variant step;
  // Measured when its team fit the usable CPUs and its run got the whole team;
  // otherwise the model alone.
  bool measured = false;
  std::int32_t team_seen = 0;    // the team its instrumented run got; 0 unrun
  statistics::estimate speedup;  // over the reference, paired by repetition
  double seconds = 0.0;          // the reference's median over the speed-up
  prediction predicted;          // from the costs of its team, or the largest measured
  // The same with every cost this machine cannot tell from none at the most its
  // interval allows, in place of none: how far those costs could move it.
  double predicted_at_most = 0.0;
  double error_percent = 0.0;  // (predicted - measured) over measured speed-up
  // From the work each thread got in its run: what the model predicts from those
  // loads, and their balance.
  double seen_prediction_seconds = 0.0;
  double load_balance = 1.0;
  // The median over its repetitions of the time each of its threads waited for a
  // CPU, as the system counted it: 0 when none was seen waiting.
  double waited_seconds = 0.0;
  model_miss miss = model_miss::none;
  std::vector<double> repetition_seconds;   // as timed, when measured
  std::vector<views::thread_view> threads;  // its instrumented run, when run
};

// Which of two steps on one team is faster: the slower's seconds over the faster's,
// paired by repetition; decided when its interval lies above 1.
struct what_if_verdict {
  double ratio = 1.0;
  statistics::interval ci{1.0, 1.0};
  bool decided = false;
};

// By the model alone, `best` is the step it predicts fastest, and `told` whether the
// costs it cannot tell leave it so: its speed-up with them at their most above every
// other step's with them at none. When not, `runner_up` is the step that could pass
// it, the highest of those, and neither is the model's best.
struct what_if_best {
  std::int32_t threads = 0;
  bool measured = false;      // by measurement, or by the model alone
  std::size_t best = 0;       // in the cells
  std::size_t runner_up = 0;  // in the cells; `best` when it has none
  what_if_verdict verdict;    // when measured
  bool told = true;           // by the model alone: whether it can rank the two
};

// A team's costs over the sweep's repetitions, each told from none, or not, as a cost
// over the rounds is: a cost that cannot be told from none is none to the model.
struct team_costs_seen {
  std::int32_t threads = 0;
  std::int32_t team = 0;  // the team its timings got
  double region_seconds = 0.0;
  cost_over_rounds critical;
  cost_over_rounds atomic;
  std::vector<std::pair<std::int32_t, cost_over_rounds>> handouts;  // each chunk
};

// The costs of `team` over its repetitions.
team_costs_seen team_costs_over_repetitions(const views::team_costs& team);

// A cost's median when it can be told from none; 0 otherwise.
double told_seconds(const cost_over_rounds& cost);

struct what_if_measurement {
  std::int32_t usable_cpus = 0;
  std::int32_t repetitions = 0;
  // From at least `fewest_rounds_to_judge` repetitions: below, no interval, verdict or
  // cause of a miss means anything, and none is shown or decided.
  bool judged = false;
  // Not judged, why and what judges: "fewer than 5 repetitions decide nothing: ...,
  // so no interval, no verdict and no cause of a miss is shown; --what-if-repeats 5
  // or more gives them"; empty when judged.
  std::string unjudged_line;
  std::size_t reference = 0;           // in the cells: sweep_reference
  double reference_seconds = 0.0;      // its median
  std::vector<what_if_cell> cells;     // every step of sweep_steps, in its order
  std::vector<team_costs_seen> costs;  // as measured, one per measured team
  std::vector<what_if_best> best;      // one per team of sweep_teams, ascending
  std::string model_line;              // where the model holds and breaks, and why
  // Every measured step whose interval lies wholly above its team's size and 1% more
  // (its speed-up, when not judged), which no step can over the one-thread
  // reference, said suspect in one line; empty when none does.
  std::string beyond_team_line;
  // Every step the model predicts faster than its team's size, as shown to two
  // places, and why it can; empty when none.
  std::string predicted_beyond_team_line;
};

// `reference` seconds over `seconds`, repetition by repetition: their median and 95%
// interval, repetitions resampled. 0 and [0, 0] when either is empty or a timing is
// not above 0.
statistics::estimate sweep_speedup(std::span<const double> reference,
                                   std::span<const double> seconds);

// How far `predicted` lies from `measured`, in percent of `measured`: above 0 when
// the model promises more than was measured. 0 when `measured` is not above 0.
double model_error_percent(double predicted, double measured);

// A cost's most when it cannot be told from none: its interval's top, or its largest
// estimate from too few to judge, never below 0; its median when it can.
double most_seconds(const cost_over_rounds& cost);

// The costs of `step` on a team whose costs are `team`, at `remainder_seconds` a
// remainder: its raise's, its chunk's hand-out (none for the static split) and the
// region's start; a cost that cannot be told from none is none, or with `at_most` its
// `most_seconds`.
unit_costs sweep_unit_costs(const team_costs_seen& team, const core::step_variant& step,
                            double remainder_seconds, bool at_most = false);

// Every step of the sweep, measured or modelled, from `findings`, the range's `work`
// per candidate and its `prime_count`.
what_if_measurement measure_what_if(const views::sweep_document& findings,
                                    std::span<const std::int32_t> work,
                                    std::int64_t prime_count);

}  // namespace tally::analysis
