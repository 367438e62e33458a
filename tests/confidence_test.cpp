// Tests the speed-up intervals, the noise floor, the verdicts, drift and outliers on
// made-up runs whose answer is known, and the notes taken on them; and two builds'
// pairs, whose ratio by round can part from their medians' quotient.
#include "analysis/confidence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analysis/build_pairs.hpp"
#include "analysis/notes.hpp"
#include "tests/support/comparison_builder.hpp"
#include "tests/support/found_notes.hpp"
#include "tests/support/stock_builds.hpp"

namespace {

using tally::analysis::comparison;
using tally::analysis::program_result;
using tally::analysis::verdict;
using tally::inputs::program_build;
using tally::testing::has_kind;
using tally::testing::notes_of;
using tally::testing::stock_build;

// Seconds for `rounds` rounds: `base` times a factor of the round.
std::vector<double> runs(double base, int rounds, double (*factor)(int round)) {
  std::vector<double> seconds;
  for (int round = 0; round < rounds; ++round) {
    seconds.push_back(base * factor(round));
  }
  return seconds;
}

double steady(int /*round*/) { return 1.0; }
// A millisecond in 400 up and down, in step and out of step.
double wobble(int round) { return round % 2 == 0 ? 1.0025 : 0.9975; }
double counter_wobble(int round) { return round % 2 == 0 ? 0.9975 : 1.0025; }
// Three percent either way at random-looking rounds: no order to it.
double scatter(int round) { return 1.0 + 0.03 * std::sin(round * 2.3999632); }
// Ten percent slower by the last of 20 rounds.
double slowing(int round) { return 1.0 + 0.1 * round / 19.0; }
// Five percent slower in every round.
double sliding(int round) { return 1.0 + 0.05 * round; }

// The five of a stock build, but tally_par_a's as `par_a_build` says.
comparison made_up(std::vector<double> serial, std::vector<double> a,
                   std::vector<double> b, std::vector<double> c, std::vector<double> d,
                   const program_build& par_a_build = stock_build("tally_par_a")) {
  comparison done = tally::testing::stock_rounds({serial, a, b, c, d});
  program_result& par_a = done.results[1];
  par_a.build = par_a_build;
  par_a.threads = par_a.build.step ? par_a.build.step->threads : 0;
  return tally::testing::assessed(done);
}

const verdict& verdict_of(const comparison& done, const std::string& one,
                          const std::string& other) {
  for (const verdict& judged : done.verdicts) {
    if ((judged.faster == one && judged.slower == other) ||
        (judged.faster == other && judged.slower == one)) {
      return judged;
    }
  }
  throw std::runtime_error("no verdict on " + one + " and " + other);
}

TEST(Confidence, NoiseFloorAndVerdictsOnRunsWhoseAnswerIsKnown) {
  // b is a in other rounds' noise, c clearly 10% faster than a, d within a's spread
  // but half a percent faster on the whole.
  const comparison done =
      made_up(runs(0.4, 20, steady), runs(0.2, 20, wobble), runs(0.2, 20, counter_wobble),
              runs(0.2 / 1.1, 20, wobble), runs(0.199, 20, scatter));
  EXPECT_EQ(done.verdicts.size(), 6U);
  EXPECT_NEAR(done.floor.difference, 0.0, 0.6);
  EXPECT_LE(done.floor.ci.low, 0.0);
  EXPECT_GE(done.floor.ci.high, 0.0);

  struct verdict_case {
    const char* one;
    const char* other;
    bool decided;
    const char* faster;  // when decided
    double ratio;
  };
  const verdict_case cases[] = {
      {"tally_par_a", "tally_par_b", false, "", 1.0},
      {"tally_par_a", "tally_par_c", true, "tally_par_c", 1.1},
      {"tally_par_b", "tally_par_c", true, "tally_par_c", 1.1},
      {"tally_par_a", "tally_par_d", false, "", 1.0},
  };
  for (const verdict_case& c : cases) {
    SCOPED_TRACE(std::string(c.one) + " against " + c.other);
    const verdict& judged = verdict_of(done, c.one, c.other);
    EXPECT_EQ(judged.decided, c.decided);
    if (c.decided) {
      EXPECT_EQ(judged.faster, c.faster);
      EXPECT_GT(judged.ci.low, 1.0);
    } else {
      EXPECT_LE(judged.ci.low, 1.0);
      EXPECT_GE(judged.ci.high, 1.0);
    }
    // Either way the ratio is the nominally slower's over the faster's.
    EXPECT_GE(judged.ratio, 1.0);
    EXPECT_NEAR(judged.ratio, c.ratio, 0.03);
  }
  EXPECT_NEAR(done.results[3].speedup, 2.2, 0.01);
  EXPECT_LT(done.results[3].speedup_ci.low, done.results[3].speedup);
  EXPECT_GT(done.results[3].speedup_ci.high, done.results[3].speedup);
}

TEST(Confidence, TwoIdenticalBuildsApartAreNoted) {
  // b three percent slower than a in every round: the machine favoured one.
  const comparison done =
      made_up(runs(0.4, 10, steady), runs(0.2, 10, wobble), runs(0.206, 10, wobble),
              runs(0.2, 10, wobble), runs(0.2, 10, wobble));
  EXPECT_NEAR(done.floor.difference, 3.0, 1e-9);
  EXPECT_GT(done.floor.ci.low, 0.0);
  // Their difference is the floor itself: no verdict lies beyond it.
  const verdict& twins = verdict_of(done, "tally_par_a", "tally_par_b");
  EXPECT_FALSE(twins.decided);
  EXPECT_EQ(twins.faster, "tally_par_a");
  const auto twins_apart = notes_of(done, "noise_floor", "");
  ASSERT_EQ(twins_apart.size(), 1U);
  EXPECT_TRUE(twins_apart[0].text.starts_with(
      "tally_par_a and tally_par_b, one build under two names, differed by +3.0%"))
      << twins_apart[0].text;
}

// A floor only between one build under two names: two builds that differ in their step
// or their code may differ in speed by right, and one whose file does not show its step
// or its code is not known to be the other.
TEST(Confidence, NoiseFloorOnlyWhereTheFilesShowOneBuild) {
  struct build_case {
    const char* what;
    void (*change)(program_build& par_a);
    const char* absence;  // empty for a floor
  };
  const build_case cases[] = {
      {"the stock build", [](program_build&) {}, ""},
      {"tally_par_a on twice its team",
       [](program_build& par_a) { par_a.step->threads *= 2; },
       "tally_par_a and tally_par_b are not one build here (their steps differ), so the "
       "verdicts rest on their intervals alone"},
      {"its code alone another", [](program_build& par_a) { *par_a.code_digest += 1; },
       "tally_par_a and tally_par_b are not one build here (their code differs), so the "
       "verdicts rest on their intervals alone"},
      {"no note", [](program_build& par_a) { par_a.step.reset(); },
       "tally_par_a and tally_par_b are not known to be one build here (tally_par_a's "
       "file says no step), so the verdicts rest on their intervals alone"},
      {"its code unread", [](program_build& par_a) { par_a.code_digest.reset(); },
       "tally_par_a and tally_par_b are not known to be one build here (tally_par_a's "
       "code cannot be read), so the verdicts rest on their intervals alone"},
  };
  for (const build_case& c : cases) {
    SCOPED_TRACE(c.what);
    program_build par_a = stock_build("tally_par_a");
    c.change(par_a);
    // b three percent slower than a in every round.
    const comparison done =
        made_up(runs(0.4, 10, steady), runs(0.2, 10, wobble), runs(0.206, 10, wobble),
                runs(0.2, 10, wobble), runs(0.2, 10, wobble), par_a);
    const bool floor = std::string(c.absence).empty();
    EXPECT_EQ(done.floor.exists, floor);
    EXPECT_EQ(done.floor.absence, c.absence);
    EXPECT_NEAR(done.floor.difference, floor ? 3.0 : 0.0, 1e-9);
    EXPECT_EQ(tally::analysis::noise_floor_reach(done.floor) > 0.0, floor);
    EXPECT_EQ(has_kind(done, "noise_floor"), floor);
    // The pair is judged as any other, but its difference is the floor itself when it
    // makes one, and lies beyond no floor.
    EXPECT_EQ(verdict_of(done, "tally_par_a", "tally_par_b").decided, !floor);
  }
}

TEST(Confidence, DriftPairedAwayFromSpeedUpsAndNotedBeyondTheNoiseFloor) {
  // Every program slows by 10% over the run, in step: each round's ratios stay put.
  const comparison done =
      made_up(runs(0.4, 20, slowing), runs(0.2, 20, slowing), runs(0.2, 20, slowing),
              runs(0.2, 20, slowing), runs(0.2, 20, slowing));
  for (const program_result& result : done.results) {
    SCOPED_TRACE(result.name);
    EXPECT_NEAR(result.drift_percent, 10.0 / 1.05, 0.05);
    EXPECT_GT(result.drift.range.low, 0.0);
    EXPECT_NEAR(result.speedup, tally::analysis::is_serial(result) ? 1.0 : 2.0, 1e-9);
    // Only the millisecond tick's width is left of the drift.
    EXPECT_LT(result.speedup_ci.high - result.speedup_ci.low, 0.01);
    EXPECT_EQ(result.outliers, 0);
  }
  const auto drifted = notes_of(done, "drift", "tally_serial");
  ASSERT_EQ(drifted.size(), 1U);
  EXPECT_TRUE(drifted[0].text.starts_with("tally_serial drifted by +9.5% over the run"))
      << drifted[0].text;
  EXPECT_FALSE(has_kind(done, "outliers"));

  // Level runs give no drift note.
  const comparison level = made_up(runs(0.4, 20, scatter), runs(0.2, 20, wobble),
                                   runs(0.2, 20, counter_wobble), runs(0.2, 20, wobble),
                                   runs(0.2, 20, wobble));
  EXPECT_FALSE(has_kind(level, "drift"));
}

TEST(Confidence, RunsFarFromTheMedianAreCountedAndNoted) {
  std::vector<double> disturbed = runs(0.2, 10, wobble);
  disturbed.at(3) = 0.3;
  disturbed.at(7) = 0.31;
  const comparison done =
      made_up(runs(0.4, 10, steady), runs(0.2, 10, wobble), runs(0.2, 10, counter_wobble),
              disturbed, runs(0.2, 10, wobble));
  EXPECT_EQ(done.results[3].outliers, 2);
  EXPECT_EQ(done.results[1].outliers, 0);
  const auto disturbed_runs = notes_of(done, "outliers", "tally_par_c");
  ASSERT_EQ(disturbed_runs.size(), 1U);
  EXPECT_TRUE(
      disturbed_runs[0].text.starts_with("tally_par_c had 2 runs far from its median"))
      << disturbed_runs[0].text;
}

TEST(Confidence, SuspectSpeedUpsAreNotedOnlyWhenTheirWholeIntervalIs) {
  // tally_par_d a hair past twice the serial speed, within a percent or two of noise;
  // tally_par_c past it in every round.
  const auto past_two = [](int round) { return 1.0 / (round % 2 == 0 ? 1.02 : 0.995); };
  comparison done =
      made_up(runs(0.4, 10, steady), runs(0.2, 10, wobble), runs(0.2, 10, counter_wobble),
              runs(0.19, 10, steady), runs(0.2, 10, past_two));
  for (program_result& result : done.results) {
    result.bound = 2.0;
  }
  done.notes = tally::analysis::notes_on(done);
  EXPECT_GT(done.results[4].speedup, 2.0);
  EXPECT_TRUE(notes_of(done, "too_efficient", "tally_par_d").empty());
  EXPECT_TRUE(notes_of(done, "above_bound", "tally_par_d").empty());
  const auto too_efficient = notes_of(done, "too_efficient", "tally_par_c");
  ASSERT_EQ(too_efficient.size(), 1U);
  EXPECT_TRUE(too_efficient[0].text.starts_with("tally_par_c is 105% efficient"))
      << too_efficient[0].text;
  const auto above_bound = notes_of(done, "above_bound", "tally_par_c");
  ASSERT_EQ(above_bound.size(), 1U);
  EXPECT_TRUE(above_bound[0].text.starts_with("tally_par_c reached 2.11, above the 2.00"))
      << above_bound[0].text;
}

// Seconds as the programs print them, in whole milliseconds, and the wall times
// tally_compare reads of the same runs to the nanosecond: the one verdict rule between
// tally_par_a and tally_par_c, by the tick, the wall clock and the noise floor.
TEST(Confidence, VerdictsAreNoDifferenceTheTickOrTheNoiseFloorCouldMake) {
  struct rule_case {
    const char* what;
    int rounds;
    // tally_par_c's reading and true seconds in round `round`; tally_par_a reads 0.160
    // and took 0.1604 in every round, tally_par_b as `b_reads` says.
    double (*c_reads)(int round);
    double (*c_took)(int round);
    double b_reads;
    bool walls;
    bool decided;
  };
  const auto one_tick_less = [](int) { return 0.159; };
  const auto alike = [](int) { return 0.1604; };
  const auto truly_faster = [](int) { return 0.1594; };
  // Truly one tick slower in two rounds of three, alike in the third.
  const auto slower_reads = [](int round) { return round % 3 == 0 ? 0.160 : 0.161; };
  const auto slower_took = [](int round) { return round % 3 == 0 ? 0.1604 : 0.1614; };
  const rule_case cases[] = {
      // Readings a tick apart in every round of ten, from counts the wall clock sees
      // alike: the truncation put a tick between them, not the programs.
      {"one tick apart, alike", 10, one_tick_less, alike, 0.160, true, false},
      {"one tick apart, no wall times", 10, one_tick_less, truly_faster, 0.160, false,
       false},
      {"one tick apart, the wall clock agreeing", 10, one_tick_less, truly_faster, 0.160,
       true, true},
      {"a third of a tick slower over 40 rounds", 40, slower_reads, slower_took, 0.160,
       true, true},
      // Twice the tick apart in every round, but within tally_par_b's 3% from its twin.
      {"beyond the tick, within the noise floor", 10, [](int) { return 0.157; },
       [](int) { return 0.1574; }, 0.165, true, false},
      {"beyond the tick and the noise floor", 10, [](int) { return 0.150; },
       [](int) { return 0.1504; }, 0.162, true, true},
  };
  for (const rule_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    const char* names[] = {"tally_serial", "tally_par_a", "tally_par_b", "tally_par_c",
                           "tally_par_d"};
    for (const char* name : names) {
      program_result result;
      result.name = name;
      result.build = stock_build(name);
      result.threads = result.build.step->threads;
      for (int round = 0; round < c.rounds; ++round) {
        // Every run's process lives a few milliseconds beyond its count, a little
        // differently each round.
        const double beyond = 0.0021 + 0.0001 * std::sin(round * 2.3999632);
        double reads = 0.160;
        double took = 0.1604;
        if (result.name == "tally_serial") {
          reads = 0.320;
          took = 0.3204;
        } else if (result.name == "tally_par_b") {
          reads = c.b_reads;
          took = c.b_reads + 0.0004;
        } else if (result.name == "tally_par_c") {
          reads = c.c_reads(round);
          took = c.c_took(round);
        }
        result.seconds.push_back(reads);
        if (c.walls) {
          result.wall_seconds.push_back(took + beyond);
        }
      }
      done.results.push_back(result);
    }
    tally::analysis::assess(done);
    const verdict& judged = verdict_of(done, "tally_par_a", "tally_par_c");
    EXPECT_EQ(judged.decided, c.decided);
    // No interval of no width, however the readings tie.
    EXPECT_LT(judged.ci.low, judged.ci.high);
    EXPECT_LT(done.floor.ci.low, done.floor.ci.high);
    for (const program_result& result : done.results) {
      EXPECT_LT(result.median_ci.low, result.median_ci.high) << result.name;
      if (!tally::analysis::is_serial(result)) {
        EXPECT_LT(result.speedup_ci.low, result.speedup_ci.high) << result.name;
      }
    }
  }
}

// A team the thread limit passed with --env cuts short is the team the figures were
// made with: efficiency is the speed-up over the threads it allows, not over those the
// step asks for; a limit that is no whole number from 1 up limits nothing.
TEST(Confidence, EfficiencyIsOverTheTeamThatRan) {
  struct limit_case {
    std::vector<std::string> passed;
    double team;
  };
  const limit_case cases[] = {
      {{}, 2.0},
      {{"OMP_DYNAMIC=true", "OMP_THREAD_LIMIT=1"}, 1.0},
      {{"OMP_THREAD_LIMIT=8"}, 2.0},
      {{"OMP_THREAD_LIMIT=1", "OMP_THREAD_LIMIT=4"}, 2.0},
      {{"OMP_THREAD_LIMIT=0"}, 2.0},
      {{"OMP_THREAD_LIMIT=-1"}, 2.0},
      {{"OMP_THREAD_LIMIT=1x"}, 2.0},
      {{"OMP_THREAD_LIMIT=99999999999999999999"}, 2.0},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.passed.empty() ? "none" : c.passed.back());
    comparison done;
    done.used.passed_environment = c.passed;
    for (const char* name : {"tally_serial", "tally_par_a"}) {
      program_result result;
      result.name = name;
      result.build = stock_build(name);
      result.threads = result.build.step->threads;
      result.seconds = std::vector<double>(10, 0.3);
      done.results.push_back(result);
    }
    tally::analysis::assess(done);
    EXPECT_DOUBLE_EQ(done.results[1].efficiency, done.results[1].speedup / c.team);
  }
}

