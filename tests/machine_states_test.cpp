// Tests the rounds grouped by the machine's state: each state's figures and the run's
// weighted by them, the precision judged by state and two builds paired within a
// state, on made-up rounds in two states whose figures are worked out by hand.
#include "analysis/machine_states.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/baseline_change.hpp"
#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"
#include "analysis/results.hpp"
#include "core/variants.hpp"

namespace {

using tally::analysis::comparison;
using tally::analysis::program_result;
using tally::analysis::round_findings;

constexpr double near_transfer = 60e-9;
constexpr double far_transfer = 240e-9;

// Rounds whose cache line took `transfers`, each timed.
std::vector<round_findings> rounds_of(const std::vector<double>& transfers) {
  std::vector<round_findings> rounds;
  for (const double transfer : transfers) {
    round_findings round;
    round.threads = 2;
    round.transfer_seconds = transfer;
    round.transfers = transfer > 0.0 ? 1000 : 0;
    rounds.push_back(round);
  }
  return rounds;
}

// Eleven rounds, rounds 0, 3, 5, 8 and 10 near and the other six far; tally_serial takes
// 0.4 s in each, and a parallel program the speed-up its state gives in that round.
const std::vector<bool> far_rounds = {false, true, true,  false, true, false,
                                      true,  true, false, true,  false};
const std::vector<double> near_speedups = {2.0, 1.98, 2.02, 2.0, 2.01};
const std::vector<double> far_speedups = {1.6, 1.62, 1.58, 1.6, 1.61, 1.59};

std::vector<double> transfers_of(const std::vector<bool>& far) {
  std::vector<double> transfers;
  for (std::size_t round = 0; round < far.size(); ++round) {
    // A little apart within each state, as timings are.
    const double spread = 1.0 + 0.01 * static_cast<double>(round % 3);
    transfers.push_back((far[round] ? far_transfer : near_transfer) * spread);
  }
  return transfers;
}

// Every round's speed-up of a program: near and far ones taken in turn.
std::vector<double> speedups_by_round(const std::vector<bool>& far,
                                      const std::vector<double>& near_ones,
                                      const std::vector<double>& far_ones) {
  std::vector<double> speedups;
  std::size_t next_near = 0;
  std::size_t next_far = 0;
  for (const bool is_far : far) {
    speedups.push_back(is_far ? far_ones[next_far++ % far_ones.size()]
                              : near_ones[next_near++ % near_ones.size()]);
  }
  return speedups;
}

// A run of tally_serial and tally_par_c, assessed as a run is, with round costs whose
// transfers are `transfers`; tally_par_c explained round by round with `predicted`.
comparison run_with(const std::vector<double>& transfers,
                    const std::vector<double>& speedups,
                    const std::vector<double>& predicted) {
  comparison done;
  program_result serial;
  serial.name = "tally_serial";
  serial.threads = 1;
  program_result parallel;
  parallel.name = "tally_par_c";
  parallel.threads = 2;
  for (const double speedup : speedups) {
    serial.seconds.push_back(0.4);
    parallel.seconds.push_back(0.4 / speedup);
  }
  parallel.why = tally::analysis::explanation{};
  parallel.why->round_speedups = predicted;
  parallel.why->round_predicted = tally::statistics::median_estimate(predicted);
  done.results = {serial, parallel};
  tally::analysis::assess(done);
  done.round_costs = rounds_of(transfers);
  return done;
}

TEST(RoundStates, FollowTheTransfersGroupsAndAreUnknownWithoutATransfer) {
  struct states_case {
    const char* what;
    std::vector<double> transfers;
    std::vector<std::int32_t> states;
  };
  const states_case cases[] = {
      {"one group", {60e-9, 61e-9, 75e-9, 62e-9}, {0, 0, 0, 0}},
      {"two groups", {60e-9, 240e-9, 58e-9, 250e-9}, {0, 1, 0, 1}},
      // 1.7 times apart: within what one state's timings spread by.
      {"apart by less than the groups' gap", {60e-9, 102e-9, 60e-9}, {0, 0, 0}},
      {"a round timed no transfer", {60e-9, 0.0, 240e-9}, {}},
      {"no rounds", {}, {}},
      // Held up by something else: of no state, and no far state of its own.
      {"a disturbed round", {60e-9, 61e-9, 4e-3, 62e-9}, {0, 0, -1, 0}},
      {"a disturbed round beside two groups",
       {60e-9, 240e-9, 58e-9, 4e-3, 250e-9},
       {0, 1, 0, -1, 1}},
  };
  for (const states_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tally::analysis::round_states(rounds_of(c.transfers)), c.states);
  }
}

