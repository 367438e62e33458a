// Tests the predictions made round by round from each round's costs, the costs over
// the rounds, the grouping of rounds by their transfers and load balance over time.
#include "analysis/round_prediction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/results.hpp"

namespace {

using tally::analysis::round_findings;
using tally::core::raise_kind;
using tally::core::schedule_kind;
using tally::core::step_variant;

round_findings round_with(double critical, double atomic, double handout_1,
                          double handout_100) {
  round_findings round;
  round.threads = 2;
  // The same costs four times dearer on a team of four.
  round.raises = {{2, raise_kind::critical, critical},
                  {2, raise_kind::atomic, atomic},
                  {4, raise_kind::atomic, 4 * atomic}};
  round.handouts = {{2, 1, handout_1}, {2, 100, handout_100}, {4, 100, 4 * handout_100}};
  return round;
}

TEST(RoundUnitCosts, TakeTheRoundsCostsOfTheStepsOwnRaiseAndChunk) {
  const round_findings round = round_with(30e-9, 10e-9, 20e-9, 500e-9);
  struct cost_case {
    const char* what;
    step_variant step;
    double raise;
    double handout;
  };
  const cost_case cases[] = {
      {"static, critical",
       {schedule_kind::static_blocks, 0, raise_kind::critical, 2},
       30e-9,
       0.0},
      {"dynamic,1, critical",
       {schedule_kind::dynamic, 1, raise_kind::critical, 2},
       30e-9,
       20e-9},
      {"dynamic,100, atomic",
       {schedule_kind::dynamic, 100, raise_kind::atomic, 2},
       10e-9,
       500e-9},
      {"dynamic,100, atomic, on four threads",
       {schedule_kind::dynamic, 100, raise_kind::atomic, 4},
       40e-9,
       2000e-9},
      {"dynamic,1 on a team whose costs were not timed",
       {schedule_kind::dynamic, 1, raise_kind::critical, 8},
       0.0,
       0.0},
  };
  for (const cost_case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto costs = tally::analysis::round_unit_costs(round, c.step, 2.0, 1000, 1e-4);
    EXPECT_DOUBLE_EQ(costs.remainder_seconds, 0.002);
    EXPECT_DOUBLE_EQ(costs.raise_seconds, c.raise);
    EXPECT_DOUBLE_EQ(costs.handout_seconds, c.handout);
    EXPECT_DOUBLE_EQ(costs.team_start_seconds, 1e-4);
  }
}

// Four candidates of one remainder each, two primes, the static split on two threads:
// each thread two remainders and one raise. Round 1: 4 s serial, raises free: 2 s,
// a speed-up of 2. Round 2: 8 s serial, a raise costs 1 s: 4 + 1 s, 1.6.
TEST(RoundSpeedups, PredictEachRoundFromItsOwnCostsAndSerialSeconds) {
  const std::vector<std::int32_t> work = {1, 1, 1, 1};
  const std::vector<round_findings> rounds = {round_with(0.0, 0.0, 0.0, 0.0),
                                              round_with(1.0e-3, 0.0, 0.0, 0.0)};
  // Costs are bounded at a millisecond in the document; scaled here to whole seconds.
  std::vector<round_findings> scaled = rounds;
  scaled[1].raises[0].seconds = 1.0;
  const std::vector<double> serial = {4.0, 8.0, 99.0};
  const auto speedups = tally::analysis::round_speedups(
      scaled, serial, work, {schedule_kind::static_blocks, 0, raise_kind::critical, 2}, 2,
      0.0);
  ASSERT_EQ(speedups.size(), 2U);
  EXPECT_DOUBLE_EQ(speedups[0], 2.0);
  EXPECT_DOUBLE_EQ(speedups[1], 1.6);
}

TEST(OverRounds, TellsACostFromNoneOnlyWhenItsWholeIntervalIsAboveZero) {
  const std::vector<double> clear = {30e-9, 32e-9, 29e-9, 31e-9, 30e-9};
  const auto resolved = tally::analysis::over_rounds(clear);
  EXPECT_TRUE(resolved.resolved);
  EXPECT_DOUBLE_EQ(resolved.seconds.value, 30e-9);
  EXPECT_DOUBLE_EQ(resolved.least, 29e-9);
  EXPECT_DOUBLE_EQ(resolved.most, 32e-9);
  const std::vector<double> noise = {-9e-9, 4e-9, -2e-9, 6e-9, 1e-9};
  EXPECT_FALSE(tally::analysis::over_rounds(noise).resolved);
  EXPECT_FALSE(tally::analysis::over_rounds({}).resolved);
}

// A critical section within the noise of none while the cache line is near and
// clear while it is far, as this machine's runs show; a chunk's hand-out clear in both.
// Pooled, the far rounds' cost is lost in the near rounds' noise; by state, each state
// keeps what it can tell.
TEST(ResolvedRoundCosts, TellEachCostFromNoneWithinItsOwnState) {
  const double near_critical[] = {20e-9, -8e-9, -78e-9, -22e-9, -56e-9};
  const double far_critical[] = {30e-9, 173e-9, 114e-9, 72e-9, 118e-9};
  tally::analysis::comparison done;
  for (const double critical : near_critical) {
    done.round_costs.push_back(round_with(critical, 0.0, 20e-9, 300e-9));
  }
  for (const double critical : far_critical) {
    done.round_costs.push_back(round_with(critical, 0.0, 26e-9, 400e-9));
  }
  const std::vector<std::int32_t> states = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1};

