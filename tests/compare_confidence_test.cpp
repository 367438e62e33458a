// Tests tally_compare's precision, its comparison with an earlier run and the
// regression gate, run as a user runs them over stand-ins that scale or vary their
// seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/refusals.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::CompareOverStandIns;
using tally::testing::read_file;
using tally::testing::says;

class CompareConfidence : public CompareOverStandIns {
 protected:
  // tally_compare with its JSON export read back.
  nlohmann::json exported(std::vector<std::string> args,
                          std::vector<std::string> env = {}, int status = 0) {
    const fs::path json = dir_ / "results.json";
    fs::remove(json);
    args.insert(args.end(), {"--export-json", json.string()});
    last_ = compare(args, env);
    EXPECT_EQ(last_.exit_status, status) << last_.err;
    return nlohmann::json::parse(read_file(json));
  }

  child_result last_;
};

TEST_F(CompareConfidence, PrecisionAddsRoundsUpToTheMostAllowed) {
  struct precision_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int runs;
    bool reached;
    const char* said;
    // On standard error, with exit status 4, when not reached: the whole line, or its
    // start up to the widest interval.
    std::string missed;
  };
  const precision_case cases[] = {
      // Every run the same: only the millisecond tick widens the intervals, 0.001 s in
      // the stand-ins' 0.021 s, and within 5% at the first judgement.
      {"steady seconds",
       {"--precision", "5", "--runs", "6", "--warmup", "0"},
       {},
       6,
       true,
       "6 runs each (for ±5% on every speed-up: reached, widest ±1.",
       ""},
      // Fewer rounds than an interval can be judged from: five are run first.
      {"steady seconds from two runs",
       {"--precision", "5", "--runs", "2", "--warmup", "0"},
       {},
       5,
       true,
       "5 runs each (for ±5% on every speed-up: reached, widest ±",
       ""},
      // The tick is no spread that a precision finer than it can be reached past: the
      // same seconds read in milliseconds do not pin a speed-up to 0.1% in six rounds.
      {"steady seconds finer than the tick",
       {"--precision", "0.1", "--runs", "5", "--max-runs", "6", "--warmup", "0"},
       {},
       6,
       false,
       "6 runs each (for ±0.1% on every speed-up: not reached in 6, widest ±",
       "--precision 0.1% not reached in 6 runs: widest ±"},
      // Below five rounds no interval is judged: no figure is reached or missed.
      {"one run at the most",
       {"--precision", "1", "--runs", "1", "--max-runs", "1", "--warmup", "0"},
       {},
       1,
       false,
       "1 run each (for ±1% on every speed-up: not judged, as fewer than 5 rounds "
       "ran)",
       "--precision 1% not judged: 1 run, fewer than the 5 it is judged from "
       "(--max-runs 1)\n"},
      {"one run at the most, for the widest precision",
       {"--precision", "100", "--runs", "1", "--max-runs", "1", "--warmup", "0"},
       {},
       1,
       false,
       "1 run each (for ±100% on every speed-up: not judged, as fewer than 5 rounds "
       "ran)",
       "--precision 100% not judged: 1 run, fewer than the 5 it is judged from "
       "(--max-runs 1)\n"},
      {"four runs at the most",
       {"--precision", "1", "--runs", "2", "--max-runs", "4", "--warmup", "0"},
       tally::testing::scattered_seconds(10, dir_ / "four_runs"),
       4,
       false,
       "4 runs each (for ±1% on every speed-up: not judged, as fewer than 5 rounds "
       "ran)",
       "--precision 1% not judged: 4 runs, fewer than the 5 it is judged from "
       "(--max-runs 4)\n"},
      // Seconds scattered a tenth either way: six rounds cannot pin a ratio to 0.1%.
      {"scattered seconds",
       {"--precision", "0.1", "--runs", "5", "--max-runs", "6", "--warmup", "0"},
       tally::testing::scattered_seconds(10, dir_ / "scattered_runs"),
       6,
       false,
       "6 runs each (for ±0.1% on every speed-up: not reached in 6, widest ±",
       "--precision 0.1% not reached in 6 runs: widest ±"},
  };
  for (const precision_case& c : cases) {
    SCOPED_TRACE(c.what);
    const nlohmann::json document = exported(c.args, c.env, c.missed.empty() ? 0 : 4);
    EXPECT_EQ(document["precision"]["runs"], c.runs);
    EXPECT_EQ(document["precision"]["reached"], c.reached);
    EXPECT_EQ(document["results"][2]["seconds"].size(), static_cast<std::size_t>(c.runs));
    EXPECT_NE(last_.out.find(c.said), std::string::npos) << last_.out;
    // One line, and the report and the export written whole all the same.
    EXPECT_TRUE(c.missed.empty() ? last_.err.empty()
                                 : last_.err.starts_with("tally_compare: " + c.missed))
        << last_.err;
    EXPECT_EQ(std::count(last_.err.begin(), last_.err.end(), '\n'),
              c.missed.empty() ? 0 : 1)
        << last_.err;
    EXPECT_NE(last_.out.find("\nmore: --why"), std::string::npos) << last_.out;
  }
  const nlohmann::json fixed = exported({"--runs", "2", "--warmup", "0"});
  EXPECT_TRUE(fixed["precision"].is_null());
}

