// The two builds ran round by round in one session, so a round's drift of the machine
// falls on both and cancels in its ratio, as it does between the five of one build.
#include "analysis/build_pairs.hpp"

#include <algorithm>
#include <numeric>

#include "analysis/confidence.hpp"
#include "analysis/machine_states.hpp"
#include "statistics/bootstrap.hpp"
#include "statistics/summary.hpp"
#include "text/formatted.hpp"

namespace tally::analysis {
namespace {

// The rounds in which both builds ran in a like state, by their transfers, when the
// states of either differ and that leaves enough to judge; empty otherwise, when every
// round is taken. A round either build was disturbed in is of no state, so like none.
std::vector<std::size_t> like_rounds(const comparison& here, const comparison& other) {
  const machine_states& mine = here.states;
  const machine_states& theirs = other.states;
  if (!states_differ(mine) && !states_differ(theirs)) {
    return {};
  }
  std::vector<std::size_t> rounds;
  const std::size_t count = std::min(mine.of_rounds.size(), theirs.of_rounds.size());
  for (std::size_t round = 0; round < count; ++round) {
    if (round_disturbed(mine, round) || round_disturbed(theirs, round)) {
      continue;
    }
    const auto state_of = [round](const machine_states& seen) {
      return seen.states[static_cast<std::size_t>(seen.of_rounds[round])];
    };
    if (transfers_alike(state_of(mine).transfer_seconds,
                        state_of(theirs).transfer_seconds)) {
      rounds.push_back(round);
    }
  }
  if (!rounds_decide(rounds.size()) || rounds.size() == count) {
    return {};
  }
  return rounds;
}

}  // namespace

std::vector<build_pair> pair_builds(const comparison& here, const comparison& other) {
  const std::vector<std::size_t> like = like_rounds(here, other);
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
    const std::size_t rounds = std::min(mine.seconds.size(), theirs->seconds.size());
    // Each build's median over its own rounds, which unlike rounds part from the ratio.
    const double quotient =
        statistics::median(theirs->seconds) / statistics::median(mine.seconds);
    const bool same_state = !like.empty() && like.back() < rounds;
    std::vector<std::size_t> taken = like;
    if (!same_state) {
      taken.resize(rounds);
      std::iota(taken.begin(), taken.end(), std::size_t{0});
    }
    const program_result ours = result_at(mine, taken);
    const program_result others = result_at(*theirs, taken);
    const statistics::estimate ratio =
        statistics::paired_ratio(others.seconds, ours.seconds, in_ticks());
    const double faster_median =
        std::min(statistics::median(ours.seconds), statistics::median(others.seconds));
    const verdict_side side =
        verdict_by_rule(ratio, taken.size(), 0.0, tick_share_of(faster_median),
                        [&] { return wall_witness(others, ours); });
    pairs.push_back({mine.name, ratio.value, ratio.range, taken.size(), same_state,
                     quotient,
                     side == verdict_side::above   ? "slower"
                     : side == verdict_side::below ? "faster"
                                                   : "cannot_tell",
                     rounds_decide(taken.size())});
  }
  return pairs;
}

namespace {

// The rounds' own quotients, the other build's seconds over these, at `rounds`.
std::vector<double> ratios_at(const std::vector<double>& mine,
                              const std::vector<double>& theirs,
                              const std::vector<std::size_t>& rounds) {
  std::vector<double> ratios;
  for (const std::size_t round : rounds) {
    // A round that either build lacks, or with no time to divide by, is passed over, so the result
    // may hold fewer ratios than `rounds` has entries.
    if (round < mine.size() && round < theirs.size() && mine[round] > 0.0) {
      ratios.push_back(theirs[round] / mine[round]);
    }
  }
  return ratios;
}

}  // namespace

std::string pair_disagreement(const comparison& here, const build_pair& pair) {
  if (!here.against || !rounds_decide(pair.rounds)) {
    return "";
  }
  const program_result* mine = result_named(here, pair.name);
  const program_result* theirs = result_named(*here.against, pair.name);
  if (mine == nullptr || theirs == nullptr || mine->seconds.empty() ||
      theirs->seconds.empty()) {
    return "";
  }
  const double mine_median = statistics::median(mine->seconds);
  const double theirs_median = statistics::median(theirs->seconds);
  const double quotient = pair.medians_quotient;
  // Each median is read to the clock's tick: a quotient beyond the interval by less
  // than the two ticks could move it says nothing of the rounds.
  const double reach =
      quotient * (tick_share_of(mine_median) + tick_share_of(theirs_median));
  if (mine_median <= 0.0 ||
      (quotient >= pair.ci.low - reach && quotient <= pair.ci.high + reach)) {
    return "";
  }
  std::string line = text::formatted(
      "%s: the ratio of the medians, %.3f, lies outside the per-round interval %.3f "
      "[%.3f, %.3f]: the rounds were uneven",
      pair.name.c_str(), quotient, pair.ratio, pair.ci.low, pair.ci.high);
  if (!here.transfer_groups_seen) {
    return line;
  }
  const transfer_groups& groups = *here.transfer_groups_seen;
  const std::vector<double> near = ratios_at(mine->seconds, theirs->seconds, groups.near);
  const std::vector<double> far = ratios_at(mine->seconds, theirs->seconds, groups.far);
  if (near.empty() || far.empty()) {
    return line;
  }
  std::string rounds;
  for (const std::size_t round : groups.far) {
    rounds += (rounds.empty() ? "" : ", ") + std::to_string(round + 1);
  }
  return line + text::formatted(
                    "; the ratio was %.3f in the %zu far %s of the cache line's "
                    "transfer (%s %s) and %.3f in the %zu near",
                    statistics::median(far), far.size(),
                    far.size() == 1 ? "round" : "rounds",
                    far.size() == 1 ? "round" : "rounds", rounds.c_str(),
                    statistics::median(near), near.size());
}

const char* pair_verdict(const build_pair& pair) { return pair.verdict; }

}  // namespace tally::analysis