TEST(Confidence, FewerThanFiveRoundsDecideNothing) {
  struct rounds_case {
    int rounds;
    bool decided;
  };
  // tally_par_b 3% slower than its twin, tally_par_d 5% faster, and everything sliding
  // down, in every round.
  for (const rounds_case& c : {rounds_case{4, false}, rounds_case{5, true}}) {
    SCOPED_TRACE(c.rounds);
    const comparison done =
        made_up(runs(0.4, c.rounds, sliding), runs(0.2, c.rounds, sliding),
                runs(0.206, c.rounds, sliding), runs(0.2, c.rounds, sliding),
                runs(0.19, c.rounds, sliding));
    EXPECT_EQ(verdict_of(done, "tally_par_a", "tally_par_d").decided, c.decided);
    EXPECT_EQ(has_kind(done, "noise_floor"), c.decided);
    EXPECT_EQ(has_kind(done, "drift"), c.decided);
  }
}

// An interval narrows as one over the square root of the rounds: half as wide takes
// four times the rounds.
TEST(Confidence, ForeseesTheRoundsAPrecisionNeeds) {
  struct foresight_case {
    double widest;
    double target;
    std::int64_t rounds;
    std::int64_t needed;
  };
  const foresight_case cases[] = {
      {2.0, 1.0, 5, 20},    // twice too wide: four times the rounds
      {3.0, 1.0, 10, 90},   // three times: nine times
      {1.5, 1.0, 5, 12},    // 11.25, rounded up: never a round short
      {1.01, 1.0, 10, 11},  // a hair too wide: at least one more round
      {0.5, 1.0, 5, 5},     // reached: no more
      {24.01, 1.0, 100, 57649},
  };
  for (const foresight_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.widest << "% after " << c.rounds);
    EXPECT_EQ(tally::analysis::rounds_for_precision(c.widest, c.target, c.rounds),
              c.needed);
  }
}

}  // namespace

