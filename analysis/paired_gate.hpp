// The gate of --fail-if-slower on two builds run in the same rounds: each program of
// the --against build, the change, against its counterpart in --dir's, the base.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/results.hpp"

namespace tally::analysis {

// The ratio a pair's whole interval must lie above for the gate of `percent` to fail
// it: 1 + `percent` / 100, the --against build's seconds `percent` percent above
// --dir's.
double paired_gate_threshold(double percent);

// Whether the gate of `percent` fails `pair`: its verdict is "slower" (`pair_verdict`,
// which takes enough rounds to judge) and the low end of its interval lies above
// `paired_gate_threshold`. An interval that starts on the threshold, or reaches below
// it, passes.
bool fails_paired_gate(const build_pair& pair, double percent);

// The pairs of `pairs` the gate of `percent` fails, in their order.
std::vector<build_pair> pairs_slower_beyond(const std::vector<build_pair>& pairs,
                                            double percent);

// The pair the gate came nearest to failing, whatever its threshold: of those with
// enough rounds to judge, the one whose interval's low end lies highest. nullptr when
// none can be judged.
const build_pair* nearest_pair_to_gate(const std::vector<build_pair>& pairs);

// One program the first rounds failed, and the same program in the rounds run again,
// when they were.
struct gate_look {
  build_pair first;
  std::optional<build_pair> second;
  // Whether the gate fails the program after every look: without a second look, or
  // when the second fails it too. One the second look lacks stays failed, as nothing
  // cleared it.
  bool failed = true;
};

// What the gate of `percent` finds in `done`'s pairs: each program it fails in the
// first rounds, in program order, with `done.second_look`'s pair of that program
// beside it when the rounds were run again. Empty without --against.
std::vector<gate_look> paired_gate_looks(const comparison& done, double percent);

// The programs of `looks` the gate fails after every look, in their order.
std::vector<std::string> paired_gate_slower(const std::vector<gate_look>& looks);

// Records the gate of `percent` on `done`'s pairs in its record for the export: the
// threshold, the programs it fails, that it was paired and, after a second look,
// whether that confirmed any.
void record_paired_gate(comparison& done, double percent);

}  // namespace tally::analysis