// A machine in two states, the stand-ins' tally_par_c a quarter slower in the far
// rounds, the probe's transfer far with it: the report's table gives its speed-up in
// each state and over the run, the export holds each round's state and each state's
// figures, and a precision is judged by state, pooled while a state has too few rounds.
TEST_F(CompareConfidence, FiguresAndThePrecisionByTheMachinesState) {
  const std::vector<std::string> env = {
      "FAKE_TALLY_STATES=nnnnnfffffff", "FAKE_TALLY_FAR_SCALE=tally_par_c:1.25",
      "FAKE_TALLY_STATES_FILE=" + (dir_ / "rounds_timed").string()};
  const nlohmann::json document = exported({"--runs", "12", "--warmup", "0"}, env);
  // 0.042 s over 0.021 s near and over 0.026 s far; weighted, 5/12 and 7/12 of them,
  // where pooled the far rounds' 1.62 would be the median.
  const double far = 0.042 / 0.026;
  // The default table gives each program's speed-up in each state, and the weighted
  // one over the run in its own column.
  EXPECT_TRUE(says(last_.out, "speed-up [95%]  bound  efficiency   near / far\n"))
      << last_.out;
  EXPECT_TRUE(says(last_.out, "  1.78 [1.76, 1.80]   2.00         89%  2.00 / 1.62\n"))
      << last_.out;
  const nlohmann::json& states = document["machine_states"];
  std::vector<std::string> rounds(5, "near");
  rounds.resize(12, "far");
  EXPECT_EQ(states["rounds"], rounds);
  ASSERT_EQ(states["states"].size(), 2U);
  EXPECT_EQ(states["states"][1]["state"], "far");
  EXPECT_NEAR(states["states"][1]["transfer_seconds"].get<double>(), 2.4e-7, 1e-12);
  EXPECT_NEAR(states["states"][1]["programs"][3]["speedup"].get<double>(), far, 1e-9);
  const double weighted = (5 * 2.0 + 7 * far) / 12;
  EXPECT_NEAR(states["whole_run"][3]["speedup"].get<double>(), weighted, 1e-9);
  EXPECT_NEAR(document["results"][3]["speedup"].get<double>(), weighted, 1e-9);

  // The first round far, then near: while the far state has too few rounds to judge
  // the run is pooled, and its one far round keeps the interval of six rounds wider
  // than 3% (drawn three times in six, it moves the median); of seven, within it.
  fs::remove(dir_ / "rounds_timed");
  const std::vector<std::string> first_far = {
      "FAKE_TALLY_STATES=fnnnnnnnnnnn", "FAKE_TALLY_FAR_SCALE=tally_par_c:1.25",
      "FAKE_TALLY_STATES_FILE=" + (dir_ / "rounds_timed").string()};
  const nlohmann::json precise =
      exported({"--runs", "5", "--warmup", "0", "--precision", "3", "--max-runs", "12"},
               first_far);
  EXPECT_EQ(precise["precision"]["runs"], 7);
  EXPECT_EQ(precise["precision"]["reached"], true);
  EXPECT_EQ(last_.err, "");
}

