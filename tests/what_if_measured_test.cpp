// Tests the what-if sweep set against the model on made-up timings: speed-ups paired
// by repetition with their intervals, the model's error, each step's costs, why the
// model missed where it did, the best on each team with its verdict, and the model
// alone for a team beyond the usable CPUs.
#include "analysis/what_if_measured.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/sweep_steps.hpp"
#include "report/report.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/comparison_builder.hpp"
#include "tests/support/probe_records.hpp"

namespace {

using tally::analysis::model_miss;
using tally::analysis::what_if_cell;
using tally::analysis::what_if_measurement;
using tally::core::raise_kind;
using tally::core::schedule_kind;
using tally::views::sweep_document;
using tally::views::swept_step;
using tally::views::team_costs;

TEST(SweepSpeedup, IsTheReferencesSecondsOverTheStepsRepetitionByRepetition) {
  struct pairing_case {
    const char* what;
    std::vector<double> reference;
    std::vector<double> seconds;
    double value;
    double low;
    double high;
  };
  const pairing_case cases[] = {
      // Drift that both share cancels in each repetition's ratio: no spread at all,
      // where the two sets' medians resampled apart would spread.
      {"shared drift",
       {1.0, 2.0, 3.0, 4.0, 5.0},
       {0.5, 1.0, 1.5, 2.0, 2.5},
       2.0,
       2.0,
       2.0},
      // Paired, the same seconds in another order are another speed-up.
      {"order matters", {1.0, 2.0, 4.0}, {4.0, 2.0, 1.0}, 1.0, 0.25, 4.0},
      {"one repetition", {0.9}, {0.3}, 3.0, 3.0, 3.0},
      {"a timing of 0", {1.0, 1.0}, {0.5, 0.0}, 0.0, 0.0, 0.0},
      {"none", {}, {}, 0.0, 0.0, 0.0},
  };
  for (const pairing_case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto speedup = tally::analysis::sweep_speedup(c.reference, c.seconds);
    EXPECT_NEAR(speedup.value, c.value, 1e-12);
    EXPECT_NEAR(speedup.range.low, c.low, 1e-12);
    EXPECT_NEAR(speedup.range.high, c.high, 1e-12);
  }
  // Five made-up repetitions whose ratios are 1.8, 1.9, 2.0, 2.1 and 2.2: their
  // median, and an interval within them that holds it.
  const std::vector<double> reference = {1.8, 1.9, 2.0, 2.1, 2.2};
  const std::vector<double> seconds = {1.0, 1.0, 1.0, 1.0, 1.0};
  const auto speedup = tally::analysis::sweep_speedup(reference, seconds);
  EXPECT_DOUBLE_EQ(speedup.value, 2.0);
  EXPECT_GE(speedup.range.low, 1.8);
  EXPECT_LT(speedup.range.low, 2.0);
  EXPECT_GT(speedup.range.high, 2.0);
  EXPECT_LE(speedup.range.high, 2.2);
}

TEST(ModelErrorPercent, IsThePredictionsDistanceInPercentOfTheMeasurement) {
  struct error_case {
    double predicted;
    double measured;
    double percent;
  };
  const error_case cases[] = {
      {2.2, 2.0, 10.0}, {1.8, 2.0, -10.0}, {2.0, 2.0, 0.0},
      {2.0, 1.6, 25.0}, {1.0, 0.0, 0.0},   {3.0, -1.0, 0.0},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.predicted << " against " << c.measured);
    EXPECT_NEAR(tally::analysis::model_error_percent(c.predicted, c.measured), c.percent,
                1e-9);
  }
}

