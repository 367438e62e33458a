// Tests the verdicts on changes from an earlier run, the speed-ups taken within each
// run's rounds, the machine's move, and the regression gate's choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/baseline_change.hpp"
#include "analysis/confidence.hpp"
#include "core/variants.hpp"
#include "inputs/baseline_file.hpp"
#include "tests/support/comparison_builder.hpp"

namespace {

using tally::analysis::baseline_change;

TEST(Baseline, JudgesAChangeByItsIntervalAndGatesOnTheSpeedupBeyondIt) {
  struct change_case {
    const char* name;
    double change;  // of the seconds
    double low;
    double high;
    const char* verdict;
    double speedup_change;
    double speedup_low;
    double speedup_high;
    const char* speedup_verdict;
    bool beyond_five;  // its speed-up lower by more than 5% beyond its interval
  };
  const change_case cases[] = {
      {"tally_par_a", 1.0, 0.4, 1.6, "slower", 0.2, -0.5, 0.9, "cannot_tell", false},
      // Seconds far slower, as on a slower machine, the speed-up as it was: no failure.
      {"tally_par_b", 40.0, 38.0, 42.0, "slower", -1.0, -1.5, -0.5, "slower", false},
      // A lower speed-up by more than 5%, but not beyond the interval: no failure.
      {"tally_par_c", -3.0, -4.0, -2.0, "faster", -6.0, -7.5, -4.5, "slower", false},
      // Seconds lower, as on a faster machine, the speed-up lower beyond 5%: a failure.
      {"tally_par_d", -20.0, -21.0, -19.0, "faster", -9.0, -12.0, -5.1, "slower", true},
  };
  tally::analysis::baseline_comparison against;
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    baseline_change change;
    change.name = c.name;
    change.change = c.change;
    change.ci = {c.low, c.high};
    change.runs = 10;
    change.speedup_change = c.speedup_change;
    change.speedup_ci = {c.speedup_low, c.speedup_high};
    change.speedup_runs = 10;
    EXPECT_EQ(std::string(tally::analysis::change_verdict(change)), c.verdict);
    EXPECT_EQ(std::string(tally::analysis::speedup_verdict(change)), c.speedup_verdict);
    against.changes.push_back(change);
  }
  const std::vector<baseline_change> slower =
      tally::analysis::slower_beyond(against, 5.0);
  ASSERT_EQ(slower.size(), 1U);
  EXPECT_EQ(slower[0].name, "tally_par_d");
  EXPECT_EQ(tally::analysis::slower_beyond(against, 0.0).size(), 3U);
  // Four rounds on one side are too few to judge at all.
  against.changes.back().speedup_runs = 4;
  EXPECT_TRUE(tally::analysis::slower_beyond(against, 5.0).empty());
  EXPECT_EQ(std::string(tally::analysis::speedup_verdict(against.changes.back())),
            "cannot_tell");
}

// A run of the five with the given seconds, round by round, in their order.
tally::analysis::comparison run_of(const std::vector<std::vector<double>>& seconds) {
  return tally::testing::stock_rounds(seconds);
}

tally::inputs::earlier_run earlier_of(const std::vector<std::vector<double>>& seconds) {
  tally::inputs::earlier_run earlier;
  earlier.path = "earlier.json";
  for (std::size_t slot = 0; slot < seconds.size(); ++slot) {
    earlier.results.push_back({tally::core::program_variants[slot].name, seconds[slot]});
  }
  return earlier;
}

// Each round's seconds `scaled`, with `slower` at index `slot` on top, when given.
std::vector<std::vector<double>> scaled(const std::vector<std::vector<double>>& seconds,
                                        double factor, std::size_t slot = 99,
                                        double slower = 1.0) {
  std::vector<std::vector<double>> out = seconds;
  for (std::size_t program = 0; program < out.size(); ++program) {
    for (double& value : out[program]) {
      value *= factor * (program == slot ? slower : 1.0);
    }
  }
  return out;
}

// A machine that drifted from 0.4 to 0.8 s over six rounds, the parallel programs
// with it: seconds spread wide, every round's speed-up exactly 2.
std::vector<std::vector<double>> drifting_rounds() {
  const std::vector<double> serial = {0.4, 0.5, 0.6, 0.7, 0.8, 0.6};
  std::vector<double> parallel;
  for (const double value : serial) {
    parallel.push_back(value / 2.0);
  }
  return {serial, parallel, parallel, parallel, parallel};
}