  const auto by_state = tally::analysis::resolved_round_costs(done, states);
  ASSERT_EQ(by_state.size(), 10U);
  for (std::size_t round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const double critical = round < 5 ? 0.0 : far_critical[round - 5];
    EXPECT_DOUBLE_EQ(by_state[round].raises[0].seconds, critical);
    // An atomic update of none in every round stays none.
    EXPECT_DOUBLE_EQ(by_state[round].raises[1].seconds, 0.0);
    EXPECT_DOUBLE_EQ(by_state[round].handouts[0].seconds, round < 5 ? 20e-9 : 26e-9);
  }

  // A disturbed round is of no state: judged over the run, where the critical section
  // cannot be told from none, though the far state's four others can.
  std::vector<std::int32_t> one_disturbed = states;
  one_disturbed[7] = tally::analysis::disturbed_round;
  const auto with_disturbed = tally::analysis::resolved_round_costs(done, one_disturbed);
  EXPECT_DOUBLE_EQ(with_disturbed[7].raises[0].seconds, 0.0);
  EXPECT_DOUBLE_EQ(with_disturbed[8].raises[0].seconds, far_critical[3]);

  // One state, or states not one a round: judged over the run, where the critical
  // section cannot be told from none.
  for (const std::vector<std::int32_t>& one :
       {std::vector<std::int32_t>{}, std::vector<std::int32_t>(10, 0),
        std::vector<std::int32_t>{0, 1}}) {
    const auto pooled = tally::analysis::resolved_round_costs(done, one);
    for (std::size_t round = 0; round < 10; ++round) {
      EXPECT_DOUBLE_EQ(pooled[round].raises[0].seconds, 0.0) << round;
      EXPECT_DOUBLE_EQ(pooled[round].handouts[0].seconds, round < 5 ? 20e-9 : 26e-9);
    }
  }
}

// A hand-out told below none is what the step's raises cost less: it stays in every
// round for the prediction to net; one within the noise of none is none.
TEST(ResolvedRoundCosts, KeepAHandOutToldBelowNone) {
  struct handout_case {
    const char* what;
    std::vector<double> per_round;
    bool kept;
  };
  const handout_case cases[] = {
      {"told below none", {-80e-9, -95e-9, -70e-9, -88e-9, -76e-9}, true},
      {"within the noise of none", {-9e-9, 4e-9, -2e-9, 6e-9, 1e-9}, false},
  };
  for (const handout_case& c : cases) {
    SCOPED_TRACE(c.what);
    tally::analysis::comparison done;
    for (const double handout : c.per_round) {
      done.round_costs.push_back(round_with(100e-9, 0.0, handout, 300e-9));
    }
    const auto resolved = tally::analysis::resolved_round_costs(done, {});
    for (std::size_t round = 0; round < resolved.size(); ++round) {
      EXPECT_DOUBLE_EQ(resolved[round].handouts[0].seconds,
                       c.kept ? c.per_round[round] : 0.0);
    }
  }
}