// Two builds paired round by round: the pair's ratio is the median of the rounds' own
// quotients, which rounds unlike each other can part from the medians' quotient; when
// they part by more than its interval, one line says so, with the far rounds of the
// cache line when the rounds fell into near and far.
TEST(PairDisagreement, SaysWhenTheMediansQuotientLiesOutsideTheRatiosInterval) {
  const std::vector<double> mine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<double> alike;
  for (const double seconds : mine) {
    alike.push_back(seconds * 1.1);
  }
  // Every round 1.1 but the middle one, whose 0.9 makes the other build's median.
  std::vector<double> apart = alike;
  apart[4] = mine[4] * 0.9;
  const std::string differed =
      "tally_par_a: the ratio of the medians, 0.900, lies outside the per-round interval "
      "1.100 [1.100, 1.100]: the rounds were uneven";
  struct disagreement_case {
    const char* what;
    std::vector<double> theirs;
    bool grouped;  // the middle round the one far round of the cache line
    std::string line;
  };
  const disagreement_case cases[] = {
      {"alike in every round", alike, false, ""},
      {"alike in every round, grouped", alike, true, ""},
      {"one round apart", apart, false, differed},
      {"one far round apart", apart, true,
       differed + "; the ratio was 0.900 in the 1 far round of the cache line's transfer "
                  "(round 5) and 1.100 in the 8 near"},
  };
  for (const disagreement_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison here;
    program_result result;
    result.name = "tally_par_a";
    result.seconds = mine;
    here.results = {result};
    auto other = std::make_shared<comparison>();
    result.seconds = c.theirs;
    other->results = {result};
    here.against = other;
    if (c.grouped) {
      here.transfer_groups_seen =
          tally::analysis::transfer_groups{{0, 1, 2, 3, 5, 6, 7, 8}, {4}};
    }
    const auto pairs = tally::analysis::pair_builds(here, *other);
    ASSERT_EQ(pairs.size(), 1U);
    EXPECT_EQ(tally::analysis::pair_disagreement(here, pairs.front()), c.line);
  }
}

