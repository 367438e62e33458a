// Two builds of the five run in the same rounds: each program against its
// counterpart in the other build.
#pragma once

#include <vector>

#include "analysis/results.hpp"

namespace tally::compare {

// Each program of `here` against the one of the same name in `other`, the two builds
// run in the same rounds: the other's seconds over these, round by round, with
// rounds resampled. In program order; a program either lacks is left out.
std::vector<build_pair> pair_builds(const comparison& here, const comparison& other);

// "slower" when the other build's whole interval lies above 1, "faster" when below,
// else "cannot_tell", as it is from fewer than `fewest_rounds_to_judge` rounds.
const char* pair_verdict(const build_pair& pair);

}  // namespace tally::compare