TEST(SweepUnitCosts, TakeTheStepsRaiseAndChunkAtItsTeamAndNoneThatCannotBeTold) {
  // Five estimates each: chunks of 100 and atomic updates spread either side of 0,
  // which no model may take for a cost.
  const std::vector<double> critical(5, 3e-8);
  const std::vector<double> atomic = {2e-8, -1e-8, 1e-8, -2e-8, 3e-8};
  const std::vector<double> of_one(5, 2e-8);
  const std::vector<double> of_ten = {5e-8, 4e-8, 6e-8, 5e-8, 5e-8};
  const std::vector<double> of_hundred = {9e-8, -9e-8, 8e-8, -7e-8, 1e-7};
  team_costs timed;
  timed.threads = 2;
  timed.team = 2;
  timed.region_seconds = 4e-6;
  timed.critical_seconds = critical;
  timed.atomic_seconds = atomic;
  timed.handout_seconds = {{1, of_one}, {10, of_ten}, {100, of_hundred}};
  const auto team = tally::analysis::team_costs_over_repetitions(timed);
  struct costs_case {
    tally::core::step_variant step;
    double handout;
    double raise;
  };
  const costs_case cases[] = {
      {{schedule_kind::static_blocks, 0, raise_kind::critical, 2}, 0.0, 3e-8},
      {{schedule_kind::dynamic, 10, raise_kind::atomic, 2}, 5e-8, 0.0},
      {{schedule_kind::dynamic, 100, raise_kind::critical, 2}, 0.0, 3e-8},
      {{schedule_kind::dynamic, 1, raise_kind::critical, 2}, 2e-8, 3e-8},
  };
  for (const costs_case& c : cases) {
    SCOPED_TRACE(c.step.chunk);
    const auto costs = tally::analysis::sweep_unit_costs(team, c.step, 1e-9);
    EXPECT_DOUBLE_EQ(costs.remainder_seconds, 1e-9);
    EXPECT_DOUBLE_EQ(costs.handout_seconds, c.handout);
    EXPECT_DOUBLE_EQ(costs.raise_seconds, c.raise);
    EXPECT_DOUBLE_EQ(costs.team_start_seconds, 4e-6);
  }
  EXPECT_FALSE(team.atomic.resolved);
  EXPECT_TRUE(team.critical.resolved);
}

// 8000 candidates of one remainder each and no primes, costs of none: every chunk
// and team divides them evenly, so that the model gives each team its size as its
// speed-up whatever the schedule, and every figure below is worked by hand.
const std::vector<std::int32_t> even_work(8000, 1);
const std::vector<double> reference = {1.0, 1.1, 1.2, 1.1, 1.0};

// Every step of a machine of two usable CPUs at the model's speed-up, each with its
// threads' even shares; `team_start` the region's cost on two threads.
sweep_document as_modelled(double team_start = 0.0) {
  sweep_document findings;
  findings.usable_cpus = 2;
  findings.repetitions = 5;
  for (const tally::core::step_variant& step : tally::core::sweep_steps_for(2)) {
    swept_step seen;
    seen.step = step;
    seen.view.team = step.threads;
    for (const double seconds : reference) {
      seen.seconds.push_back(seconds / step.threads);
    }
    for (std::int32_t thread = 0; thread < step.threads; ++thread) {
      seen.view.threads.push_back({8000 / step.threads,
                                   8000 / step.threads,
                                   1,
                                   0,
                                   thread,
                                   0.5,
                                   0.0,
                                   0.0,
                                   0.5,
                                   {}});
    }
    findings.steps.push_back(seen);
  }
  const std::vector<double> zero(5, 0.0);
  const std::vector<std::pair<std::int32_t, std::vector<double>>> none = {
      {1, zero}, {10, zero}, {100, zero}, {1000, zero}};
  for (const std::int32_t team : {1, 2}) {
    team_costs timed;
    timed.threads = team;
    timed.team = team;
    timed.region_seconds = team == 1 ? 0.0 : team_start;
    timed.critical_seconds = zero;
    timed.atomic_seconds = zero;
    timed.handout_seconds = none;
    findings.teams.push_back(timed);
  }
  return findings;
}

std::size_t at(schedule_kind schedule, std::int32_t chunk, raise_kind raise,
               std::int32_t threads) {
  return tally::core::sweep_index({schedule, chunk, raise, threads});
}

