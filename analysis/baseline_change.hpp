// This run set against an earlier one read back from its export.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "analysis/results.hpp"
#include "inputs/baseline_file.hpp"

namespace tally::analysis {

// Throws `baseline_error` when `earlier` cannot gate every program: its tally_serial
// ran a team, which no speed-up is taken over, or one of the five is missing from it
// or has fewer than `fewest_rounds_to_judge` runs.
void check_gateable(const inputs::earlier_run& earlier);

// The states of the machine an export's rounds ran in, as `done.states` holds a run's:
// each round's and each state's name and transfer, no figures.
machine_states states_of_export(const inputs::earlier_run& earlier);

// Each program's change from `earlier` to `done`, its speed-up's only when both runs
// take speed-ups over one thread, and the fields of `now` (how `done` was made, as
// `run_fields` gives them, or a later export's `exported_fields`) that differ from
// the earlier run's: settings, machine and compilers. When either run fell into more than
// one state, a speed-up is compared over the rounds of one state both runs had with at
// least `fewest_rounds_to_judge` rounds each, states alike by their transfers
// (`transfers_alike`), the one with the most rounds in the fewer of the two, a
// disturbed round in none; when they share none, over the whole runs, as with one
// state.
baseline_comparison compare_with_baseline(const comparison& done,
                                          const inputs::earlier_run& earlier,
                                          const std::vector<inputs::exported_field>& now);

// The differing fields as lines to read: a program's field that changed alike in
// several is one line naming them ("all five, compiler: GCC 12.2.0 then, clang 14.0.6
// now"), and the changes one set of programs shares go on one line. Values are said
// in words: null as "none", true and false as "yes" and "no", a program's team as its
// threads ("N threads", "none" for 0), under the names "team" and "OpenMP run-time"
// for its "threads" and "openmp_runtime".
std::vector<std::string> folded_differences(const std::vector<field_difference>& fields);

// "slower", "faster", or "cannot_tell" when the interval of the change holds 0 or
// either run has fewer than `fewest_rounds_to_judge` runs.
const char* change_verdict(const baseline_change& change);

// The same of a parallel program's speed-up: "slower" when its whole interval of
// change lies below 0, "faster" above; "cannot_tell" when it holds 0, from fewer
// rounds than `fewest_rounds_to_judge` on either side, or without a speed-up.
const char* speedup_verdict(const baseline_change& change);

// The same of the machine, by tally_serial's speed: "faster", "slower" or
// "cannot_tell".
const char* machine_verdict(const baseline_comparison& against);

// The parallel programs whose speed-up over tally_serial fell from their baseline's by
// more than `percent` beyond the interval: those whose whole interval of change in
// speed-up lies below -`gate_threshold`, from enough rounds to judge. The seconds are not
// judged: they move with the machine between sessions, and the speed-up, a ratio
// within each round, does not.
std::vector<baseline_change> slower_beyond(const baseline_comparison& against,
                                           double percent);

// The threshold, in percent, the gate of `percent` holds `change`'s speed-up to:
// `percent`, or how far the speed-up moved between two runs of one build where that
// is more (`same_build_reach`), a move the machine alone can make.
double gate_threshold(const baseline_change& change, double percent);

// The parallel program the gate of `percent` came nearest to failing: of those with
// enough rounds to judge, the one whose interval of change in speed-up reaches least
// high above its threshold (`gate_threshold`). nullptr when none can be judged.
const baseline_change* nearest_to_gate(const baseline_comparison& against,
                                       double percent);

// The parallel programs --fail-if-slower finds slower than in the earlier run; none
// without a gate (`fail_if_slower` below 0) or without an earlier run in `done`.
std::vector<baseline_change> gated_slower(const comparison& done, double fail_if_slower);

// `runs`, two or more saved runs of one unchanged build, each pair set side by side as
// --compare sets them: one change for each program of any pair, its
// `same_build_reach` the farthest fall any pair's interval of change in its speed-up
// reached, taken either way round (below 0 where no pair could judge it), and the
// runs' paths recorded, for another comparison's gate. Throws `baseline_error` when a
// pair's programs were built differently: those are not runs of one build.
baseline_comparison same_build_moves(std::span<const inputs::earlier_run> runs);

// Sets `done` against `earlier`, what differs of how they were made taken from `done`
// itself (`run_fields`), each change held to how far `same_build` (from
// `same_build_moves`, when given) moved it, and records the gate's threshold and the
// programs it finds slower in `done`'s record for the export.
void set_against_baseline(comparison& done, const inputs::earlier_run& earlier,
                          double fail_if_slower,
                          const baseline_comparison* same_build = nullptr);

// --compare: `later`'s runs set against `earlier`'s as --baseline sets them, with no
// run made, what differs of how they were made read from both files; `record` is this
// command line's, and gets `later`'s path and the gate's findings. The baseline's
// `missing` names what `earlier` lacks; a program `later` lacks has a result without
// seconds. No program in both leaves no change at all.
comparison saved_runs_comparison(const inputs::earlier_run& earlier,
                                 const inputs::earlier_run& later, run_record record,
                                 double fail_if_slower,
                                 const baseline_comparison* same_build = nullptr);

}  // namespace tally::analysis