// Against a baseline of fewer than five runs, the changes alone: no interval and no
// verdict, and the line says whose runs were too few. (What a run's own rounds allow
// every writer is checked on the model, in exports_test.)
TEST_F(CompareConfidence, FewerThanFiveRunsInABaselineShowNoIntervalAndNoVerdict) {
  const fs::path three = dir_ / "three.json";
  ASSERT_EQ(
      compare({"--why", "--runs", "3", "--warmup", "0", "--export-json", three.string()})
          .exit_status,
      0);
  const nlohmann::json against =
      exported({"--why", "--runs", "5", "--warmup", "0", "--baseline", three.string()});
  EXPECT_TRUE(says(last_.out,
                   "fewer than 5 rounds decide nothing: an interval from 3 spans "
                   "little more than the runs themselves, so no interval and no "
                   "verdict is shown; the baseline holds 3, and one of 5 or more "
                   "gives them\n"))
      << last_.out;
  // The section's tables, without the line that says why.
  const std::size_t from = last_.out.find("against the earlier run");
  const std::string section =
      last_.out.substr(from, last_.out.find("what differs") - from);
  EXPECT_EQ(section.find("cannot tell"), std::string::npos) << section;
  EXPECT_EQ(section.find("[95% interval]"), std::string::npos) << section;
  EXPECT_EQ(section.find("%]"), std::string::npos) << section;
  for (const nlohmann::json& change : against["baseline"]["programs"]) {
    SCOPED_TRACE(change["program"]);
    EXPECT_TRUE(change["ci"].is_null());
    EXPECT_TRUE(change["verdict"].is_null());
    EXPECT_TRUE(change["speedup_ci"].is_null());
  }
  EXPECT_TRUE(against["baseline"]["machine"]["verdict"].is_null());
}