// `step`'s seconds at `speedup` over the reference in every repetition.
void time_at(sweep_document& findings, std::size_t step, double speedup) {
  for (std::size_t repetition = 0; repetition < reference.size(); ++repetition) {
    findings.steps[step].seconds[repetition] = reference[repetition] / speedup;
  }
}

TEST(MeasureWhatIf, SetsEachStepAgainstTheModelAndSaysWhyItMissed) {
  sweep_document findings = as_modelled();
  const std::size_t uneven = at(schedule_kind::static_blocks, 0, raise_kind::critical, 2);
  const std::size_t contended = at(schedule_kind::dynamic, 1, raise_kind::critical, 2);
  const std::size_t slow_alone = at(schedule_kind::dynamic, 10, raise_kind::critical, 1);
  const std::size_t fastest = at(schedule_kind::dynamic, 100, raise_kind::atomic, 2);
  // Its threads really got 5000 and 3000: 1.6 is what the model gives such shares.
  time_at(findings, uneven, 1.6);
  findings.steps[uneven].view.threads[0].work = 5000;
  findings.steps[uneven].view.threads[1].work = 3000;
  // Even shares, yet 1.6 on two threads where one thread ran as modelled, its threads
  // seen waiting for a CPU a moment, far short of the miss.
  time_at(findings, contended, 1.6);
  findings.steps[contended].waited.assign(reference.size(), 0.01);
  // The same, its threads seen waiting for a CPU half the miss and more: other load.
  const std::size_t loaded = at(schedule_kind::dynamic, 1, raise_kind::atomic, 2);
  time_at(findings, loaded, 1.6);
  findings.steps[loaded].waited.assign(reference.size(), 0.2);
  // Slow on one thread, where no team is smaller.
  time_at(findings, slow_alone, 0.8);
  time_at(findings, fastest, 2.2);
  // Its median 1.7, 18% below the model, but so spread that its interval holds 2.0.
  const std::size_t spread = at(schedule_kind::dynamic, 10, raise_kind::atomic, 2);
  const double spread_speedups[] = {1.5, 2.5, 1.6, 2.4, 1.7};
  for (std::size_t repetition = 0; repetition < reference.size(); ++repetition) {
    findings.steps[spread].seconds[repetition] =
        reference[repetition] / spread_speedups[repetition];
  }

  const what_if_measurement swept =
      tally::analysis::measure_what_if(findings, even_work, 0);
  EXPECT_EQ(swept.usable_cpus, 2);
  EXPECT_EQ(swept.repetitions, 5);
  EXPECT_DOUBLE_EQ(swept.reference_seconds, 1.1);
  ASSERT_EQ(swept.cells.size(), tally::core::sweep_step_count);
  EXPECT_EQ(swept.reference, 1U);

  struct cell_case {
    std::size_t step;
    double measured;
    double predicted;
    double error;
    model_miss miss;
  };
  const cell_case cases[] = {
      {swept.reference, 1.0, 1.0, 0.0, model_miss::none},
      {at(schedule_kind::dynamic, 1000, raise_kind::atomic, 2), 2.0, 2.0, 0.0,
       model_miss::none},
      {uneven, 1.6, 2.0, 25.0, model_miss::load_balance},
      {contended, 1.6, 2.0, 25.0, model_miss::contention},
      {loaded, 1.6, 2.0, 25.0, model_miss::other_load},
      {slow_alone, 0.8, 1.0, 25.0, model_miss::unmeasured},
      {fastest, 2.2, 2.0, -100.0 / 11.0, model_miss::unmeasured},
  };
  for (const cell_case& c : cases) {
    SCOPED_TRACE(c.step);
    const what_if_cell& cell = swept.cells[c.step];
    EXPECT_TRUE(cell.measured);
    EXPECT_NEAR(cell.speedup.value, c.measured, 1e-9);
    // Every repetition the same ratio: an interval of the one value.
    EXPECT_NEAR(cell.speedup.range.low, c.measured, 1e-9);
    EXPECT_NEAR(cell.speedup.range.high, c.measured, 1e-9);
    EXPECT_NEAR(cell.predicted.speedup, c.predicted, 1e-9);
    EXPECT_NEAR(cell.error_percent, c.error, 1e-6);
    EXPECT_EQ(cell.miss, c.miss);
    EXPECT_EQ(cell.repetition_seconds.size(), 5U);
  }
  EXPECT_NEAR(swept.cells[uneven].load_balance, 0.8, 1e-12);
  EXPECT_NEAR(swept.cells[spread].speedup.value, 1.7, 1e-9);
  EXPECT_LE(swept.cells[spread].speedup.range.low, 2.0);
  EXPECT_GE(swept.cells[spread].speedup.range.high, 2.0);
  EXPECT_NEAR(swept.cells[spread].error_percent, 0.3 / 1.7 * 100.0, 1e-6);
  EXPECT_EQ(swept.cells[spread].miss, model_miss::unresolved);

  // Beyond the two CPUs, the model alone, from the two-thread costs.
  for (std::size_t step = 20; step < tally::core::sweep_step_count; ++step) {
    SCOPED_TRACE(step);
    const what_if_cell& cell = swept.cells[step];
    EXPECT_FALSE(cell.measured);
    EXPECT_EQ(cell.team_seen, 0);
    EXPECT_NEAR(cell.predicted.speedup, cell.step.threads, 1e-9);
    EXPECT_TRUE(cell.repetition_seconds.empty());
    EXPECT_TRUE(cell.threads.empty());
  }

  ASSERT_EQ(swept.best.size(), 4U);
  // One thread: nine steps at 1.0 to the last digit, and no verdict can part them.
  EXPECT_EQ(swept.best[0].threads, 1);
  EXPECT_TRUE(swept.best[0].measured);
  EXPECT_FALSE(swept.best[0].verdict.decided);
  // Two threads: 2.2 against the first of the 2.0s, 1.1 in every repetition.
  const auto& two = swept.best[1];
  EXPECT_TRUE(two.measured);
  EXPECT_EQ(two.best, fastest);
  EXPECT_EQ(two.runner_up, at(schedule_kind::static_blocks, 0, raise_kind::atomic, 2));
  EXPECT_NEAR(two.verdict.ratio, 1.1, 1e-9);
  EXPECT_NEAR(two.verdict.ci.low, 1.1, 1e-9);
  EXPECT_TRUE(two.verdict.decided);
  // Four and eight: by the model, its first best step, no verdict.
  EXPECT_FALSE(swept.best[2].measured);
  EXPECT_EQ(swept.cells[swept.best[2].best].step.threads, 4);
  EXPECT_FALSE(swept.best[2].verdict.decided);

  EXPECT_EQ(
      swept.model_line,
      "the model holds within 5% in 14 of 20 measured steps; in 1 more it misses by "
      "more than that but lies within the measurement's 95% interval, too wide to "
      "tell; it breaks by what the model does not count (other load: its threads "
      "waited for a CPU): dynamic,1 with atomic updates on 2 threads +25%; by contention "
      "on the shared line, growing with the team: dynamic,1 with critical sections "
      "on 2 threads +25%; by load balance (the threads' shares of the work were not "
      "the model's): static with critical sections on 2 threads +25%; by what the "
      "model does not count (the clock, memory, other load): dynamic,10 with "
      "critical sections on 1 thread +25%, dynamic,100 with atomic updates on 2 "
      "threads -9%");
}

