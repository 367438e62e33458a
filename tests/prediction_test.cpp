// Tests the prediction arithmetic on made-up costs: load balance, the predicted step
// and its losses, and the schedules' model of who takes which work.
#include "analysis/prediction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/results.hpp"
#include "analysis/step_losses.hpp"

namespace {

namespace analysis = tally::analysis;

using tally::analysis::load_balance;
using tally::analysis::modelled_loads;
using tally::analysis::predict;
using tally::analysis::prediction;
using tally::analysis::thread_load;
using tally::analysis::unit_costs;

TEST(LoadBalance, IsAverageOverMaximumWork) {
  struct balance_case {
    const char* what;
    std::vector<thread_load> threads;
    double balance;
  };
  const balance_case cases[] = {
      // The static halves of 3 to 13: {3, 5, 7} take 0, 1 and 1 remainders, {9, 11,
      // 13} 1 each.
      {"the halves of 3 to 13", {{2, 1, 3}, {3, 1, 2}}, 2.5 / 3.0},
      {"an even split", {{7, 1, 0}, {7, 1, 0}}, 1.0},
      {"one thread of two did all", {{0, 0, 0}, {9, 1, 0}}, 0.5},
      {"one thread of four did all", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {8, 1, 0}}, 0.25},
      {"no work", {{0, 0, 0}, {0, 0, 0}}, 1.0},
  };
  for (const balance_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(load_balance(c.threads), c.balance);
  }
}

TEST(Predict, AddsTheSlowestThreadsCostsToTheTeamStart) {
  // 1000 remainders in 1 s serially: 1 ms each.
  const unit_costs costs{0.001, 0.010, 0.001, 0.005};
  const std::vector<thread_load> threads = {{400, 1, 5}, {600, 1, 10}};
  const prediction predicted = predict(1.0, threads, costs);
  EXPECT_EQ(predicted.slowest, 1U);
  // Thread 0 ends at 0.415 s; thread 1's 0.610 s of its own takes t with its raises
  // before then: t = 0.610 + 0.001 * 10 * 0.415 / t, so t = 0.616729 s, and 6.73 of its
  // 10 raises cost.
  const double slowest = (0.610 + std::sqrt(0.610 * 0.610 + 4.0 * 0.01 * 0.415)) / 2.0;
  EXPECT_NEAR(slowest, 0.616729, 1e-6);
  EXPECT_DOUBLE_EQ(predicted.seconds, 0.005 + slowest);
  EXPECT_DOUBLE_EQ(predicted.speedup, 1.0 / (0.005 + slowest));
  EXPECT_DOUBLE_EQ(predicted.even_share_seconds, 0.5);
  EXPECT_DOUBLE_EQ(predicted.uneven_seconds, 0.1);
  EXPECT_DOUBLE_EQ(predicted.handout_seconds, 0.010);
  EXPECT_DOUBLE_EQ(predicted.raise_seconds, slowest - 0.610);
  EXPECT_DOUBLE_EQ(predicted.team_start_seconds, 0.005);
}

TEST(Predict, CostsARaiseOnlyWhileAnotherThreadRuns) {
  // 1 ms a remainder, 1 ms a raise, 100 raises each.
  const unit_costs costs{0.001, 0.0, 0.001, 0.0};
  struct contention_case {
    const char* what;
    std::vector<thread_load> threads;
    double seconds;
  };
  const contention_case cases[] = {
      // Ending together, every raise contends: 0.5 + 0.1.
      {"threads that end together", {{500, 0, 100}, {500, 0, 100}}, 0.6},
      // Thread 0 ends at 0.3 s: t = 0.7 + 0.1 * 0.3 / t gives 0.741 s, not 0.8.
      {"one thread long after the other",
       {{200, 0, 100}, {700, 0, 100}},
       (0.7 + std::sqrt(0.49 + 4.0 * 0.1 * 0.3)) / 2.0},
      // A team of one pays, throughout, the cost it was timed at alone.
      {"one thread", {{1000, 0, 100}}, 1.1},
      // Of three, the slowest raises alone once the second, at 0.6 s, is done.
      {"the second slowest ends the contention",
       {{300, 0, 100}, {500, 0, 100}, {900, 0, 100}},
       (0.9 + std::sqrt(0.81 + 4.0 * 0.1 * 0.6)) / 2.0},
  };
  for (const contention_case& c : cases) {
    SCOPED_TRACE(c.what);
    const prediction predicted = predict(1.0, c.threads, costs);
    EXPECT_DOUBLE_EQ(predicted.seconds, c.seconds);
    EXPECT_DOUBLE_EQ(predicted.even_share_seconds + predicted.uneven_seconds +
                         predicted.handout_seconds + predicted.raise_seconds +
                         predicted.team_start_seconds,
                     predicted.seconds);
  }
}