TEST(GroupTransfers, SplitsRoundsAtAStepOfMoreThanTheRatio) {
  struct group_case {
    const char* what;
    std::vector<double> transfers;
    bool grouped;
    std::vector<std::size_t> far;
  };
  const group_case cases[] = {
      {"near and far", {48e-9, 50e-9, 150e-9, 45e-9, 207e-9}, true, {2, 4}},
      {"one far round", {40e-9, 41e-9, 39e-9, 141e-9}, true, {3}},
      {"one state", {48e-9, 52e-9, 60e-9, 55e-9}, false, {}},
      {"a spread, no gap", {40e-9, 60e-9, 85e-9, 120e-9, 170e-9}, false, {}},
      {"one round", {48e-9}, false, {}},
  };
  for (const group_case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto groups = tally::analysis::group_transfers(c.transfers);
    ASSERT_EQ(groups.has_value(), c.grouped);
    if (groups) {
      EXPECT_EQ(groups->far, c.far);
      EXPECT_EQ(groups->near.size() + groups->far.size(), c.transfers.size());
    }
  }
}

// A round that something else held up is in neither group, and one such round makes
// no far group of its own; a slow transfer in half the rounds is how the machine ran.
TEST(GroupTransfers, LeaveADisturbedRoundOutOfBoth) {
  constexpr double near = 50e-9;
  constexpr double far = 240e-9;
  struct disturbed_case {
    const char* what;
    std::vector<double> transfers;
    std::vector<std::size_t> far;  // empty: one group
    std::vector<std::size_t> disturbed;
  };
  const disturbed_case cases[] = {
      {"beyond the ceiling, among near and far",
       {near, far, near, near, far, near, 4e-3, near, far, near},
       {1, 4, 8},
       {6}},
      {"beyond the ceiling, beside one group",
       {near, near, near, near, near, near, 4e-3, near, near, near},
       {},
       {6}},
      // Below the ceiling, but more than ten times the far group's 240 ns.
      {"ten times the far group",
       {near, far, near, near, far, near, 3e-6, near, far, near},
       {1, 4, 8},
       {6}},
      {"ten times the only group",
       {near, near, near, 600e-9, near, near, near, near},
       {},
       {3}},
      // Close to each other, the two would make a far group of their own.
      {"two disturbed rounds",
       {near, far, near, 3e-6, far, near, 4e-6, near, near, near},
       {1, 4},
       {3, 6}},
      {"a far state within ten times",
       {near, near, near, 400e-9, near, near, near, near},
       {3},
       {}},
      {"half the rounds beyond the ceiling",
       {near, 4e-3, near, 4e-3, near, 4e-3, near, 4e-3},
       {1, 3, 5, 7},
       {}},
  };
  for (const disturbed_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tally::analysis::disturbed_transfers(c.transfers), c.disturbed);
    const auto groups = tally::analysis::group_transfers(c.transfers);
    ASSERT_EQ(groups.has_value(), !c.far.empty());
    if (groups) {
      EXPECT_EQ(groups->far, c.far);
      EXPECT_EQ(groups->near.size() + groups->far.size() + c.disturbed.size(),
                c.transfers.size());
    }
  }
}

// Both threads busy to the end is balance, whatever each got done: one ran slower and
// did 13% less work in the same time.
TEST(TimeBalance, IsTheMeanOverTheMostOfEachThreadsBusyTime) {
  EXPECT_DOUBLE_EQ(tally::analysis::time_balance(std::vector<double>{0.100, 0.100}), 1.0);
  EXPECT_DOUBLE_EQ(tally::analysis::time_balance(std::vector<double>{0.050, 0.100}),
                   0.75);
  EXPECT_DOUBLE_EQ(tally::analysis::time_balance(std::vector<double>{0.0, 0.0}), 1.0);
  EXPECT_DOUBLE_EQ(tally::analysis::time_balance({}), 1.0);
}

}  // namespace

// The prediction over the rounds takes the serial median's uncertainty into its
// interval, and one within its bound never reaches past it; one beyond it is left as
// it is, for the note that calls it suspect.
TEST(PredictedOverRounds, WidensByTheSerialSpreadAndClipsAtTheBound) {
  struct clip_case {
    const char* what;
    double round;  // every round's prediction
    double bound;
    double value;
    double low;
    double high;
  };
  // Every round alike: the interval is the serial median's, 0.99 to 1.02 of it.
  const clip_case cases[] = {
      {"well within", 1.50, 2.00, 1.50, 1.485, 1.53},
      {"reaching past", 1.98, 2.00, 1.98, 1.9602, 2.00},
      {"no bound", 1.98, 0.0, 1.98, 1.9602, 2.0196},
      {"itself beyond", 2.10, 2.00, 2.10, 2.079, 2.142},
  };
  for (const clip_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> rounds(10, c.round);
    const auto predicted =
        tally::analysis::predicted_over_rounds(rounds, 0.4, {0.396, 0.408}, c.bound);
    EXPECT_DOUBLE_EQ(predicted.value, c.value);
    EXPECT_NEAR(predicted.range.low, c.low, 1e-9);
    EXPECT_NEAR(predicted.range.high, c.high, 1e-9);
  }
}