// The chart's title counts the runs drawn, which --precision may raise past --runs.
TEST_F(CompareConfidence, TheChartSaysHowManyRunsItDraws) {
  const fs::path chart = dir_ / "chart.svg";
  const child_result result = compare(
      {"--precision", "5", "--runs", "2", "--warmup", "0", "--plot", chart.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("5 runs each"), std::string::npos) << result.out;
  const std::string drawn = read_file(chart);
  EXPECT_NE(drawn.find("median of 5 runs"), std::string::npos) << drawn;
}

TEST_F(CompareConfidence, RefusesAMostThatIsFewerThanTheLeast) {
  const tally::testing::refusal cases[] = {
      {{"--precision", "1", "--runs", "20", "--max-runs", "10"},
       tally::testing::usage_line("--max-runs 10 is fewer than --runs 20, the runs "
                                  "--precision starts from")},
  };
  tally::testing::expect_refusals(
      cases, [&](const std::vector<std::string>& args) { return compare(args); });
}

// Only --precision adds runs: a most without it would be silently ignored.
TEST_F(CompareConfidence, RefusesAMostWithoutAPrecision) {
  const std::string needs = tally::testing::usage_line(
      "--max-runs needs --precision, the only option that adds runs");
  const tally::testing::refusal cases[] = {
      {{"--max-runs", "50"}, needs},
      {{"--runs", "3", "--max-runs", "3"}, needs},
      {{"--max-runs", "100"}, needs},
  };
  // A run that started would fail: the refusal must come first.
  tally::testing::expect_refusals(cases, [&](const std::vector<std::string>& args) {
    return compare(args, {"FAKE_TALLY_FAULT=*:exit"});
  });
}

TEST_F(CompareConfidence, SetsEachProgramAgainstAnEarlierRunAndGatesOnIt) {
  const fs::path baseline = dir_ / "baseline.json";
  ASSERT_EQ(
      compare({"--runs", "5", "--bind", "close", "--export-json", baseline.string()})
          .exit_status,
      0);
  const nlohmann::json earlier = nlohmann::json::parse(read_file(baseline));
  // tally_par_c a third slower, tally_par_d a third faster, the rest as they were;
  // every run up to a percent off, so that the intervals have width.
  const std::string changed = "FAKE_TALLY_SCALE=tally_par_c:1.3,tally_par_d:0.7";
  struct gate_case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
    nlohmann::json gate;  // as the export records it
  };
  const gate_case cases[] = {
      {"no gate", {}, 0, "", nullptr},
      {"a gate tally_par_c passes",
       {"--fail-if-slower", "5"},
       3,
       "tally_compare: --fail-if-slower 5% failed over two separate runs (the machine "
       "may have moved between them): a speed-up over tally_serial whose 95% interval "
       "against the baseline's lies wholly below -5%: tally_par_c -",
       {{"threshold", 5.0},
        {"outcome", "failed"},
        {"slower", {"tally_par_c"}},
        {"paired", false},
        {"confirmed", nullptr}}},
      // Said as plainly as a failure, with the program nearest to failing it: not
      // tally_par_d, a third faster.
      {"a gate it stays within",
       {"--fail-if-slower", "40"},
       0,
       "tally_compare: --fail-if-slower 40% passed over two separate runs (the machine "
       "may have moved between them): no parallel program's speed-up over tally_serial "
       "has a 95% interval against the baseline's wholly below -40%; nearest: "
       "tally_par_c -",
       {{"threshold", 40.0},
        {"outcome", "passed"},
        {"slower", nlohmann::json::array()},
        {"paired", false},
        {"confirmed", nullptr}}},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path json = dir_ / "now.json";
    const fs::path csv = dir_ / "now.csv";
    const fs::path markdown = dir_ / "now.md";
    std::vector<std::string> args = {"--runs",
                                     "5",
                                     "--baseline",
                                     baseline.string(),
                                     "--export-json",
                                     json.string(),
                                     "--export-csv",
                                     csv.string(),
                                     "--export-markdown",
                                     markdown.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = tally::testing::scattered_seconds(1, dir_ / "runs");
    env.push_back(changed);
    const child_result result = compare(args, env);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    // One line, naming tally_par_c alone.
    EXPECT_EQ(result.err.find("tally_par_d"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'),
              c.err.empty() ? 0 : 1);
    EXPECT_NE(result.out.find("against the earlier run in " + baseline.string()),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("settings.bind: close then, spread now"), std::string::npos)
        << result.out;

    // Written even when the gate fails, the CSV and Markdown with the baseline's
    // columns, tally_par_c slower in its seconds and its speed-up.
    const std::string rows = read_file(csv);
    EXPECT_NE(rows.find(",predicted_speedup,earlier_median,change,change_low,change_high,"
                        "verdict,earlier_speedup,speedup_change,speedup_change_low,"
                        "speedup_change_high,speedup_verdict,faster_than\n"),
              std::string::npos)
        << rows;
    const std::size_t par_c = rows.find("\ntally_par_c,");
    ASSERT_NE(par_c, std::string::npos) << rows;
    const std::string par_c_row =
        rows.substr(par_c + 1, rows.find('\n', par_c + 1) - par_c);
    EXPECT_NE(par_c_row.find(",slower,"), std::string::npos) << par_c_row;
    // The slower of no verdict, its last cell empty.
    EXPECT_TRUE(par_c_row.ends_with(",slower,\n")) << par_c_row;
    const std::string table = read_file(markdown);
    // An empty line, then a header, its rule and a row per program.
    const std::size_t baseline_table =
        table.find("\n\n| Program | Earlier [s] | Now [s] |");
    ASSERT_NE(baseline_table, std::string::npos) << table;
    EXPECT_EQ(std::count(table.begin() + static_cast<std::ptrdiff_t>(baseline_table),
                         table.end(), '\n'),
              2 + 7)
        << table;
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    EXPECT_EQ(document["gate"], c.gate);
    const nlohmann::json& programs = document["baseline"]["programs"];
    ASSERT_EQ(programs.size(), 5U);
    for (std::size_t slot = 0; slot < 5; ++slot) {
      const nlohmann::json& entry = programs[slot];
      const std::string name = entry["program"];
      SCOPED_TRACE(name);
      const double then = earlier["results"][slot]["median"];
      EXPECT_DOUBLE_EQ(entry["earlier_median"].get<double>(), then);
      const double expected = name == "tally_par_c"   ? 30.0
                              : name == "tally_par_d" ? -30.0
                                                      : 0.0;
      // Seconds are whole milliseconds: tally_par_c's 0.0273 s, a percent off either
      // way, prints as 0.027 or 0.028, a change of 28.6% or 33.3% from 0.021.
      EXPECT_NEAR(entry["change"].get<double>(), expected, 3.5);
      EXPECT_LE(entry["ci"][0].get<double>(), entry["change"].get<double>());
      EXPECT_GE(entry["ci"][1].get<double>(), entry["change"].get<double>());
      if (expected != 0.0) {
        EXPECT_EQ(entry["verdict"], expected > 0.0 ? "slower" : "faster");
      }
    }
  }
}

// The gate judges each parallel program's speed-up over tally_serial, a ratio within
// each run's rounds: a machine faster or slower as a whole moves every program's
// seconds but no speed-up, and passes; one program slower than the rest fails it,
// whichever way the machine moved. A line says how far the machine moved.
TEST_F(CompareConfidence, GatesOnSpeedupsSoThatAMachineFasterOrSlowerPasses) {
  const fs::path stock = dir_ / "stock.json";
  const fs::path slow = dir_ / "slow.json";
  ASSERT_EQ(compare({"--runs", "5", "--warmup", "0", "--export-json", stock.string()})
                .exit_status,
            0);
  ASSERT_EQ(compare({"--runs", "5", "--warmup", "0", "--export-json", slow.string()},
                    {"FAKE_TALLY_SCALE=*:2"})
                .exit_status,
            0);
  struct gate_case {
    const char* what;
    const fs::path& baseline;
    const char* scale;  // of this run's stand-ins
    int status;
    const char* machine;
    double seconds_change;  // every program's but tally_par_c's, in percent
    double par_c_seconds_change;
    double par_c_speedup_change;
  };
  const gate_case cases[] = {
      {"a machine twice as slow", stock, "*:2", 0,
       "this machine ran 50.0% slower than in the baseline: tally_serial's speed -50.0% "
       "[-50.",
       100.0, 100.0, 0.0},
      {"a machine twice as fast", slow, "*:1", 0,
       "this machine ran 100.0% faster than in the baseline: tally_serial's speed "
       "+100.0% [+9",
       -50.0, -50.0, 0.0},
      // 0.021 s times 2.6 prints as 0.055: a speed-up of 0.084 / 0.055, not 2.
      {"tally_par_c slower on a machine twice as slow", stock, "tally_par_c:2.6,*:2", 3,
       "this machine ran 50.0% slower", 100.0, (0.055 / 0.021 - 1.0) * 100.0,
       (0.084 / 0.055 / 2.0 - 1.0) * 100.0},
      // Its seconds lower than the baseline's, 0.027 against 0.042, its speed-up lower
      // too: the seconds alone would call it faster.
      {"tally_par_c slower on a machine twice as fast", slow, "tally_par_c:1.3,*:1", 3,
       "this machine ran 100.0% faster", -50.0, (0.027 / 0.042 - 1.0) * 100.0,
       (0.042 / 0.027 / 2.0 - 1.0) * 100.0},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path json = dir_ / "now.json";
    const child_result result =
        compare({"--runs", "5", "--warmup", "0", "--baseline", c.baseline.string(),
                 "--fail-if-slower", "5", "--export-json", json.string()},
                {std::string("FAKE_TALLY_SCALE=") + c.scale});
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_NE(result.out.find(c.machine), std::string::npos) << result.out;
    if (c.status == 3) {
      EXPECT_TRUE(result.err.starts_with(
          "tally_compare: --fail-if-slower 5% failed over two separate runs (the machine "
          "may have moved between them): a speed-up over tally_serial whose 95% "
          "interval against the baseline's lies wholly below -5%: tally_par_c -"))
          << result.err;
    } else {
      EXPECT_TRUE(result.err.starts_with(
          "tally_compare: --fail-if-slower 5% passed over two separate runs (the machine "
          "may have moved between them): "))
          << result.err;
    }
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    const nlohmann::json& programs = document["baseline"]["programs"];
    ASSERT_EQ(programs.size(), 5U);
    for (const nlohmann::json& entry : programs) {
      const std::string name = entry["program"];
      SCOPED_TRACE(name);
      const bool par_c = name == "tally_par_c";
      EXPECT_NEAR(entry["change"].get<double>(),
                  par_c ? c.par_c_seconds_change : c.seconds_change, 1e-9);
      if (name == "tally_serial") {
        EXPECT_EQ(entry["speedup_change"], nullptr);
        continue;
      }
      const double speedup_change = par_c ? c.par_c_speedup_change : 0.0;
      EXPECT_NEAR(entry["speedup_change"].get<double>(), speedup_change, 1e-9);
      EXPECT_EQ(entry["speedup_verdict"],
                speedup_change < 0.0 ? "slower" : "cannot_tell");
    }
    const double machine = c.seconds_change > 0.0 ? -50.0 : 100.0;
    EXPECT_NEAR(document["baseline"]["machine"]["faster"].get<double>(), machine, 1e-9);
    EXPECT_EQ(document["baseline"]["machine"]["verdict"],
              machine > 0 ? "faster" : "slower");
  }
}

TEST_F(CompareConfidence, RefusesABaselineThatIsNotAnExportBeforeAnyRun) {
  const fs::path good = dir_ / "good.json";
  ASSERT_EQ(compare({"--runs", "2", "--export-json", good.string()}).exit_status, 0);
  const nlohmann::json export_document = nlohmann::json::parse(read_file(good));
  const auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json document = export_document;
    edit(document);
    return document.dump();
  };
  struct foreign_case {
    const char* what;
    std::string text;  // written to the file, when not empty
    std::string reason;
  };
  const foreign_case cases[] = {
      {"not JSON", "program,median\ntally_serial,0.4\n",
       "not JSON, so not a tally_compare JSON export"},
      {"JSON of something else", R"({"name": "benchmark", "results": []})",
       "not a tally_compare JSON export (it has no \"format_version\")"},
      {"a list", "[1, 2]",
       "not a tally_compare JSON export (it has no \"format_version\")"},
      {"a later version", edited([](nlohmann::json& d) { d["format_version"] = 3; }),
       "an export of format version 3, where this tally_compare reads versions 1 to 2"},
      {"an earlier version", edited([](nlohmann::json& d) { d["format_version"] = 0; }),
       "an export of format version 0, where this tally_compare reads versions 1 to 2"},
      {"a version in words", edited([](nlohmann::json& d) { d["format_version"] = "1"; }),
       "an export of format version \"1\", where this tally_compare reads versions 1 to "
       "2"},
      // Versions are whole numbers: 1.0 is not one as written, though of the value.
      {"the version as a fraction",
       edited([](nlohmann::json& d) { d["format_version"] = 1.0; }),
       "its format version 1.0 is not a whole version number; this tally_compare reads "
       "versions 1 to 2"},
      {"a version between two",
       edited([](nlohmann::json& d) { d["format_version"] = 1.5; }),
       "its format version 1.5 is not a whole version number; this tally_compare reads "
       "versions 1 to 2"},
      {"no results", edited([](nlohmann::json& d) { d.erase("results"); }),
       "it has no \"results\""},
      {"an unknown program",
       edited([](nlohmann::json& d) { d["results"][1]["program"] = "tally_par_z"; }),
       "results[1] names none of the five programs"},
      {"a program twice",
       edited([](nlohmann::json& d) { d["results"][2]["program"] = "tally_par_a"; }),
       "results[2] names tally_par_a a second time"},
      {"negative seconds",
       edited([](nlohmann::json& d) { d["results"][3]["seconds"][1] = -0.2; }),
       "results[3].seconds[1] is not a number of seconds from 0.001 to 1000000"},
      {"seconds in words",
       edited([](nlohmann::json& d) { d["results"][0]["seconds"][0] = "0.4"; }),
       "results[0].seconds[0] is not a number of seconds from 0.001 to 1000000"},
      // Their median would overflow to infinity, and a change from it read -100%.
      {"seconds no run can take", edited([](nlohmann::json& d) {
         d["results"][1]["seconds"] = {1e308, 1e308};
       }),
       "results[1].seconds[0] is not a number of seconds from 0.001 to 1000000"},
      {"seconds below the programs' tick",
       edited([](nlohmann::json& d) { d["results"][2]["seconds"][0] = 5e-324; }),
       "results[2].seconds[0] is not a number of seconds from 0.001 to 1000000"},
      // Resampled after the runs: millions would hold the report back for hours.
      {"more runs than any export holds", edited([](nlohmann::json& d) {
         d["results"][0]["seconds"] = std::vector<double>(5001, 0.042);
       }),
       "results[0] holds 5001 runs, more than tally_compare records"},
      {"no seconds", edited([](nlohmann::json& d) { d["results"][4]["seconds"] = {}; }),
       "results[4] has no list of seconds"},
      // The team says whether speed-ups were taken over tally_serial.
      {"a team no note could say",
       edited([](nlohmann::json& d) { d["results"][0]["threads"] = 99999; }),
       "results[0].threads is not a team of 0 to 4096 threads"},
      {"a team in words",
       edited([](nlohmann::json& d) { d["results"][0]["threads"] = "1"; }),
       "results[0].threads is not a team of 0 to 4096 threads"},
      // Seconds of another range say nothing of these programs' speed.
      {"another range", edited([](nlohmann::json& d) { d["range"]["start"] = 3; }),
       "it counted the range 3 - 4000000, not the programs' 1000001 - 4000000"},
      {"no range", edited([](nlohmann::json& d) { d.erase("range"); }),
       "it has no \"range\""},
      {"no settings", edited([](nlohmann::json& d) { d["settings"] = 3; }),
       "its \"settings\" is not an object"},
      {"a directory", "", "not a regular file"},
      // Walking or showing it would recurse once a level: 100 000 levels overflowed
      // the stack.
      {"nested too deep",
       "{\"format_version\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "nests deeper than the 16 levels of any export"},
      {"a range nested too deep", edited([](nlohmann::json& d) {
         nlohmann::json deep = nlohmann::json::array();
         for (int level = 0; level < 20; ++level) {
           deep = nlohmann::json::array({deep});
         }
         d["range"] = deep;
       }),
       "nests deeper than the 16 levels of any export"},
  };
  for (const foreign_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir_ / "foreign.json";
    fs::remove_all(path);
    if (c.text.empty()) {
      fs::create_directory(path);
    } else {
      std::ofstream(path) << c.text;
    }
    // A run that started would fail: the refusal must come first.
    const child_result result =
        compare({"--baseline", path.string()}, {"FAKE_TALLY_FAULT=*:exit"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err,
              "tally_compare: --baseline " + path.string() + ": " + c.reason + "\n");
    EXPECT_EQ(result.out, "");
  }
  const child_result missing = compare({"--baseline", (dir_ / "missing.json").string()},
                                       {"FAKE_TALLY_FAULT=*:exit"});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.err, "tally_compare: --baseline " + (dir_ / "missing.json").string() +
                             ": cannot read it: No such file or directory\n");
  // Version 1 held every field read here as version 2 does.
  const fs::path first_version = dir_ / "first_version.json";
  std::ofstream(first_version) << edited(
      [](nlohmann::json& d) { d["format_version"] = 1; });
  const child_result read_back =
      compare({"--runs", "1", "--baseline", first_version.string()});
  EXPECT_EQ(read_back.exit_status, 0) << read_back.err;
  const child_result ungated =
      compare({"--fail-if-slower", "5"}, {"FAKE_TALLY_FAULT=*:exit"});
  EXPECT_EQ(ungated.exit_status, 2);
  EXPECT_TRUE(ungated.err.starts_with(
      "tally_compare: --fail-if-slower needs --against, the build "
      "to run beside this one, or --baseline"));
}

// Lists as well as single values: what was passed to the children, what they got and
// where they ran differ as surely as a number of runs does. Each in one line.
TEST_F(CompareConfidence, SaysEveryFieldThatDiffersFromTheBaselineListsIncluded) {
  const fs::path baseline = dir_ / "baseline.json";
  ASSERT_EQ(compare({"--runs", "2", "--env", "OMP_WAIT_POLICY=passive", "--export-json",
                     baseline.string()})
                .exit_status,
            0);
  nlohmann::json earlier = nlohmann::json::parse(read_file(baseline));
  earlier["machine"]["allowed_cpus"] = {4096};
  earlier["machine"]["load_average"] = {99.0, 99.0};
  // Another build's directory is a difference of its own, even when nothing else is.
  earlier["settings"]["directory"] = "/elsewhere/programs";
  std::ofstream(baseline) << earlier.dump();
  const fs::path json = dir_ / "now.json";
  const child_result result = compare(
      {"--runs", "1", "--baseline", baseline.string(), "--export-json", json.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // Each as a field with its value then and now, as the two exports hold them.
  const nlohmann::json differences =
      nlohmann::json::parse(read_file(json))["baseline"]["differences"];
  const nlohmann::json expected[] = {
      {{"field", "settings.runs"}, {"then", 2}, {"now", 1}},
      {{"field", "settings.env"},
       {"then", {"OMP_WAIT_POLICY=passive"}},
       {"now", nlohmann::json::array()}},
      {{"field", "machine.allowed_cpus"},
       {"then", {4096}},
       {"now", nlohmann::json::parse(read_file(json))["machine"]["allowed_cpus"]}},
  };
  for (const nlohmann::json& entry : expected) {
    EXPECT_NE(std::find(differences.begin(), differences.end(), entry), differences.end())
        << entry << "\n"
        << differences;
  }
  for (const char* line :
       {"settings.env: [\"OMP_WAIT_POLICY=passive\"] then, [] now\n",
        "settings.openmp_environment: [\"OMP_PLACES=cores\",\"OMP_PROC_BIND=spread\","
        "\"OMP_WAIT_POLICY=passive\"] then, "
        "[\"OMP_PLACES=cores\",\"OMP_PROC_BIND=spread\"] "
        "now\n",
        "machine.allowed_cpus: [4096] then, [",
        "settings.directory: /elsewhere/programs then, ",
        // The serial program from elsewhere is no measure of the machine alone.
        "tally_serial against the baseline, from another build, so the machine's move "
        "and the build's together: tally_serial's speed "}) {
    EXPECT_TRUE(says(result.out, line)) << line << "\n" << result.out;
  }
  EXPECT_EQ(result.out.find("load_average"), std::string::npos) << result.out;
}

// A gate that cannot judge a program would let it through unexamined, as a pass.
TEST_F(CompareConfidence, RefusesAGateThatCouldNotJudgeEveryProgram) {
  const fs::path five = dir_ / "five.json";
  const fs::path two = dir_ / "two.json";
  const fs::path four_programs = dir_ / "four_programs.json";
  ASSERT_EQ(compare({"--runs", "5", "--warmup", "0", "--export-json", five.string()})
                .exit_status,
            0);
  ASSERT_EQ(compare({"--runs", "2", "--warmup", "0", "--export-json", two.string()})
                .exit_status,
            0);
  nlohmann::json document = nlohmann::json::parse(read_file(five));
  document["results"].erase(4);
  std::ofstream(four_programs) << document.dump();
  // Each with --fail-if-slower 5 after it.
  const tally::testing::refusal cases[] = {
      // Too few runs here.
      {{"--runs", "4", "--baseline", five.string()},
       "tally_compare: --fail-if-slower judges from 5 runs at the least; --runs 4 gives "
       "fewer (see tally_compare --help)\n"},
      // Too few runs in the baseline.
      {{"--runs", "5", "--baseline", two.string()},
       "tally_compare: --baseline " + two.string() +
           ": holds 2 runs of tally_serial, fewer than the 5 --fail-if-slower judges "
           "from\n"},
      // A program missing from the baseline.
      {{"--runs", "5", "--baseline", four_programs.string()},
       "tally_compare: --baseline " + four_programs.string() +
           ": holds no runs of tally_par_d, so --fail-if-slower could not judge it\n"},
  };
  // A run that started would fail: the refusal must come first.
  tally::testing::expect_refusals(cases, [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--fail-if-slower", "5"});
    return compare(args, {"FAKE_TALLY_FAULT=*:exit"});
  });
  // Without the gate, the same baselines are set beside the run as before.
  EXPECT_EQ(compare({"--runs", "1", "--baseline", two.string()}).exit_status, 0);
}

}  // namespace