TEST(MeasureWhatIf, TakesAMissThatTheRegionsStartAccountsForForTheTeamsStart) {
  // A region measured at a tenth of the reference on two threads that the steps did
  // not pay: every two-thread step comes out at 2.0 where the model says 1.1 / 0.66.
  const what_if_measurement swept =
      tally::analysis::measure_what_if(as_modelled(0.11), even_work, 0);
  for (std::size_t step = 10; step < 20; ++step) {
    SCOPED_TRACE(step);
    EXPECT_NEAR(swept.cells[step].predicted.speedup, 1.1 / 0.66, 1e-9);
    EXPECT_NEAR(swept.cells[step].error_percent, (1.1 / 0.66 - 2.0) / 2.0 * 100.0, 1e-6);
    EXPECT_EQ(swept.cells[step].miss, model_miss::team_start);
  }
  EXPECT_EQ(
      swept.model_line.find("the model holds within 5% in 10 of 20 measured steps "
                            "(every one on 1 thread); it breaks by the team's start: "
                            "static with critical sections on 2 threads -17%, "),
      0U)
      << swept.model_line;
  // Every one of the ten it misses, each named.
  std::size_t named = 0;
  for (std::size_t at = swept.model_line.find(" on 2 threads "); at != std::string::npos;
       at = swept.model_line.find(" on 2 threads ", at + 1)) {
    named += 1;
  }
  EXPECT_EQ(named, 10U) << swept.model_line;
  EXPECT_TRUE(
      swept.model_line.ends_with("dynamic,1000 with atomic updates on 2 threads -17%"))
      << swept.model_line;
}