namespace {

// One program on dynamic,7 on 5 threads, predicted at 0.069 s over ten rounds, whose
// hand-outs the rounds cannot tell from none, at most `most_each` each.
tally::analysis::comparison open_run(std::int64_t handouts, double most_each,
                                     double measured) {
  tally::analysis::comparison done;
  done.round_costs.resize(10);
  tally::analysis::cost_over_rounds cost;
  cost.seconds.value = 1e-9;
  cost.seconds.range = {-most_each / 2.0, most_each};
  cost.judged = true;
  cost.resolved = false;
  done.handout_costs.push_back({5, 7, cost});
  tally::analysis::program_result result;
  result.name = "tally_par_a";
  result.speedup = measured;
  tally::analysis::explanation why;
  why.variant = {schedule_kind::dynamic, 7, raise_kind::critical, 5};
  why.handouts = handouts * 5;
  why.slowest_handouts = handouts;
  why.predicted.seconds = 0.069;
  why.round_speedups.assign(10, 4.49);
  why.round_predicted.value = 4.49;
  why.round_predicted.range = {4.45, 4.53};
  why.measured_in_prediction = false;
  result.why = why;
  done.results.push_back(result);
  return done;
}

}  // namespace

TEST(OpenPredictions, ReachDownByWhatACostTooSmallToTellCouldAddAtItsMost) {
  struct open_case {
    const char* what;
    std::int64_t handouts;
    double most_each;
    double measured;
    double open_seconds;
    bool holds_measured;
  };
  const open_case cases[] = {
      // 42 860 at up to 102 ns: 4.4 ms of a 69 ms step, the interval down to 4.22.
      {"many hand-outs each below the clock's reach", 42860, 102e-9, 4.3, 42860 * 102e-9,
       true},
      {"a measured speed-up below even that", 42860, 102e-9, 4.0, 42860 * 102e-9, false},
      // 4 at up to 80 µs: 0.3 ms, under 1% of the step: none, as before.
      {"a few hand-outs of a large chunk", 4, 80e-6, 4.3, 0.0, false},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.what);
    tally::analysis::comparison done = open_run(c.handouts, c.most_each, c.measured);
    tally::analysis::open_predictions(done);
    const tally::analysis::explanation& why = *done.results.front().why;
    EXPECT_NEAR(why.open_seconds, c.open_seconds, 1e-12);
    const double low =
        c.open_seconds > 0.0 ? 4.45 * 0.069 / (0.069 + c.open_seconds) : 4.45;
    EXPECT_NEAR(why.round_predicted.range.low, low, 1e-9);
    EXPECT_EQ(why.measured_in_prediction, c.holds_measured);
  }
}

namespace {

// One program whose every raise passes a lock on a team of `threads`, each thread's
// 29 000 raises among 87 ms of work; its raises costing `each` over the rounds, one
// entry of the whole team's queue holding the lock `hold` (none timed at 0), and the
// cache line's transfer over the rounds `transfer`. Predicted at that cost in every
// round, within 2.5%.
constexpr double priced_remainder = 2.5e-9;
constexpr tally::analysis::thread_load priced_load = {34800000, 180000, 29000};

tally::analysis::comparison priced_run(std::int32_t threads, double each, double hold,
                                       double transfer, double measured) {
  tally::analysis::comparison done;
  done.round_costs.resize(10);
  tally::analysis::cost_over_rounds cost;
  cost.seconds.value = each;
  cost.seconds.range = {0.8 * each, 1.2 * each};
  cost.judged = true;
  cost.resolved = true;
  done.raise_costs.push_back({threads, raise_kind::critical, cost});
  done.transfer.seconds.value = transfer;
  done.transfer.seconds.range = {0.9 * transfer, 1.1 * transfer};
  done.transfer.judged = true;
  done.transfer.resolved = true;
  tally::analysis::program_result result;
  result.name = "tally_par_c";
  result.speedup = measured;
  result.bound = threads - 0.1;
  tally::analysis::explanation why;
  why.variant = {schedule_kind::dynamic, 1, raise_kind::critical, threads};
  why.loads.assign(static_cast<std::size_t>(threads), priced_load);
  why.raises = priced_load.raises * threads;
  why.slowest_raises = priced_load.raises;
  why.costs.remainder_seconds = priced_remainder;
  why.costs.raise_seconds = each;
  why.costs.raise_hold_seconds = hold;
  const double serial =
      threads * static_cast<double>(priced_load.work) * priced_remainder;
  why.predicted = tally::analysis::predict(serial, why.loads, why.costs);
  const double predicted = why.predicted.speedup;
  why.round_speedups.assign(10, predicted);
  why.round_predicted.value = predicted;
  why.round_predicted.range = {0.975 * predicted, 1.025 * predicted};
  why.measured_in_prediction = measured >= why.round_predicted.range.low &&
                               measured <= why.round_predicted.range.high;
  result.why = why;
  done.results.push_back(result);
  return done;
}

}  // namespace

