// Two builds of the five run in the same rounds: each program against its
// counterpart in the other build.
#pragma once

#include <string>
#include <vector>

#include "analysis/results.hpp"

namespace tally::analysis {

// Each program of `here` against the one of the same name in `other`, the two builds
// run in the same rounds: the other's seconds over these, round by round, with
// rounds resampled. When either build's rounds fell into unlike states, only the
// rounds both ran in a like state, by their cache line's transfers, when that leaves
// at least `fewest_rounds_to_judge` (`same_state`), a round disturbed in either left
// out with the unlike; otherwise every round. In program order; a program either lacks
// is left out.
std::vector<build_pair> pair_builds(const comparison& here, const comparison& other);

// Whether the pair's two summaries tell one story: the quotient of the builds'
// medians, each over its own build's rounds, against the pair's ratio, the median of
// the rounds' own quotients. From enough rounds to judge, when the quotient lies
// outside the ratio's interval, one line naming the program, both figures and that
// the rounds differed; when the rounds fell into near and far by the cache line's
// transfer, also the far rounds (counted from 1) and the ratio in each group. Empty
// otherwise, and when `here` has no other build.
std::string pair_disagreement(const comparison& here, const build_pair& pair);

// "slower" when the other build's seconds are a verdict above this one's by
// `verdict_by_rule`, "faster" when below, else "cannot_tell", as it is from fewer than
// `fewest_rounds_to_judge` rounds.
const char* pair_verdict(const build_pair& pair);

}  // namespace tally::analysis