TEST(MeasureWhatIf, CountsNoStepThatGotFewerThreadsThanItAsks) {
  sweep_document findings = as_modelled();
  const std::size_t short_team = at(schedule_kind::dynamic, 10, raise_kind::atomic, 2);
  findings.steps[short_team].view.team = 1;
  // Had it counted, as the fastest of its team.
  time_at(findings, short_team, 3.0);
  const what_if_measurement swept =
      tally::analysis::measure_what_if(findings, even_work, 0);
  EXPECT_FALSE(swept.cells[short_team].measured);
  EXPECT_EQ(swept.cells[short_team].team_seen, 1);
  EXPECT_NE(swept.best[1].best, short_team);
  EXPECT_NE(swept.best[1].runner_up, short_team);
  EXPECT_TRUE(swept.model_line.starts_with(
      "the model holds within 5% in all 19 measured steps, its largest miss "))
      << swept.model_line;
}

// The model alone names a best only when the costs it cannot tell could not reorder
// it: a team beyond the two usable CPUs, modelled from the two-thread costs, 800
// primes over the even work, raises and hand-outs told at the costs below but for
// the chunk of 1000's hand-out.
TEST(MeasureWhatIf, NamesNoBestByTheModelThatCostsItCannotTellCouldReorder) {
  struct best_case {
    const char* what;
    std::vector<double> chunk_of_1000;  // the hand-out's five estimates on two threads
    bool told;
    std::size_t best;
    std::size_t runner_up;
  };
  const std::size_t split = at(schedule_kind::static_blocks, 0, raise_kind::atomic, 4);
  const std::size_t largest = at(schedule_kind::dynamic, 1000, raise_kind::atomic, 4);
  const best_case cases[] = {
      // Dearer than none: the split, which takes no hand-out, ahead of them all, the
      // chunks of 1000 with the fewest next.
      {"told", {1e-5, 1.1e-5, 0.9e-5, 1e-5, 1.2e-5}, true, split, largest},
      // Either side of none: none to the model, which then ties the chunks of 1000
      // with the split, and at its most it would fall behind. Neither is named.
      {"cannot be told from none",
       {1e-5, -1e-5, 2e-5, -2e-5, 1e-5},
       false,
       split,
       largest},
  };
  for (const best_case& c : cases) {
    SCOPED_TRACE(c.what);
    sweep_document findings = as_modelled();
    team_costs& two = findings.teams[1];
    two.critical_seconds = std::vector<double>(5, 2e-6);
    two.atomic_seconds = std::vector<double>(5, 1e-6);
    for (auto& [chunk, estimates] : two.handout_seconds) {
      estimates = chunk == 1000 ? c.chunk_of_1000 : std::vector<double>(5, 1e-5);
    }
    const what_if_measurement swept =
        tally::analysis::measure_what_if(findings, even_work, 800);
    const auto& four = swept.best[2];
    EXPECT_FALSE(four.measured);
    EXPECT_EQ(four.told, c.told);
    EXPECT_EQ(four.best, c.best);
    EXPECT_EQ(four.runner_up, c.runner_up);
    // At its most a cost can only slow a step.
    EXPECT_LE(swept.cells[largest].predicted_at_most,
              swept.cells[largest].predicted.speedup);
    EXPECT_EQ(
        swept.cells[largest].predicted_at_most < swept.cells[largest].predicted.speedup,
        !c.told);
  }
}