TEST(Predict, ChargesTheQueueOnALockTheWholeTeamPassesThrough) {
  // Eight threads of 100 remainders at 1 ms each: 0.1 s of their own paths.
  struct queue_case {
    const char* what;
    std::int64_t raises_each;
    std::int64_t handouts_each;
    double raise_hold;
    double handout_hold;
    double seconds;
    double raise_seconds;
    double handout_seconds;
  };
  const queue_case cases[] = {
      // 8 * 50 raises at 1 ms one after another: 0.4 s, past every path.
      {"a lock held longer than the work lets it rest", 50, 1, 0.001, 0.0, 0.4, 0.3, 0.0},
      // 8 * 10 at 1 ms: 0.08 s, within the paths; the queue decides nothing.
      {"a lock free most of the time", 10, 1, 0.001, 0.0, 0.1, 0.0, 0.0},
      // 8 * 100 hand-outs at 0.5 ms: 0.4 s, the chunks' queue.
      {"chunks handed out slower than they are worked", 0, 100, 0.0, 0.0005, 0.4, 0.0,
       0.3},
      {"no holds timed", 50, 100, 0.0, 0.0, 0.1, 0.0, 0.0},
  };
  for (const queue_case& c : cases) {
    SCOPED_TRACE(c.what);
    unit_costs costs{0.001, 0.0, 0.0, 0.0};
    costs.raise_hold_seconds = c.raise_hold;
    costs.handout_hold_seconds = c.handout_hold;
    const std::vector<thread_load> threads(
        8, analysis::thread_load{100, c.handouts_each, c.raises_each});
    const prediction predicted = predict(1.0, threads, costs);
    EXPECT_NEAR(predicted.seconds, c.seconds, 1e-12);
    EXPECT_NEAR(predicted.raise_seconds, c.raise_seconds, 1e-12);
    EXPECT_NEAR(predicted.handout_seconds, c.handout_seconds, 1e-12);
    EXPECT_NEAR(predicted.even_share_seconds + predicted.uneven_seconds +
                    predicted.handout_seconds + predicted.raise_seconds +
                    predicted.team_start_seconds,
                predicted.seconds, 1e-12);
  }
}

TEST(Predict, FindsTheSlowestByTimeNotWork) {
  // Thread 0 has less work but a thousand hand-outs more.
  const unit_costs costs{0.001, 0.001, 0.0, 0.0};
  const std::vector<thread_load> threads = {{450, 1001, 0}, {550, 1, 0}};
  const prediction predicted = predict(1.0, threads, costs);
  EXPECT_EQ(predicted.slowest, 0U);
  EXPECT_DOUBLE_EQ(predicted.seconds, 0.450 + 1.001);
  EXPECT_DOUBLE_EQ(predicted.uneven_seconds, -0.05);
  EXPECT_DOUBLE_EQ(predicted.even_share_seconds + predicted.uneven_seconds +
                       predicted.handout_seconds + predicted.raise_seconds +
                       predicted.team_start_seconds,
                   predicted.seconds);
}

TEST(Predict, CountsANegativeCostAsNone) {
  const unit_costs costs{0.001, -0.0001, -0.0001, -0.0001};
  const std::vector<thread_load> threads = {{500, 100, 100}, {500, 100, 100}};
  const prediction predicted = predict(1.0, threads, costs);
  EXPECT_DOUBLE_EQ(predicted.seconds, 0.5);
  EXPECT_DOUBLE_EQ(predicted.speedup, 2.0);
}

// A hand-out timed below none against its static twin: the hand-outs spaced the
// raises out, and the step's raises cost that much less, never less than none.
TEST(Predict, TakesAHandOutTimedBelowNoneOffItsRaises) {
  struct net_case {
    const char* what;
    double handout;
    double seconds;
  };
  const net_case cases[] = {
      // 100 hand-outs at -0.05 ms take 0.5 ms off 10 raises at 1 ms each.
      {"a saving less than the raises'", -0.00005, 0.505},
      {"a saving more than the raises'", -0.0002, 0.5},
      {"a hand-out that costs", 0.00005, 0.5 + 0.005 + 0.01},
  };
  for (const net_case& c : cases) {
    SCOPED_TRACE(c.what);
    const unit_costs costs{0.001, c.handout, 0.001, 0.0};
    const std::vector<thread_load> threads = {{500, 100, 10}, {500, 100, 10}};
    EXPECT_NEAR(predict(1.0, threads, costs).seconds, c.seconds, 1e-12);
  }
}

