// Runs read back from their exports: --baseline's earlier run set against the runs
// just made, and --compare's two set side by side with no run made, each with what
// the gate of --fail-if-slower finds.
#pragma once

#include <string>
#include <vector>

#include "analysis/results.hpp"
#include "inputs/baseline_file.hpp"

namespace tally::compare {

// Reads the export `path` as a run to set others against, and, under a gate
// (`gated`), checks that it can judge every program. Throws `baseline_error` when it
// cannot serve, its programs holding unlike numbers of runs included.
earlier_run read_earlier_run(const std::string& path, bool gated);

// The parallel programs --fail-if-slower finds slower than in the earlier run; none
// without a gate (`fail_if_slower` below 0) or without an earlier run in `done`.
std::vector<baseline_change> gated_slower(const comparison& done, double fail_if_slower);

// Sets `done` against `earlier`, what differs of how they were made taken from `done`
// itself (`run_fields`), and records the gate's threshold and the programs it finds
// slower in `done`'s record for the export.
void set_against_baseline(comparison& done, const earlier_run& earlier,
                          double fail_if_slower);

// --compare: `later`'s runs set against `earlier`'s as --baseline sets them, with no
// run made, what differs of how they were made read from both files; `record` is this
// command line's, and gets `later`'s path and the gate's findings. The baseline's
// `missing` names what `earlier` lacks; a program `later` lacks has a result without
// seconds. No program in both leaves no change at all.
comparison saved_runs_comparison(const earlier_run& earlier, const earlier_run& later,
                                 run_record record, double fail_if_slower);

}  // namespace tally::compare