TEST(AssessByState, GivesEachStatesFiguresAndTheRunsWeightedByTheirRounds) {
  const std::vector<double> predicted = speedups_by_round(far_rounds, {2.05}, {1.65});
  comparison done =
      run_with(transfers_of(far_rounds),
               speedups_by_round(far_rounds, near_speedups, far_speedups), predicted);
  // Pooled, the two states make one wide spread: 1.62, its interval from 1.6 to 2.0.
  const program_result pooled = done.results[1];
  EXPECT_NEAR(pooled.speedup, 1.62, 1e-9);
  EXPECT_GT(pooled.speedup_ci.high - pooled.speedup_ci.low, 0.3);

  tally::analysis::assess_by_state(done);
  const tally::analysis::machine_states& seen = done.states;
  ASSERT_EQ(seen.states.size(), 2U);
  EXPECT_EQ(seen.of_rounds, (std::vector<std::int32_t>{0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0}));
  EXPECT_TRUE(tally::analysis::disturbed_rounds(seen).empty());
  struct state_case {
    const char* name;
    std::vector<std::size_t> rounds;
    double speedup;
    double predicted;
    double median;
  };
  const state_case cases[] = {
      {"near", {0, 3, 5, 8, 10}, 2.0, 2.05, 0.2},
      {"far", {1, 2, 4, 6, 7, 9}, 1.6, 1.65, 0.25},
  };
  for (std::size_t state = 0; state < 2; ++state) {
    const state_case& c = cases[state];
    SCOPED_TRACE(c.name);
    const tally::analysis::machine_state_figures& figures = seen.states[state];
    EXPECT_EQ(figures.name, c.name);
    EXPECT_EQ(figures.rounds, c.rounds);
    ASSERT_EQ(figures.programs.size(), 2U);
    EXPECT_NEAR(figures.programs[1].speedup, c.speedup, 1e-9);
    EXPECT_NEAR(figures.programs[1].median, c.median, 1e-9);
    EXPECT_TRUE(figures.programs[1].predicted);
    EXPECT_NEAR(figures.programs[1].prediction.value, c.predicted, 1e-9);
  }
  EXPECT_NEAR(seen.states[1].transfer_least, far_transfer, 1e-15);
  EXPECT_NEAR(seen.states[1].transfer_most, far_transfer * 1.02, 1e-15);
  // Over the run: 5/11 of 2.0 and 6/11 of 1.6, each state's interval within its own
  // rounds.
  ASSERT_EQ(seen.whole.size(), 2U);
  const program_result& weighted = done.results[1];
  EXPECT_NEAR(seen.whole[1].speedup, 19.6 / 11.0, 1e-9);
  EXPECT_NEAR(weighted.speedup, 19.6 / 11.0, 1e-9);
  EXPECT_NEAR(weighted.efficiency, 9.8 / 11.0, 1e-9);
  EXPECT_GE(weighted.speedup_ci.low, (5 * 1.98 + 6 * 1.58) / 11.0 - 1e-9);
  EXPECT_LE(weighted.speedup_ci.high, (5 * 2.02 + 6 * 1.62) / 11.0 + 1e-9);
  EXPECT_LT(weighted.speedup_ci.high - weighted.speedup_ci.low, 0.05);
  EXPECT_NEAR(seen.whole[1].prediction.value, (5 * 2.05 + 6 * 1.65) / 11.0, 1e-9);
}

TEST(AssessByState, OneStateOrAStateOfTooFewRoundsChangesNothing) {
  const std::vector<double> speedups =
      speedups_by_round(far_rounds, near_speedups, far_speedups);
  std::vector<bool> one_far(far_rounds.size(), false);
  one_far[4] = true;
  struct unchanged_case {
    const char* what;
    std::vector<double> transfers;
    std::size_t states;
  };
  const unchanged_case cases[] = {
      {"one state", transfers_of(std::vector<bool>(far_rounds.size(), false)), 1},
      {"one far round", transfers_of(one_far), 2},
      {"no transfer timed", std::vector<double>(far_rounds.size(), 0.0), 0},
  };
  for (const unchanged_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done = run_with(c.transfers, speedups, speedups);
    const program_result before = done.results[1];
    tally::analysis::assess_by_state(done);
    EXPECT_EQ(done.states.states.size(), c.states);
    const program_result& after = done.results[1];
    EXPECT_EQ(after.speedup, before.speedup);
    EXPECT_EQ(after.speedup_ci.low, before.speedup_ci.low);
    EXPECT_EQ(after.speedup_ci.high, before.speedup_ci.high);
    EXPECT_EQ(after.efficiency, before.efficiency);
    if (c.states > 0) {
      // The run's figures are the pooled ones, as taken without states.
      EXPECT_EQ(done.states.whole[1].speedup, before.speedup);
      EXPECT_EQ(done.states.whole[1].speedup_ci.high, before.speedup_ci.high);
    }
  }
}