// Medians read to the millisecond part by a tick from a ratio whose rounds all tie:
// the tick, not the rounds, so no line; two ticks beyond the ticks' reach, a line.
TEST(PairDisagreement, SaysNothingOfWhatTheMediansTicksAloneMake) {
  struct tick_case {
    double theirs;  // every round's, against 0.290 s here
    double quotient;
    bool said;
  };
  for (const tick_case& c :
       {tick_case{0.290, 0.9966, false}, tick_case{0.290, 0.990, true}}) {
    SCOPED_TRACE(c.quotient);
    comparison here;
    program_result result;
    result.name = "tally_par_a";
    result.seconds = std::vector<double>(10, 0.290);
    here.results = {result};
    auto other = std::make_shared<comparison>();
    result.seconds = std::vector<double>(10, c.theirs);
    other->results = {result};
    here.against = other;
    tally::analysis::build_pair pair;
    pair.name = "tally_par_a";
    pair.rounds = 10;
    pair.medians_quotient = c.quotient;
    EXPECT_EQ(tally::analysis::pair_disagreement(here, pair).empty(), !c.said);
  }
}

// A prediction shown above the bound its schedule allows is said once, in a note,
// never clipped: its interval widened past it by tally_serial's spread, or the
// prediction itself past it.
TEST(PredictionsBeyondBound, NoteEachPredictionShownAboveItsBound) {
  struct beyond_case {
    const char* what;
    std::size_t rounds;  // timed after each, and predicted
    double value;
    double high;
    std::string note;  // empty for none
  };
  const beyond_case cases[] = {
      {"within", 5, 1.75, 1.77, ""},
      {"its last place the bound's", 5, 1.77, 1.774, ""},
      // Clipped at the bound where it is made: a reach above it is the serial spread's.
      {"its interval beyond", 5, 1.77, 2.45, ""},
      {"itself beyond", 5, 1.80, 1.85,
       "tally_par_a's predicted 1.80 lies above the 1.77 its schedule allows: treat its "
       "prediction as suspect"},
      // Too few rounds show no interval: only the prediction is a figure shown.
      {"no interval shown", 4, 1.77, 2.45, ""},
  };
  for (const beyond_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    program_result serial;
    serial.name = "tally_serial";
    program_result parallel;
    parallel.name = "tally_par_a";
    parallel.bound = 1.77;
    tally::analysis::explanation why;
    why.round_speedups.assign(c.rounds, c.value);
    why.round_predicted.value = c.value;
    why.round_predicted.range = {1.72, c.high};
    parallel.why = why;
    done.results = {serial, parallel};
    done.round_costs.resize(c.rounds);
    const auto notes = tally::analysis::predictions_beyond_bound(done);
    ASSERT_EQ(notes.size(), c.note.empty() ? 0U : 1U);
    if (!c.note.empty()) {
      EXPECT_EQ(notes.front().kind, "predicted_above_bound");
      EXPECT_EQ(notes.front().program, "tally_par_a");
      EXPECT_EQ(notes.front().text, c.note);
    }
  }
}