TEST(Baseline, TakesSpeedupsWithinEachRunsRoundsAndTheMachineFromTheSerialProgram) {
  const std::vector<std::vector<double>> drifting = drifting_rounds();
  struct machine_case {
    const char* what;
    std::vector<std::vector<double>> now;
    double machine_faster;
    const char* machine;
    double par_c_speedup_change;  // the other parallel programs' is 0
    std::size_t gated;            // at 5%
  };
  const machine_case cases[] = {
      {"the same", drifting, 0.0, "cannot_tell", 0.0, 0},
      {"a machine twice as slow", scaled(drifting, 2.0), -50.0, "slower", 0.0, 0},
      {"a machine twice as fast", scaled(drifting, 0.5), 100.0, "faster", 0.0, 0},
      {"tally_par_c a quarter slower", scaled(drifting, 1.0, 3, 1.25), 0.0, "cannot_tell",
       -20.0, 1},
      // Its seconds lower than the baseline's, its speed-up lower still.
      {"tally_par_c a quarter slower on a machine twice as fast",
       scaled(drifting, 0.5, 3, 1.25), 100.0, "faster", -20.0, 1},
  };
  for (const machine_case& c : cases) {
    SCOPED_TRACE(c.what);
    const tally::analysis::baseline_comparison against =
        tally::analysis::compare_with_baseline(run_of(c.now), earlier_of(drifting), {});
    ASSERT_EQ(against.changes.size(), 5U);
    EXPECT_NEAR(against.machine_faster, c.machine_faster, 1e-9);
    EXPECT_EQ(against.machine_runs, 6U);
    EXPECT_EQ(std::string(tally::analysis::machine_verdict(against)), c.machine);
    for (const baseline_change& change : against.changes) {
      SCOPED_TRACE(change.name);
      if (change.name == "tally_serial") {
        EXPECT_EQ(change.speedup_runs, 0U);
        continue;
      }
      const double expected = change.name == "tally_par_c" ? c.par_c_speedup_change : 0.0;
      EXPECT_EQ(change.speedup_runs, 6U);
      EXPECT_NEAR(change.earlier_speedup, 2.0, 1e-9);
      EXPECT_NEAR(change.speedup_change, expected, 1e-9);
      // Within a round the drift cancels: only the millisecond tick's width, where the
      // seconds' spread wide.
      EXPECT_LT(change.speedup_ci.low, expected);
      EXPECT_GT(change.speedup_ci.high, expected);
      EXPECT_LT(change.speedup_ci.high - change.speedup_ci.low, 1.0);
      EXPECT_GT(change.ci.high - change.ci.low, 20.0);
    }
    EXPECT_EQ(tally::analysis::slower_beyond(against, 5.0).size(), c.gated);
  }
}