// Rounds as a real report had them: six near at 50 ns, three far at 240 ns, and round 7
// held up by something else while its cache line was timed, at 4 ms. In it the
// parallel program ran at half its speed-up, and was predicted so.
constexpr double held_up_transfer = 4e-3;
const std::vector<double> held_up = {50e-9, 240e-9,           50e-9, 50e-9,  240e-9,
                                     50e-9, held_up_transfer, 50e-9, 240e-9, 50e-9};

// Each round's speed-up by its transfer: `near`, `far`, or 1.0 in a disturbed round.
std::vector<double> speedups_by_transfer(const std::vector<double>& transfers,
                                         double near, double far) {
  std::vector<double> speedups;
  for (const double transfer : transfers) {
    speedups.push_back(transfer > 1e-6 ? 1.0 : transfer > 100e-9 ? far : near);
  }
  return speedups;
}

TEST(AssessByState, KeepsADisturbedRoundOutOfEveryState) {
  comparison done = run_with(held_up, speedups_by_transfer(held_up, 2.0, 1.6),
                             speedups_by_transfer(held_up, 2.05, 1.65));
  const program_result pooled = done.results[1];
  tally::analysis::assess_by_state(done);
  const tally::analysis::machine_states& seen = done.states;
  EXPECT_EQ(seen.of_rounds, (std::vector<std::int32_t>{0, 1, 0, 0, 1, 0, -1, 0, 1, 0}));
  EXPECT_EQ(tally::analysis::disturbed_rounds(seen), (std::vector<std::size_t>{6}));
  ASSERT_EQ(seen.states.size(), 2U);
  EXPECT_EQ(seen.states[0].rounds, (std::vector<std::size_t>{0, 2, 3, 5, 7, 9}));
  const tally::analysis::machine_state_figures& far = seen.states[1];
  EXPECT_EQ(far.name, "far");
  EXPECT_EQ(far.rounds, (std::vector<std::size_t>{1, 4, 8}));
  EXPECT_DOUBLE_EQ(far.transfer_most, 240e-9);
  // Of the far rounds alone: with round 7's 1.0 among them, each median would fall.
  EXPECT_NEAR(far.programs[1].speedup, 1.6, 1e-9);
  EXPECT_NEAR(far.programs[1].median, 0.25, 1e-9);
  EXPECT_NEAR(far.programs[1].prediction.value, 1.65, 1e-9);
  // A far state of three rounds: the run is pooled, round 7 in it as in any round.
  EXPECT_EQ(seen.whole[1].speedup, pooled.speedup);
  EXPECT_EQ(done.results[1].speedup, pooled.speedup);
  EXPECT_EQ(done.results[1].speedup_ci.low, pooled.speedup_ci.low);
}

TEST(AssessByState, WeighsTheStatesWithoutADisturbedRound) {
  // Six near and five far, each enough to judge, and round 7 disturbed.
  std::vector<double> transfers = held_up;
  transfers.insert(transfers.end(), {240e-9, 240e-9});
  comparison done = run_with(transfers, speedups_by_transfer(transfers, 2.0, 1.6),
                             speedups_by_transfer(transfers, 2.05, 1.65));
  tally::analysis::assess_by_state(done);
  const tally::analysis::machine_states& seen = done.states;
  ASSERT_EQ(seen.states.size(), 2U);
  EXPECT_EQ(seen.states[1].rounds.size(), 5U);
  // 6/11 of the near figure and 5/11 of the far: the eleven rounds of a state.
  EXPECT_NEAR(seen.whole[1].speedup, (6 * 2.0 + 5 * 1.6) / 11.0, 1e-9);
  EXPECT_NEAR(done.results[1].speedup, (6 * 2.0 + 5 * 1.6) / 11.0, 1e-9);
  EXPECT_NEAR(seen.whole[1].prediction.value, (6 * 2.05 + 5 * 1.65) / 11.0, 1e-9);
  // Every round of a state alike: only the millisecond tick widens it.
  EXPECT_LE(seen.whole[1].speedup_ci.high - seen.whole[1].speedup_ci.low, 0.01);
  // The precision is judged on those same figures.
  const std::vector<std::int32_t> states =
      tally::analysis::round_states(done.round_costs);
  EXPECT_EQ(
      tally::analysis::precision_by_state(done.results, states, 2.0).widest,
      tally::analysis::reach_percent({seen.whole[1].speedup, seen.whole[1].speedup_ci}));
}

