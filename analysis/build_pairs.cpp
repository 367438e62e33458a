// The two builds ran round by round in one session, so a round's drift of the machine
// falls on both and cancels in its ratio, as it does between the five of one build.
#include "analysis/build_pairs.hpp"

#include <algorithm>

#include "analysis/confidence.hpp"
#include "statistics/bootstrap.hpp"

namespace tally::compare {

std::vector<build_pair> pair_builds(const comparison& here, const comparison& other) {
  std::vector<build_pair> pairs;
  for (const program_result& mine : here.results) {
    const auto theirs = std::find_if(
        other.results.begin(), other.results.end(),
        [&mine](const program_result& result) { return result.name == mine.name; });
    if (theirs == other.results.end() || mine.seconds.empty() ||
        std::any_of(mine.seconds.begin(), mine.seconds.end(),
                    [](double seconds) { return seconds <= 0.0; })) {
      continue;
    }
    const statistics::estimate ratio =
        statistics::paired_ratio(theirs->seconds, mine.seconds);
    pairs.push_back({mine.name, ratio.value, ratio.range,
                     std::min(mine.seconds.size(), theirs->seconds.size())});
  }
  return pairs;
}

const char* pair_verdict(const build_pair& pair) {
  if (pair.rounds < fewest_rounds_to_judge || !excludes(pair.ci, 1.0)) {
    return "cannot_tell";
  }
  return pair.ci.low > 1.0 ? "slower" : "faster";
}

}  // namespace tally::compare