// Fewer repetitions than judge anything judge no miss, whatever its size, and decide
// no verdict, however clear.
TEST(MeasureWhatIf, JudgesNothingFromTooFewRepetitions) {
  struct repetitions_case {
    std::int32_t repetitions;
    bool judged;
    model_miss miss;
  };
  const repetitions_case cases[] = {
      {1, false, model_miss::unjudged},
      {4, false, model_miss::unjudged},
      {5, true, model_miss::unmeasured},
  };
  const std::size_t fastest = at(schedule_kind::dynamic, 100, raise_kind::atomic, 2);
  for (const repetitions_case& c : cases) {
    SCOPED_TRACE(c.repetitions);
    sweep_document findings = as_modelled();
    time_at(findings, fastest, 2.2);
    findings.repetitions = c.repetitions;
    for (swept_step& step : findings.steps) {
      step.seconds.resize(static_cast<std::size_t>(c.repetitions));
    }
    const what_if_measurement swept =
        tally::analysis::measure_what_if(findings, even_work, 0);
    EXPECT_EQ(swept.judged, c.judged);
    EXPECT_EQ(swept.cells[fastest].miss, c.miss);
    EXPECT_EQ(swept.best[1].best, fastest);
    EXPECT_EQ(swept.best[1].verdict.decided, c.judged);
    EXPECT_EQ(swept.model_line.find("it breaks") != std::string::npos, c.judged)
        << swept.model_line;
  }
}

// A step is said suspect only when its figure lies beyond its team by more than its
// repetitions' noise explains: its whole interval above the team's size and 1%, or,
// from too few repetitions to judge, its speed-up. Every such step is named, in one
// line, and no other.
TEST(MeasureWhatIf, CallsSuspectOnlyAStepWhollyBeyondItsTeam) {
  const std::size_t alone = at(schedule_kind::dynamic, 1, raise_kind::critical, 1);
  const std::size_t pair = at(schedule_kind::dynamic, 1, raise_kind::critical, 2);
  const char* alone_name = "dynamic,1 with critical sections on 1 thread ";
  const char* pair_name = "dynamic,1 with critical sections on 2 threads ";
  struct timed_step {
    std::size_t step;
    std::vector<double> speedups;  // by repetition
  };
  struct suspect_case {
    const char* what;
    std::vector<timed_step> timed;
    std::int32_t repetitions;
    std::vector<const char*> named;  // empty for no line
  };
  const suspect_case cases[] = {
      {"one thread at 1.00, its interval reaching past it",
       {{alone, {0.97, 0.99, 1.0, 1.03, 1.05}}},
       5,
       {}},
      {"beyond its team, its interval reaching back within",
       {{pair, {1.9, 2.1, 2.1, 2.15, 2.2}}},
       5,
       {}},
      {"wholly beyond its team", {{pair, {2.3, 2.35, 2.4, 2.45, 2.5}}}, 5, {pair_name}},
      {"two wholly beyond, beside one within",
       {{alone, {1.1, 1.1, 1.1, 1.1, 1.1}},
        {pair, {2.3, 2.35, 2.4, 2.45, 2.5}},
        {at(schedule_kind::dynamic, 10, raise_kind::critical, 1),
         {0.97, 0.99, 1.0, 1.03, 1.05}}},
       5,
       {alone_name, pair_name}},
      {"too few repetitions to judge: the speed-up alone",
       {{pair, {2.1, 2.1, 2.1, 2.1}}, {alone, {0.97, 1.0, 1.0, 1.05}}},
       4,
       {pair_name}},
  };
  for (const suspect_case& c : cases) {
    SCOPED_TRACE(c.what);
    sweep_document findings = as_modelled();
    findings.repetitions = c.repetitions;
    for (swept_step& step : findings.steps) {
      step.seconds.resize(static_cast<std::size_t>(c.repetitions));
    }
    for (const timed_step& timed : c.timed) {
      for (std::size_t repetition = 0; repetition < timed.speedups.size(); ++repetition) {
        findings.steps[timed.step].seconds[repetition] =
            reference[repetition] / timed.speedups[repetition];
      }
    }
    const std::string line =
        tally::analysis::measure_what_if(findings, even_work, 0).beyond_team_line;
    EXPECT_EQ(line.empty(), c.named.empty()) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    for (const char* name : {alone_name, pair_name}) {
      const bool named = std::find(c.named.begin(), c.named.end(), name) != c.named.end();
      EXPECT_EQ(line.find(name) != std::string::npos, named) << name << " in " << line;
    }
    // Only the steps beyond: the one at 1.0 on one thread beside them is not named.
    EXPECT_EQ(line.find("dynamic,10 "), std::string::npos) << line;
  }
}

