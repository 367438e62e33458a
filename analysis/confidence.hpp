// How sure a comparison is: speed-ups with their intervals, the noise floor of the two
// identical builds, verdicts between the parallel programs, drift and outliers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/results.hpp"
#include "core/count_run.hpp"
#include "statistics/bootstrap.hpp"

namespace tally::analysis {

// The programs print their seconds in whole ticks of their clock, a millisecond: every
// interval taken on those seconds, or on ratios of them, spreads each reading over the
// tick it stands for, so that readings that tie never give an interval of no width.
inline constexpr double reading_tick = 1.0 / core::ticks_per_second;

// The bootstrap's options for the programs' own seconds.
inline statistics::bootstrap_options in_ticks() {
  statistics::bootstrap_options options;
  options.tick = reading_tick;
  return options;
}

// The fewest rounds a verdict, a note on the noise floor or on drift, or a precision
// is judged from. Below five a percentile interval of a median spans little more
// than the runs themselves, and two programs alike come out in one order in every
// round too often: one time in eight with four rounds, one in sixteen with five.
inline constexpr std::size_t fewest_rounds_to_judge = 5;

// Whether `rounds` are enough for an interval or a verdict: fewer give neither, and
// the report and the exports show none rather than one of their spread.
inline bool rounds_decide(std::size_t rounds) { return rounds >= fewest_rounds_to_judge; }

// Why `count` rounds, or repetitions, fewer than `fewest_rounds_to_judge`, decide
// nothing, in the words every writer says it: "fewer than 5 rounds decide nothing:
// an interval from 3 spans little more than the runs themselves", each noun as given
// (`plural`, `singular`, and the `readings` an interval's spread is of), and "one
// round has no spread to take an interval from" for 1 or none.
std::string too_few_to_decide(std::size_t count, const char* plural, const char* singular,
                              const char* readings);

// Which way a ratio of seconds is a verdict, if either: "above" its seconds are more
// than 1's, "below" fewer.
enum class verdict_side : std::int32_t { none = 0, above = 1, below = 2 };

// The one rule a difference between two sets of seconds becomes a verdict by, in every
// report and export: `ratio` (one side's seconds over the other's, paired by round over
// `rounds` rounds) is a verdict when
// - the rounds decide (`rounds_decide`),
// - its whole interval lies on one side of 1,
// - its figure lies beyond `floor_percent`, the noise floor's reach (0 with none), and
// - it is no difference the tick alone could make: when the interval's near end lies
//   within `tick_share` of 1 (one tick over the faster side's median seconds), readings
//   one tick apart may hold any difference down to none, so the `witness` (the same
//   ratio of the wall times `tally_compare` read of each run at a finer clock) must lie
//   wholly on the same side too. Without a witness, such a difference is none.
// `witness` is called only for such a difference, at most once; empty, or giving none,
// is no witness.
using witness_source = std::function<std::optional<statistics::estimate>()>;
verdict_side verdict_by_rule(const statistics::estimate& ratio, std::size_t rounds,
                             double floor_percent, double tick_share,
                             const witness_source& witness);

// The wall times' ratio of `numerator` over `denominator`, round by round, as
// `verdict_by_rule` takes its witness: none unless both have a wall time above 0 for
// every one of their rounds.
std::optional<statistics::estimate> wall_witness(const program_result& numerator,
                                                 const program_result& denominator);

// One tick of the programs' clock over `seconds`, as `verdict_by_rule` takes its
// `tick_share`; 1 (no difference within it can be told) for `seconds` of 0 or less.
double tick_share_of(double seconds);

// The recorded rounds of `done`, as many for every program: the serial program's runs.
std::size_t rounds_of(const comparison& done);

// Fills in, from the recorded seconds, each result's median interval, speed-up,
// efficiency, speed-up interval, drift and outliers, and the noise floor and verdicts
// of `done`. The serial program's result comes first. A program with a run of 0
// seconds gets a speed-up of 0 over [0, 0]: no ratio can be taken over it. The floor
// exists only when the builds of tally_par_a and tally_par_b are one as their files
// show it, the same step in their notes and the same code fingerprint; a file that
// does not show its step or its code, or a program that did not run, leaves none.
void assess(comparison& done);

// Sets `done.rounds` from the recorded rounds (`rounds_of`) and its settings' runs
// option: `assess` calls it, as must whatever builds a comparison without it.
void decide_by_rounds(comparison& done);

// Sets what the runs of `against` allow, each change's, the machine's and the
// fewest's over all, from the changes' runs and `done`'s results (this run's, or the
// later export's under --compare).
void decide_baseline_runs(baseline_comparison& against, const comparison& done);

// How far `figure`'s interval reaches on its wider side, in percent of the figure; 0
// for a figure of 0 or less, which has no interval to speak of.
double reach_percent(const statistics::estimate& figure);

// The widest speed-up interval among `results` (the serial program's first), taken
// from their recorded seconds as `assess` takes it, as the larger part of it on either
// side of the speed-up, in percent of the speed-up; 0 when there is none to measure.
// Over a reference that runs a team, which no speed-up is taken over, the widest
// median interval among all five instead, in percent of its median.
double widest_speedup_interval(const std::vector<program_result>& results);

// What --precision judges in `done`: "speed-up", or "median" over a reference that
// runs a team.
const char* precision_judges(const comparison& done);

// The rounds a precision of `target` percent needs, foreseen from `widest`, the widest
// speed-up interval in percent after `rounds` rounds: an interval narrows about as one
// over the square root of the rounds. `rounds` when `widest` is within the target,
// else at least one more.
std::int64_t rounds_for_precision(double widest, double target, std::int64_t rounds);

// The rounds a precision not reached would need, at the least one more than ran:
// the most of what the widest interval foresees and what each state's spread does
// (`precision_rounds_needed`).
std::int64_t precision_runs_needed(const comparison& done);

// `result`'s speed-up in round `round` of `done`: the serial program's seconds over
// its own in that round; none where either lacks the round or ran it in 0 seconds.
std::optional<double> round_speedup(const comparison& done, const program_result& result,
                                    std::size_t round);

// The largest difference, in percent, that the noise floor's interval allows between
// two identical builds: what a difference between two others must pass to be trusted.
// 0 when there is no floor, which leaves nothing to pass.
double noise_floor_reach(const noise_floor& floor);

// A note on each parallel program whose prediction, as the report shows it (over the
// rounds when costs were timed after each), lies above the bound its schedule allows
// by more than its last shown place: "predicted_above_bound", saying what that means.
// An interval reaching past the bound is none: the bound clips it where it is made.
std::vector<note> predictions_beyond_bound(const comparison& done);

// Whether `interval` lies wholly on one side of `value`.
bool excludes(const statistics::interval& range, double value);

}  // namespace tally::analysis