// Two runs of one build show how far the machine alone moves each speed-up between
// sessions; the gate across runs fails a program only beyond that, where it is more.
TEST(Baseline, HoldsEachSpeedupToHowFarTwoRunsOfOneBuildMovedIt) {
  struct reach_case {
    const char* name;
    double low;
    double high;
    double reach;  // below 0: none known
    bool failed;   // at 1%
  };
  const reach_case cases[] = {
      // Beyond 1%, within what the same build moved: the machine's, not the change's.
      {"tally_par_a", -10.0, -8.5, 10.5, false},
      // The same build moved it less than the threshold: the threshold holds.
      {"tally_par_b", -3.5, -2.5, 0.5, true},
      {"tally_par_c", -3.5, -2.5, 2.0, true},
      {"tally_par_d", -3.5, -2.5, -1.0, true},
  };
  tally::analysis::baseline_comparison against;
  for (const reach_case& c : cases) {
    baseline_change change;
    change.name = c.name;
    change.speedup_ci = {c.low, c.high};
    change.speedup_change = (c.low + c.high) / 2.0;
    change.speedup_runs = 10;
    change.same_build_reach = c.reach;
    against.changes.push_back(change);
  }
  std::vector<std::string> failed;
  for (const baseline_change& change : tally::analysis::slower_beyond(against, 1.0)) {
    failed.push_back(change.name);
  }
  EXPECT_EQ(failed,
            (std::vector<std::string>{"tally_par_b", "tally_par_c", "tally_par_d"}));
  // Nearest is by the margin to each one's own threshold: tally_par_a's interval
  // reaches lowest, yet lies 2% above its threshold, where tally_par_b's reaches 1.5%
  // past its own.
  const baseline_change* nearest = tally::analysis::nearest_to_gate(against, 1.0);
  ASSERT_NE(nearest, nullptr);
  EXPECT_EQ(nearest->name, "tally_par_b");

  // Taken from two real sets of rounds: tally_par_c a quarter slower in the second
  // run of the same build moves its speed-up by a fifth; the others move by the tick.
  const std::vector<std::vector<double>> rounds = drifting_rounds();
  const std::vector<std::vector<double>> par_c_slower = scaled(rounds, 1.0, 3, 1.25);
  // Of three runs, the first two alike: the farthest of the three pairs' moves.
  const std::vector<tally::inputs::earlier_run> same_build = {
      earlier_of(rounds), earlier_of(rounds), earlier_of(par_c_slower)};
  const tally::analysis::baseline_comparison moved =
      tally::analysis::same_build_moves(same_build);
  EXPECT_EQ(moved.same_build_paths.size(), 3U);
  // Named the other way round, the same move gives the same reach.
  const std::vector<tally::inputs::earlier_run> reversed = {same_build[2], same_build[0]};
  for (const baseline_change& change :
       tally::analysis::same_build_moves(reversed).changes) {
    for (const baseline_change& other : moved.changes) {
      if (other.name == change.name) {
        EXPECT_NEAR(change.same_build_reach, other.same_build_reach, 0.5) << change.name;
      }
    }
  }
  // A program built another way in one of them: not runs of one build.
  std::vector<tally::inputs::earlier_run> rebuilt = same_build;
  rebuilt[0].fields.push_back({"tally_par_d.threads", 2.0, "2"});
  rebuilt[1].fields.push_back({"tally_par_d.threads", 4.0, "4"});
  EXPECT_THROW(tally::analysis::same_build_moves(rebuilt), tally::inputs::baseline_error);
  for (const double gate : {-1.0, 5.0}) {
    SCOPED_TRACE(gate);
    tally::analysis::comparison done = run_of(par_c_slower);
    tally::analysis::set_against_baseline(done, earlier_of(rounds), 5.0,
                                          gate < 0.0 ? nullptr : &moved);
    ASSERT_TRUE(done.baseline.has_value());
    for (const baseline_change& change : done.baseline->changes) {
      if (change.name == "tally_par_c") {
        EXPECT_EQ(change.same_build_reach > 20.0, gate >= 0.0) << change.same_build_reach;
      } else if (change.name != "tally_serial" && gate >= 0.0) {
        EXPECT_GE(change.same_build_reach, 0.0);
        EXPECT_LT(change.same_build_reach, 1.0);
      }
    }
    EXPECT_EQ(done.record.gate_slower, gate < 0.0
                                           ? std::vector<std::string>{"tally_par_c"}
                                           : std::vector<std::string>{});
  }
}

// Without tally_serial in the earlier run, no speed-up and no machine can be set
// against it.
TEST(Baseline, SaysNoSpeedupChangeWithoutTheEarlierSerialRuns) {
  const std::vector<double> serial = {0.4, 0.4, 0.4, 0.4, 0.4};
  const std::vector<double> parallel = {0.2, 0.2, 0.2, 0.2, 0.2};
  tally::inputs::earlier_run earlier =
      earlier_of({serial, parallel, parallel, parallel, parallel});
  earlier.results.erase(earlier.results.begin());
  const tally::analysis::baseline_comparison against =
      tally::analysis::compare_with_baseline(
          run_of({serial, parallel, parallel, parallel, parallel}), earlier, {});
  EXPECT_EQ(against.machine_runs, 0U);
  EXPECT_EQ(std::string(tally::analysis::machine_verdict(against)), "cannot_tell");
  ASSERT_EQ(against.missing, std::vector<std::string>{"tally_serial"});
  for (const baseline_change& change : against.changes) {
    EXPECT_EQ(change.speedup_runs, 0U);
    EXPECT_EQ(std::string(tally::analysis::speedup_verdict(change)), "cannot_tell");
  }
  EXPECT_TRUE(tally::analysis::slower_beyond(against, 0.0).empty());
}

}  // namespace