// On one usable CPU every team beyond it is the model's alone, and the report says
// so of the one CPU in the singular.
TEST(MeasureWhatIf, SaysOfOneUsableCpuInTheSingular) {
  struct cpus_case {
    std::int32_t usable;
    const char* said;
  };
  const cpus_case cases[] = {{1, "more threads than the 1 usable CPU)"}};
  for (const cpus_case& c : cases) {
    SCOPED_TRACE(c.usable);
    sweep_document findings = as_modelled();
    findings.usable_cpus = c.usable;
    tally::analysis::comparison done;
    done.what_if_measured = tally::analysis::measure_what_if(findings, even_work, 0);
    const std::string report = tally::report::what_if_measured_report(done);
    EXPECT_NE(report.find(c.said), std::string::npos) << report;
  }
}

// The quiet run with the stand-in probe's sweep of `range`, made hard to judge by
// `fault` (one the stand-in takes, or none), measured by the model on two usable CPUs
// as tally_compare measures what the stand-in prints.
tally::analysis::comparison swept_with(const tally::testing::fixed_range& range,
                                       const std::string& fault) {
  tally::analysis::comparison done = tally::testing::quiet_run("/builds/stock/programs");
  done.used.what_if_sweep = true;
  done.what_if_measured = tally::analysis::measure_what_if(
      tally::testing::stand_in_sweep(range, done.used.what_if_repeats, 2, 2, fault),
      range.work, range.prime_count);
  return done;
}

// On two usable CPUs the teams of four and eight are the model's alone, from the
// two-thread costs: when those cannot be told from none, the steps they part cannot
// be ranked, and the line says so in place of a best.
TEST(WhatIfMeasuredReport, NamesNoBestByTheModelFromCostsItCannotTell) {
  const tally::testing::fixed_range range = tally::testing::stand_in_range();
  struct untold_case {
    const char* fault;
    const char* four;  // its best line, to its first figure
    bool named;
  };
  const untold_case cases[] = {
      {"",
       "best on 4 threads, by the model alone (more threads than the 2 usable CPUs): "
       "dynamic,1000 with atomic updates, 3.98\n",
       true},
      {"sweep_untold",
       "best on 4 threads, by the model alone (more threads than the 2 usable CPUs): "
       "cannot tell: dynamic,1 with critical sections, 4.00, and dynamic,100 with atomic "
       "updates, 3.98, while the costs below what this machine can tell are none, 3.62 "
       "and 3.98 with them at their most (< X below): what would rank them is what the "
       "machine cannot tell\n",
       false},
  };
  for (const untold_case& c : cases) {
    SCOPED_TRACE(c.fault);
    const tally::analysis::comparison done = swept_with(range, c.fault);
    const std::string report = tally::report::what_if_measured_report(done);
    EXPECT_TRUE(tally::testing::says(report, c.four)) << report;
    const nlohmann::json document =
        nlohmann::json::parse(tally::report::json_export(done));
    const nlohmann::json& four = document["what_if_measured"]["best"][2];
    EXPECT_EQ(four["best"].is_null(), !c.named) << four.dump();
    EXPECT_EQ(four["cannot_tell"].is_null(), c.named) << four.dump();
  }
}