// The run's median is the one the table shows, weighted or pooled: a weighted mean
// of the states' medians, 0.227 s here where the run's is 0.247 s, is no run's figure.
TEST(AssessByState, GivesTheRunsOwnMedianAsTheRunsFigure) {
  std::vector<double> weighed = held_up;
  weighed.insert(weighed.end(), {240e-9, 240e-9});
  struct median_case {
    const char* what;
    comparison done;
  };
  const median_case cases[] = {
      {"two states weighted",
       run_with(transfers_of(far_rounds),
                speedups_by_round(far_rounds, near_speedups, far_speedups),
                speedups_by_round(far_rounds, {2.05}, {1.65}))},
      {"two states weighted beside a disturbed round",
       run_with(weighed, speedups_by_transfer(weighed, 2.0, 1.6),
                speedups_by_transfer(weighed, 2.05, 1.65))},
      {"a state of too few rounds",
       run_with(held_up, speedups_by_transfer(held_up, 2.0, 1.6),
                speedups_by_transfer(held_up, 2.05, 1.65))},
  };
  for (const median_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done = c.done;
    tally::analysis::assess_by_state(done);
    ASSERT_EQ(done.states.whole.size(), done.results.size());
    for (std::size_t at = 0; at < done.results.size(); ++at) {
      SCOPED_TRACE(done.results[at].name);
      EXPECT_EQ(done.states.whole[at].median, done.results[at].median);
      EXPECT_EQ(done.states.whole[at].median_ci.low, done.results[at].median_ci.low);
      EXPECT_EQ(done.states.whole[at].median_ci.high, done.results[at].median_ci.high);
    }
  }
}

TEST(AssessByState, OneStateBesideADisturbedRoundIsNoFarState) {
  std::vector<double> transfers(10, 50e-9);
  transfers[6] = held_up_transfer;
  comparison done = run_with(transfers, speedups_by_transfer(transfers, 2.0, 1.6),
                             speedups_by_transfer(transfers, 2.05, 1.65));
  const program_result pooled = done.results[1];
  tally::analysis::assess_by_state(done);
  const tally::analysis::machine_states& seen = done.states;
  ASSERT_EQ(seen.states.size(), 1U);
  EXPECT_EQ(seen.states[0].name, "steady");
  EXPECT_EQ(seen.states[0].rounds, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 7, 8, 9}));
  EXPECT_DOUBLE_EQ(seen.states[0].transfer_most, 50e-9);
  EXPECT_NEAR(seen.states[0].programs[1].speedup, 2.0, 1e-9);
  EXPECT_EQ(tally::analysis::disturbed_rounds(seen), (std::vector<std::size_t>{6}));
  EXPECT_EQ(done.results[1].speedup, pooled.speedup);
}