namespace {

tally::analysis::field_difference differing(const std::string& key,
                                            const std::string& then,
                                            const std::string& now) {
  return {{key, then, then}, {key, now, now}};
}

// One change seen alike in several programs is one line naming them, and a line holds
// every change that set of programs shares; a change of another value stays its own.
TEST(Baseline, FoldsTheDifferencesProgramsShareIntoALineEach) {
  std::vector<tally::analysis::field_difference> fields = {
      differing("settings.runs", "5", "10")};
  for (const tally::core::program_variant& program : tally::core::program_variants) {
    const std::string name = program.name;
    fields.push_back(differing(name + ".compiler", "GCC 12.2.0", "clang 14.0.6"));
    if (name != "tally_serial") {
      fields.push_back(
          differing(name + ".openmp_runtime", "libgomp.so.1", "libomp.so.5"));
      fields.push_back(differing(name + ".openmp_version", "201511",
                                 name == "tally_par_d" ? "1" : "2"));
    }
  }
  fields.push_back(differing("tally_par_b.chunk", "0", "7"));
  // A key that only starts like a program's is not one.
  fields.push_back(differing("tally_par_x.y", "a", "b"));
  const std::vector<std::string> expected = {
      "settings.runs: 5 then, 10 now",
      "tally_par_x.y: a then, b now",
      "all five, compiler: GCC 12.2.0 then, clang 14.0.6 now",
      "the four parallel programs, OpenMP run-time: libgomp.so.1 then, libomp.so.5 now",
      "tally_par_a, tally_par_b, tally_par_c, openmp_version: 201511 then, 2 now",
      "tally_par_d.openmp_version: 201511 then, 1 now",
      "tally_par_b.chunk: 0 then, 7 now",
  };
  EXPECT_EQ(tally::analysis::folded_differences(fields), expected);
}

// What differs is every field of how the runs were made, whatever its type, in the
// export's order of keys and a reader's words: a team is a number, a run-time of none is
// null, a switch is true or false. A program's figures differ by design and are not said.
TEST(Baseline, SaysWhatDiffersWhateverItsTypeInWords) {
  // An export of `settings` and `machine` fields and tally_par_c's result fields.
  const auto export_of = [](const std::string& settings, const std::string& par_c) {
    return R"({"format_version": 2, "settings": {)" + settings +
           R"(}, "machine": {"smt": false}, "results": [{"program": "tally_par_c", )" +
           par_c + "}]}";
  };
  const std::string stock = R"("threads": 2, "openmp_runtime": "libgomp.so.1")";
  struct differs_case {
    const char* what;
    std::string then_settings;
    std::string then_result;
    std::string now_settings;
    std::string now_result;
    std::vector<std::string> said;
  };
  const differs_case cases[] = {
      {"a team",
       R"("runs": 10)",
       stock,
       R"("runs": 10)",
       R"("threads": 4, "openmp_runtime": "libgomp.so.1")",
       {"tally_par_c.team: 2 threads then, 4 threads now"}},
      {"a run-time from none and a team from none",
       R"("runs": 10)",
       R"("threads": 0, "openmp_runtime": null)",
       R"("runs": 10)",
       R"("threads": 1, "openmp_runtime": "libgomp.so.1")",
       {"tally_par_c.OpenMP run-time: none then, libgomp.so.1 now; team: none then, "
        "1 thread now"}},
      {"a setting from null, and a switch",
       R"("precision": null, "bind": true)",
       stock,
       R"("precision": 2, "bind": false)",
       stock,
       {"settings.bind: yes then, no now", "settings.precision: none then, 2 now"}},
      {"figures alone",
       R"("runs": 10)",
       stock + R"(, "median": 0.2, "max": 0.3)",
       R"("runs": 10)",
       stock + R"(, "median": 0.1, "max": 0.4)",
       {}},
  };
  for (const differs_case& c : cases) {
    SCOPED_TRACE(c.what);
    tally::inputs::earlier_run earlier;
    earlier.fields =
        tally::inputs::exported_fields(export_of(c.then_settings, c.then_result));
    const tally::analysis::baseline_comparison against =
        tally::analysis::compare_with_baseline(
            {}, earlier,
            tally::inputs::exported_fields(export_of(c.now_settings, c.now_result)));
    EXPECT_EQ(against.differences, c.said);
  }
}

// The states the two runs' speed-ups are compared over are said in words: a round
// alone in the singular, a transfer in the unit that reads, "500.0 ms" and never
// "500000000 ns".
TEST(Baseline, SaysTheStatesComparedInWords) {
  tally::analysis::comparison done;
  done.states.of_rounds = {0, 1};
  tally::analysis::machine_state_figures near;
  near.name = "near";
  near.transfer_seconds = 62e-9;
  tally::analysis::machine_state_figures far;
  far.name = "far";
  far.transfer_seconds = 0.5;
  done.states.states = {near, far};
  tally::inputs::earlier_run earlier;
  earlier.states = {{"steady", 1.5e-6}};
  earlier.round_states = {0, 0};
  const tally::analysis::baseline_comparison against =
      tally::analysis::compare_with_baseline(done, earlier, {});
  EXPECT_EQ(against.states_compared,
            "the two runs share no state of the machine with " +
                std::to_string(tally::analysis::fewest_rounds_to_judge) +
                " rounds in each, so their whole runs' speed-ups are compared: then "
                "steady (2 rounds, 2 µs); now near (1 round, 62 ns), far (1 round, "
                "500.0 ms)");
}

}  // namespace