// The losses say what the prediction charges: the raises net of such hand-outs, and
// the hand-outs in them.
TEST(StepLosses, TakeAHandOutTimedBelowNoneOffTheRaisesAsThePredictionDoes) {
  analysis::comparison done;
  analysis::program_result& result = done.results.emplace_back();
  result.name = "tally_par_c";
  analysis::explanation& why = result.why.emplace();
  why.variant = {tally::core::schedule_kind::dynamic, 1,
                 tally::core::raise_kind::critical, 8};
  why.costs.raise_seconds = 1.9e-6;
  why.costs.handout_seconds = -0.09e-6;
  why.slowest_raises = 25'000;
  why.slowest_handouts = 187'500;
  // The team's, as the prediction nets its raises by: 7.33 hand-outs a raise, where
  // the slowest thread's 7.5.
  why.raises = 204'648;
  why.handouts = 1'500'000;
  for (const double handout : {-0.09e-6, 0.02e-6}) {
    SCOPED_TRACE(handout);
    why.costs.handout_seconds = handout;
    const double raise_each =
        handout < 0.0 ? 1.9e-6 - 0.09e-6 * 1'500'000.0 / 204'648.0 : 1.9e-6;
    for (const analysis::step_loss& loss : analysis::losses_of(done, result)) {
      if (loss.what == analysis::step_loss::kind::raises) {
        EXPECT_NEAR(loss.each_seconds, raise_each, 1e-15);
        EXPECT_NEAR(loss.seconds, 25'000 * raise_each, 1e-12);
        EXPECT_EQ(loss.net_of_handouts, handout < 0.0);
      } else if (loss.what == analysis::step_loss::kind::handouts) {
        EXPECT_NEAR(loss.seconds, handout < 0.0 ? 0.0 : 187'500 * handout, 1e-12);
        EXPECT_EQ(loss.net_of_handouts, handout < 0.0);
      }
    }
  }
}

TEST(ModelledLoads, SplitsAndHandsOutAsTheSchedulesDo) {
  struct model_case {
    const char* what;
    std::vector<std::int32_t> work;
    std::int32_t chunk;
    std::int32_t threads;
    unit_costs costs;
    std::vector<std::int64_t> work_per_thread;
    std::vector<std::int64_t> handouts_per_thread;
  };
  const unit_costs free_handouts{1.0, 0.0, 0.0, 0.0};
  const model_case cases[] = {
      {"static, two threads, the odd candidate to the first",
       {1, 2, 3, 4, 5},
       0,
       2,
       free_handouts,
       {6, 9},
       {1, 1}},
      {"static, three threads",
       {1, 2, 3, 4, 5},
       0,
       3,
       free_handouts,
       {3, 7, 5},
       {1, 1, 1}},
      {"static, more threads than candidates", {4}, 0, 2, free_handouts, {4, 0}, {1, 0}},
      // Chunks [5, 1] to thread 0; [1, 1] and [1, 1] to thread 1, free first.
      {"chunks of two", {5, 1, 1, 1, 1, 1}, 2, 2, free_handouts, {6, 4}, {1, 2}},
      // Ties go to the lower thread.
      {"chunks of one, even work", {1, 1, 1, 1}, 1, 2, free_handouts, {2, 2}, {2, 2}},
      // A hand-out costing as much as 3 candidates' work: thread 0 takes [3] and is
      // busy until 6; thread 1 takes [1] (4), [1] (8); thread 0 takes [1] (10).
      {"chunks of one, dear hand-outs",
       {3, 1, 1, 1},
       1,
       2,
       {1.0, 3.0, 0.0, 0.0},
       {4, 2},
       {2, 2}},
      {"no work", {}, 1, 2, free_handouts, {0, 0}, {0, 0}},
  };
  for (const model_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<thread_load> loads =
        modelled_loads(c.work, c.chunk, c.threads, 10, c.costs);
    ASSERT_EQ(loads.size(), static_cast<std::size_t>(c.threads));
    std::int64_t raises = 0;
    for (std::size_t thread = 0; thread < loads.size(); ++thread) {
      EXPECT_EQ(loads[thread].work, c.work_per_thread[thread]) << thread;
      EXPECT_EQ(loads[thread].handouts, c.handouts_per_thread[thread]) << thread;
      raises += loads[thread].raises;
    }
    EXPECT_EQ(raises, 10);
  }
}

TEST(ModelledLoads, SharesTheRaisesByWork) {
  const std::vector<std::int32_t> work = {1, 1, 1, 3, 3, 3};
  const std::vector<thread_load> loads =
      modelled_loads(work, 0, 2, 7, {1.0, 0.0, 0.0, 0.0});
  // 7 * 3 / 12 = 1.75, rounded down; the rest to the last thread.
  EXPECT_EQ(loads[0].raises, 1);
  EXPECT_EQ(loads[1].raises, 6);
}

}  // namespace