// A measured speed-up whose interval lies wholly beyond its team's size is said suspect
// in one line, and one the model predicts past it named with why it can; none is
// clipped.
TEST(WhatIfMeasuredReport, NotesEveryFigureBeyondItsTeam) {
  const tally::testing::fixed_range range = tally::testing::stand_in_range();
  struct beyond_case {
    const char* fault;
    const char* measured;   // its note, or null for none
    const char* predicted;  // its note, or null for none
  };
  const beyond_case cases[] = {
      {"", nullptr, nullptr},
      {"sweep_beyond",
       "note: suspect, faster than its team can be: dynamic,1 with critical sections "
       "on 2 threads 2.45 [2.30, 2.60]\n",
       nullptr},
      {"sweep_untold", nullptr,
       "note: the model predicts above its team's size: dynamic,1 with critical sections "
       "on 8 threads 8.01, dynamic,10 with critical sections on 8 threads 8.01, "
       "dynamic,100 with critical sections on 8 threads 8.01: it takes the reference's "
       "own raises out of its time, and counts the step's raises and hand-outs as none "
       "where this machine cannot tell them, so no more than the team's size is meant\n"},
  };
  for (const beyond_case& c : cases) {
    SCOPED_TRACE(c.fault);
    const tally::analysis::comparison done = swept_with(range, c.fault);
    const std::string report = tally::report::what_if_measured_report(done);
    using tally::testing::says;
    EXPECT_EQ(says(report, "note: suspect, faster than its team"), c.measured != nullptr)
        << report;
    EXPECT_EQ(says(report, "note: the model predicts above its team"),
              c.predicted != nullptr)
        << report;
    for (const char* line : {c.measured, c.predicted}) {
      if (line != nullptr) {
        EXPECT_TRUE(says(report, line)) << report;
      }
    }
    const nlohmann::json document =
        nlohmann::json::parse(tally::report::json_export(done));
    EXPECT_EQ(document["what_if_measured"]["beyond_team"].is_null(),
              c.measured == nullptr);
    EXPECT_EQ(document["what_if_measured"]["predicted_beyond_team"].is_null(),
              c.predicted == nullptr);
  }
}

// Steps whose threads the probe saw waiting for a CPU, at least half the miss, missed
// for other load on their CPUs, not for the shared line or the shares of the work;
// the others as before.
TEST(WhatIfMeasuredReport, BlamesAMissOnOtherLoadWhenItsThreadsWaitedForACpu) {
  const tally::testing::fixed_range range = tally::testing::stand_in_range();
  struct load_case {
    const char* fault;
    bool loaded;
  };
  const load_case cases[] = {{"", false}, {"sweep_waited", true}};
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.fault);
    const tally::analysis::comparison done = swept_with(range, c.fault);
    const std::string report = tally::report::what_if_measured_report(done);
    const std::size_t model = report.find("\nmodel: ");
    ASSERT_NE(model, std::string::npos) << report;
    const std::string line =
        report.substr(model + 1, report.find("\n\n", model + 1) - model - 1);
    EXPECT_EQ(tally::testing::says(line,
                                   "by what the model does not count (other load: its "
                                   "threads waited for a CPU): "),
              c.loaded)
        << line;
    EXPECT_EQ(tally::testing::says(line, "contention on the shared line"), !c.loaded)
        << line;
    const nlohmann::json document =
        nlohmann::json::parse(tally::report::json_export(done));
    for (const nlohmann::json& cell : document["what_if_measured"]["cells"]) {
      if (cell["threads"] != 2) {
        continue;
      }
      SCOPED_TRACE(cell.dump());
      EXPECT_EQ(cell["waited_seconds"].get<double>() > 0.0, c.loaded);
      if (c.loaded) {
        EXPECT_EQ(cell["miss"], "other_load");
      } else {
        EXPECT_NE(cell["miss"], "other_load");
      }
    }
  }
}

}  // namespace