TEST(OpenPredictions, ReachFromTheSlicesPriceOfARaiseToTheQueuesWhereTheyDisagree) {
  struct priced_case {
    const char* what;
    std::int32_t threads;
    double each;
    double hold;
    double transfer;
    double measured;
    double
        queued_each;  // the queue's price of a raise; 0 for a prediction left as it was
  };
  const priced_case cases[] = {
      // 29 000 × (3 µs − 8 × 80 ns): 68 ms of a step of 0.17 s.
      {"the slice's raise dearer than a whole queue's", 8, 3e-6, 80e-9, 60e-9, 5.0,
       8 * 80e-9},
      {"a measured speed-up beyond both prices", 8, 3e-6, 80e-9, 60e-9, 7.5, 8 * 80e-9},
      {"a queue whose line moves slower than it holds", 8, 3e-6, 80e-9, 150e-9, 5.0,
       8 * 150e-9},
      // 29 000 × 20 ns: 0.6 ms, under 1% of the step.
      {"apart by less than the step can absorb", 8, 660e-9, 80e-9, 60e-9, 5.0, 0.0},
      // A tight loop's hold of 26 ns, below the 59 ns the line takes to move: a raise
      // at 90 ns is the lock's line moving there and back, no queue's.
      {"two threads whose raise is the line's move", 2, 90e-9, 26e-9, 59e-9, 1.9, 0.0},
      {"no holds timed", 8, 3e-6, 0.0, 60e-9, 5.0, 0.0},
  };
  for (const priced_case& c : cases) {
    SCOPED_TRACE(c.what);
    tally::analysis::comparison done =
        priced_run(c.threads, c.each, c.hold, c.transfer, c.measured);
    const tally::statistics::estimate before = done.results.front().why->round_predicted;
    tally::analysis::open_predictions(done);
    const tally::analysis::explanation& why = *done.results.front().why;
    const bool open = c.queued_each > 0.0;
    EXPECT_NEAR(why.open_seconds, open ? 29000 * (c.each - c.queued_each) : 0.0, 1e-9);
    // Open: from the slice's price to the queue's, the step midway in seconds.
    double queued = 0.0;
    if (open) {
      tally::analysis::unit_costs costs;
      costs.remainder_seconds = priced_remainder;
      costs.raise_seconds = c.queued_each;
      costs.raise_hold_seconds = c.hold;
      const std::vector<tally::analysis::thread_load> loads(
          static_cast<std::size_t>(c.threads), priced_load);
      const double serial =
          c.threads * static_cast<double>(priced_load.work) * priced_remainder;
      queued = tally::analysis::predict(serial, loads, costs).speedup;
      ASSERT_GT(queued, before.range.high);
      EXPECT_NEAR(why.queue_priced.speedup, queued, 1e-9);
    }
    EXPECT_NEAR(why.round_predicted.value,
                open ? 2.0 / (1.0 / before.value + 1.0 / queued) : before.value, 1e-9);
    EXPECT_NEAR(why.round_predicted.range.low, before.range.low, 1e-9);
    const double high = open ? std::min(queued, c.threads - 0.1) : before.range.high;
    EXPECT_NEAR(why.round_predicted.range.high, high, 1e-9);
    EXPECT_EQ(why.measured_in_prediction,
              c.measured >= before.range.low && c.measured <= high);
  }
}