namespace {

// A comparison of the five over `rounds` rounds, seeded seconds a little apart.
comparison over_rounds(std::size_t rounds, double precision_percent) {
  std::vector<double> seconds;
  for (std::size_t round = 0; round < rounds; ++round) {
    seconds.push_back(0.4 + 0.001 * static_cast<double>(round % 3));
  }
  comparison done = tally::testing::stock_rounds(std::vector<std::vector<double>>(
      std::size(tally::core::program_variants), seconds));
  done.used.precision_percent = precision_percent;
  return done;
}

// What the rounds allow is decided once, from their count, for every writer: below
// five no interval and no verdict, the line saying why in the words the count takes,
// and the option that gives them.
TEST(RoundsAllowance, IsDecidedFromTheRoundsCount) {
  struct rounds_case {
    std::size_t rounds;
    double precision;
    bool enough;
    const char* lacking;
    const char* more;
  };
  const rounds_case cases[] = {
      {0, 0.0, false,
       "fewer than 5 rounds decide nothing: one round has no spread to take an interval "
       "from, so no interval and no verdict is shown; ",
       "--runs 5 or more gives them"},
      {1, 0.0, false,
       "fewer than 5 rounds decide nothing: one round has no spread to take an interval "
       "from, so no interval and no verdict is shown; ",
       "--runs 5 or more gives them"},
      {4, 0.0, false,
       "fewer than 5 rounds decide nothing: an interval from 4 spans little more than "
       "the runs themselves, so no interval and no verdict is shown; ",
       "--runs 5 or more gives them"},
      {4, 2.0, false,
       "fewer than 5 rounds decide nothing: an interval from 4 spans little more than "
       "the runs themselves, so no interval and no verdict is shown; ",
       "--max-runs 5 or more gives them"},
      {5, 0.0, true, "", ""},
      {10, 2.0, true, "", ""},
  };
  for (const rounds_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rounds) + " rounds, precision " +
                 std::to_string(c.precision));
    comparison done = over_rounds(c.rounds, c.precision);
    tally::analysis::assess(done);
    EXPECT_EQ(done.rounds.enough, c.enough);
    EXPECT_EQ(done.rounds.fewest, tally::analysis::fewest_rounds_to_judge);
    EXPECT_EQ(done.rounds.lacking, c.lacking);
    EXPECT_EQ(done.rounds.more, c.more);
  }
}