TEST(PrecisionByState, JudgesTheFiguresWeightedByStateAndNamesTheStateLacking) {
  // Near rounds tight within 1%, far ones spread over 25%.
  const std::vector<double> tight = {2.0, 1.99, 2.01, 2.0, 2.0, 1.995};
  const std::vector<double> wide = {1.6, 1.8, 1.4, 1.7, 1.5, 1.6};
  struct precision_case {
    const char* what;
    std::vector<bool> far;
    std::vector<double> far_ones;
    bool reached;
    std::string lacking;
    std::int64_t rounds_needed;  // 0: more than the rounds run, as the spread foresees
  };
  const std::vector<bool> six_and_six = {false, true, false, true, false, true,
                                         false, true, false, true, false, true};
  const std::vector<bool> nine_and_three = {false, false, true,  false, false, true,
                                            false, false, false, true,  false, false};
  const std::vector<bool> eleven_and_one = {false, false, false, false, false, false,
                                            true,  false, false, false, false, false};
  const precision_case cases[] = {
      {"both states tight", six_and_six, {1.6, 1.59, 1.61, 1.6}, true, "", 12},
      {"the far state wide", six_and_six, wide, false, "", 0},
      // Its share so far, 3 of 12, gives the far state 5 rounds at 20. Till then the run
      // is pooled, and 2.0 and 1.6 pooled are far wider than 2%.
      {"the far state too few to judge", nine_and_three, wide, false,
       "far (3 of 5 rounds)", 20},
      // One far round moves no median of twelve far: the pooled run is within it.
      {"one far round", eleven_and_one, wide, true, "far (1 of 5 rounds)", 12},
  };
  for (const precision_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done =
        run_with(transfers_of(c.far), speedups_by_round(c.far, tight, c.far_ones), {});
    const std::vector<std::int32_t> states =
        tally::analysis::round_states(done.round_costs);
    const tally::analysis::state_precision found =
        tally::analysis::precision_by_state(done.results, states, 2.0);
    EXPECT_TRUE(found.judged);
    EXPECT_EQ(found.reached, c.reached);
    EXPECT_EQ(found.lacking, c.lacking);
    EXPECT_EQ(found.reached, found.widest < 2.0);
    if (c.rounds_needed > 0) {
      EXPECT_EQ(found.rounds_needed, c.rounds_needed);
    } else {
      EXPECT_GT(found.rounds_needed, static_cast<std::int64_t>(c.far.size()));
    }
    // Without states the two states' swing is spread, and the target is missed.
    const tally::analysis::state_precision pooled =
        tally::analysis::precision_by_state(done.results, {}, 2.0);
    EXPECT_EQ(pooled.reached, c.lacking == "far (1 of 5 rounds)");
    EXPECT_EQ(pooled.widest, tally::analysis::widest_speedup_interval(done.results));
    // Over a team in tally_serial's place, the medians the table gives, pooled.
    done.results.front().threads = 2;
    EXPECT_EQ(tally::analysis::precision_by_state(done.results, states, 2.0).widest,
              tally::analysis::widest_speedup_interval(done.results));
  }
}

TEST(PrecisionByState, IsReachedByTheWeightedFiguresBeforeEitherStateAlone) {
  // Eight rounds in each state, each spread by the same 2% either way: each state's
  // own interval has eight rounds, the weighted one the spread of sixteen.
  const std::vector<bool> far = {false, true, false, true, false, true, false, true,
                                 false, true, false, true, false, true, false, true};
  const std::vector<double> spread = {0.98, 1.02, 0.99, 1.01, 0.985, 1.015, 0.995, 1.005};
  std::vector<double> near_ones;
  std::vector<double> far_ones;
  for (const double by : spread) {
    near_ones.push_back(2.0 * by);
    far_ones.push_back(1.6 * by);
  }
  const comparison done =
      run_with(transfers_of(far), speedups_by_round(far, near_ones, far_ones), {});
  const std::vector<std::int32_t> states =
      tally::analysis::round_states(done.round_costs);
  ASSERT_EQ(states.size(), far.size());
  double alone = 0.0;
  for (const std::int32_t state : {0, 1}) {
    std::vector<std::size_t> rounds;
    for (std::size_t round = 0; round < far.size(); ++round) {
      if (states[round] == state) {
        rounds.push_back(round);
      }
    }
    std::vector<program_result> within;
    for (const program_result& result : done.results) {
      within.push_back(tally::analysis::result_at(result, rounds));
    }
    alone = std::max(alone, tally::analysis::widest_speedup_interval(within));
  }
  const double weighted =
      tally::analysis::precision_by_state(done.results, states, 1.0).widest;
  EXPECT_GT(weighted, 0.0);
  EXPECT_LT(weighted, 0.85 * alone);
  // A target between the two is reached by the weighted figures.
  const double target = (weighted + alone) / 2.0;
  const tally::analysis::state_precision found =
      tally::analysis::precision_by_state(done.results, states, target);
  EXPECT_TRUE(found.reached);
  EXPECT_EQ(found.rounds_needed, static_cast<std::int64_t>(far.size()));
}