// Each change from a baseline, the machine's and the fewest's over all are decided
// from their own runs, the earlier run's and this one's apart.
TEST(RoundsAllowance, DecidesEachBaselineChangeFromItsOwnRuns) {
  struct baseline_case {
    std::size_t now;
    std::size_t earlier;
    bool enough;
    bool earlier_enough;
    bool later_enough;
  };
  const baseline_case cases[] = {
      {10, 10, true, true, true},  {10, 4, false, false, true},
      {4, 10, false, true, false}, {1, 1, false, false, false},
      {5, 5, true, true, true},
  };
  for (const baseline_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " runs now, " + std::to_string(c.earlier) +
                 " then");
    const comparison done = over_rounds(c.now, 0.0);
    tally::analysis::baseline_comparison against;
    for (const program_result& result : done.results) {
      tally::analysis::baseline_change change;
      change.name = result.name;
      change.runs = std::min(c.now, c.earlier);
      change.earlier_runs = c.earlier;
      change.speedup_runs = tally::analysis::is_serial(result) ? 0 : change.runs;
      against.changes.push_back(change);
    }
    against.machine_runs = std::min(c.now, c.earlier);
    tally::analysis::decide_baseline_runs(against, done);
    EXPECT_EQ(against.enough_runs, c.enough);
    EXPECT_EQ(against.machine_enough_runs, c.enough);
    EXPECT_EQ(against.earlier_enough_runs, c.earlier_enough);
    EXPECT_EQ(against.later_enough_runs, c.later_enough);
    EXPECT_EQ(against.fewest_runs, std::min(c.now, c.earlier));
    EXPECT_EQ(against.earlier_fewest_runs, c.earlier);
    EXPECT_EQ(against.later_fewest_runs, c.now);
    for (const tally::analysis::baseline_change& change : against.changes) {
      EXPECT_EQ(change.enough_runs, c.enough) << change.name;
      EXPECT_EQ(change.speedup_enough_runs, change.speedup_runs > 0 && c.enough)
          << change.name;
    }
    EXPECT_EQ(against.lacking.empty(), c.enough);
    EXPECT_EQ(against.more_runs.empty(), c.enough);
  }
}

// A pair of builds gives its interval and verdict only from enough rounds in both.
TEST(RoundsAllowance, DecidesEachBuildPairFromTheRoundsItTook) {
  for (const std::size_t rounds :
       {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{10}}) {
    SCOPED_TRACE(std::to_string(rounds) + " rounds");
    const comparison here = over_rounds(rounds, 0.0);
    const comparison other = over_rounds(rounds, 0.0);
    const std::vector<tally::analysis::build_pair> pairs =
        tally::analysis::pair_builds(here, other);
    ASSERT_EQ(pairs.size(), here.results.size());
    for (const tally::analysis::build_pair& pair : pairs) {
      EXPECT_EQ(pair.enough_rounds, rounds >= tally::analysis::fewest_rounds_to_judge)
          << pair.name;
    }
  }
}

}  // namespace