TEST(PairBuilds, PairsOnlyTheRoundsBothBuildsRanInALikeState) {
  // The other build is 1.1 times this one's seconds in like rounds and 1.3 where this
  // one ran near and the other far.
  const std::vector<bool> here_far = {false, true,  false, true,  false,
                                      true,  false, true,  false, true};
  struct pairing_case {
    const char* what;
    std::vector<bool> other_far;
    double ratio;
    std::size_t rounds;
    bool same_state;
  };
  const std::vector<bool> other_far_in_seven = {false, true, false, true, true,
                                                true,  true, true,  true, true};
  const std::vector<bool> other_far_in_eight = {true, true, false, true, true,
                                                true, true, true,  true, true};
  std::vector<bool> flipped;
  for (const bool far : here_far) {
    flipped.push_back(!far);
  }
  std::vector<bool> like_in_four = flipped;
  for (std::size_t round = 0; round < 4; ++round) {
    like_in_four[round] = here_far[round];
  }
  const pairing_case cases[] = {
      {"alike in every round", here_far, 1.1, 10, false},
      {"unlike in three rounds", other_far_in_seven, 1.1, 7, true},
      {"unlike in four rounds", other_far_in_eight, 1.1, 6, true},
      {"the other far in every round", std::vector<bool>(10, true), 1.1, 5, true},
      // Too few like rounds: every round, the unlike ones too.
      {"like in four rounds", like_in_four, 1.3, 10, false},
      {"unlike in every round", flipped, 1.3, 10, false},
  };
  for (const pairing_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison here =
        run_with(transfers_of(here_far), speedups_by_round(here_far, {2.0}, {1.6}), {});
    comparison other = here;
    other.round_costs = rounds_of(transfers_of(c.other_far));
    for (std::size_t round = 0; round < here_far.size(); ++round) {
      const bool like = here_far[round] == c.other_far[round];
      other.results[1].seconds[round] *= like ? 1.1 : 1.3;
    }
    tally::analysis::assess_by_state(here);
    tally::analysis::assess_by_state(other);
    const std::vector<tally::analysis::build_pair> pairs =
        tally::analysis::pair_builds(here, other);
    ASSERT_EQ(pairs.size(), 2U);
    EXPECT_NEAR(pairs[1].ratio, c.ratio, 1e-9);
    EXPECT_EQ(pairs[1].rounds, c.rounds);
    EXPECT_EQ(pairs[1].same_state, c.same_state);
  }
}

// Round 7 disturbed in this build alone, where the other build ran 1.3 times slower:
// paired by state, it goes with the unlike rounds, the nine others kept.
TEST(PairBuilds, LeavesADisturbedRoundOutOfThePairingByState) {
  comparison here = run_with(held_up, speedups_by_transfer(held_up, 2.0, 1.6), {});
  comparison other = here;
  std::vector<double> undisturbed = held_up;
  undisturbed[6] = 240e-9;
  other.round_costs = rounds_of(undisturbed);
  for (std::size_t round = 0; round < held_up.size(); ++round) {
    other.results[1].seconds[round] *= round == 6 ? 1.3 : 1.1;
  }
  tally::analysis::assess_by_state(here);
  tally::analysis::assess_by_state(other);
  const std::vector<tally::analysis::build_pair> pairs =
      tally::analysis::pair_builds(here, other);
  ASSERT_EQ(pairs.size(), 2U);
  EXPECT_EQ(pairs[1].rounds, 9U);
  EXPECT_TRUE(pairs[1].same_state);
  EXPECT_NEAR(pairs[1].ratio, 1.1, 1e-9);
}

// Against a baseline of one state at 240 ns, the run's far state is its like: its five
// rounds, not round 7, whose 4 ms would otherwise part the far state from the near.
TEST(BaselineByState, ChoosesTheLikeStateWithoutADisturbedRound) {
  const std::vector<double> transfers = {50e-9, 240e-9,           50e-9,  240e-9, 240e-9,
                                         50e-9, held_up_transfer, 240e-9, 50e-9,  240e-9};
  comparison done = run_with(transfers, speedups_by_transfer(transfers, 2.0, 1.6), {});
  tally::analysis::assess_by_state(done);
  tally::inputs::earlier_run earlier;
  earlier.path = "earlier.json";
  earlier.results = {{"tally_serial", std::vector<double>(10, 0.4), 1},
                     {"tally_par_c", std::vector<double>(10, 0.25), 2}};
  earlier.round_states.assign(10, 0);
  earlier.states = {{"steady", 240e-9}};
  const tally::analysis::baseline_comparison against =
      tally::analysis::compare_with_baseline(done, earlier, {});
  EXPECT_TRUE(against.like_states);
  EXPECT_EQ(against.states_compared,
            "speed-ups compared like with like: the steady state then, 10 rounds at 240 "
            "ns, against the far state now, 5 rounds at 240 ns");
  ASSERT_EQ(against.changes.size(), 2U);
  EXPECT_EQ(against.changes[1].speedup_runs, 5U);
  EXPECT_NEAR(against.changes[1].speedup_change, 0.0, 1e-9);
}

}  // namespace
