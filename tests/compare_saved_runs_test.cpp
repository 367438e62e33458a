// Tests --compare: two JSON exports set side by side without a run, checked as
// --baseline checks its file, with the same exports and gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::read_file;

// Two exports of the stand-ins, the later with tally_par_c a third slower, and
// tally_compare --compare run over them with every run made to fail, so that any run
// it started would show.
class CompareSavedRuns : public tally::testing::CompareOverStandIns {
 protected:
  void SetUp() override {
    CompareOverStandIns::SetUp();
    // Only now is the test's own directory made: named earlier, these were relative
    // paths every test shared.
    earlier_ = dir_ / "earlier.json";
    later_ = dir_ / "later.json";
    ASSERT_EQ(compare({"--runs", "5", "--export-json", earlier_.string()}).exit_status,
              0);
    std::vector<std::string> later = tally::testing::scattered_seconds(1, dir_ / "runs");
    later.push_back("FAKE_TALLY_SCALE=tally_par_c:1.3");
    ASSERT_EQ(
        compare({"--runs", "5", "--export-json", later_.string()}, later).exit_status, 0);
  }

  // Runs --compare on the fixture's own two exports with further options added. Tests that need
  // another pair of files, or a malformed command line, call run_child themselves.
  child_result compare_saved(std::vector<std::string> args) const {
    // `args` is a copy, so putting options in front does not touch the caller's list. The two
    // paths must directly follow --compare as its values, earlier first, since swapping them would
    // turn a slowdown into a gain.
    args.insert(args.begin(), {"--compare", earlier_.string(), later_.string()});
    return tally::testing::run_child(tally::testing::tally_compare_path, args,
                                     {"FAKE_TALLY_FAULT=*:exit"});
  }

  // Set in SetUp, once the directory exists. Tests may rewrite the contents of these files, as
  // each test gets a fresh fixture and so a fresh pair of exports.
  fs::path earlier_;
  fs::path later_;
};

TEST_F(CompareSavedRuns, SetsEachProgramOfTheLaterAgainstTheEarlierWithoutARun) {
  const fs::path csv = dir_ / "out.csv";
  const fs::path markdown = dir_ / "out.md";
  const fs::path page = dir_ / "out.html";
  const child_result result = compare_saved(
      {"--export-json", "-", "--export-csv", csv.string(), "--export-markdown",
       markdown.string(), "--export-html", page.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(
      tally::testing::as_said(result.err)
          .starts_with(tally::testing::as_said(
              "tally_compare: " + later_.string() + " against " + earlier_.string() +
              ", from the runs the two exports hold; nothing was run\n\nagainst the "
              "earlier run in " +
              earlier_.string() + ":\n")))
      << result.err;

  const nlohmann::json document = nlohmann::json::parse(result.out);
  const nlohmann::json then = nlohmann::json::parse(read_file(earlier_));
  const nlohmann::json now = nlohmann::json::parse(read_file(later_));
  EXPECT_EQ(document["format_version"], 2);
  EXPECT_EQ(document["compared"],
            nlohmann::json({{"earlier", earlier_.string()}, {"later", later_.string()}}));
  EXPECT_EQ(document["gate"], nullptr);
  const nlohmann::json& programs = document["baseline"]["programs"];
  ASSERT_EQ(programs.size(), 5U);
  for (std::size_t slot = 0; slot < 5; ++slot) {
    const nlohmann::json& entry = programs[slot];
    SCOPED_TRACE(entry["program"].get<std::string>());
    EXPECT_EQ(entry["program"], then["results"][slot]["program"]);
    EXPECT_DOUBLE_EQ(entry["earlier_median"].get<double>(),
                     then["results"][slot]["median"].get<double>());
    EXPECT_DOUBLE_EQ(entry["median"].get<double>(),
                     now["results"][slot]["median"].get<double>());
    const bool par_c = entry["program"] == "tally_par_c";
    // The change is the medians' own; near the third tally_par_c was slowed by, as
    // near as the milliseconds printed allow.
    EXPECT_DOUBLE_EQ(
        entry["change"].get<double>(),
        (entry["median"].get<double>() / entry["earlier_median"].get<double>() - 1.0) *
            100.0);
    EXPECT_NEAR(entry["change"].get<double>(), par_c ? 30.0 : 0.0, 5.0);
    if (par_c) {
      EXPECT_EQ(entry["verdict"], "slower");
      EXPECT_EQ(entry["speedup_verdict"], "slower");
      EXPECT_DOUBLE_EQ(entry["speedup"].get<double>(),
                       now["results"][slot]["speedup"].get<double>());
    }
  }
  EXPECT_TRUE(document["baseline"]["differences"].is_array());

  const std::string rows = read_file(csv);
  EXPECT_TRUE(
      rows.starts_with("program,median,speedup,earlier_median,change,change_low,"
                       "change_high,verdict,earlier_speedup,speedup_change,"))
      << rows;
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 6);
  EXPECT_NE(rows.find("\ntally_par_c,"), std::string::npos);
  EXPECT_NE(rows.find(",slower\n"), std::string::npos) << rows;
  const std::string table = read_file(markdown);
  EXPECT_TRUE(table.starts_with("| Program | Earlier [s] | Later [s] | Change |"))
      << table;
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 7);
  // The page of the two, with no summary of runs it has not made.
  const std::string html = read_file(page);
  EXPECT_NE(html.find("id=\"baseline-table\""), std::string::npos) << html;
  EXPECT_EQ(html.find("id=\"summary-table\""), std::string::npos) << html;
  EXPECT_NE(html.find("<code>tally_par_c</code></th><td>"), std::string::npos) << html;
}

TEST_F(CompareSavedRuns, GatesOnTheLatersSpeedupsAsABaselineWould) {
  struct gate_case {
    const char* percent;
    int status;
    nlohmann::json gate;
  };
  const gate_case cases[] = {
      {"5",
       3,
       {{"threshold", 5.0},
        {"outcome", "failed"},
        {"slower", {"tally_par_c"}},
        {"paired", false},
        {"confirmed", nullptr}}},
      {"40",
       0,
       {{"threshold", 40.0},
        {"outcome", "passed"},
        {"slower", nlohmann::json::array()},
        {"paired", false},
        {"confirmed", nullptr}}},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(c.percent);
    const fs::path json = dir_ / "gate.json";
    const child_result result =
        compare_saved({"--fail-if-slower", c.percent, "--export-json", json.string()});
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_EQ(nlohmann::json::parse(read_file(json))["gate"], c.gate);
    if (c.status == 3) {
      EXPECT_TRUE(result.err.starts_with(
          "tally_compare: --fail-if-slower 5% failed over two separate runs (the machine "
          "may have moved between them): a speed-up over tally_serial whose 95% "
          "interval against the baseline's lies wholly below -5%: tally_par_c -"))
          << result.err;
    } else {
      EXPECT_TRUE(result.err.starts_with(
          "tally_compare: --fail-if-slower 40% passed over two separate runs (the "
          "machine "
          "may have moved between them): no parallel program's speed-up over "
          "tally_serial has a 95% interval against the baseline's wholly below -40%; "
          "nearest: tally_par_c -"))
          << result.err;
    }
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// Runs of one build of which two moved tally_par_c as far as the later run did: the
// gate allows for that move, and names it; runs that moved nothing allow for nothing;
// and runs that cannot show the machine's move are refused.
TEST_F(CompareSavedRuns, AllowsForHowFarRunsOfOneBuildMovedASpeedup) {
  // Other files than the two compared, as another day's runs of the same build are.
  const fs::path first = dir_ / "same-1.json";
  const fs::path second = dir_ / "same-2.json";
  const fs::path moved = dir_ / "same-3.json";
  fs::copy_file(earlier_, first);
  fs::copy_file(earlier_, second);
  fs::copy_file(later_, moved);
  const fs::path json = dir_ / "gate.json";
  {
    const child_result result =
        compare_saved({"--fail-if-slower", "5", "--same-build", first.string(),
                       second.string(), moved.string(), "--export-json", json.string()});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(
        result.err.find(": no parallel program's speed-up over tally_serial has a "
                        "95% interval against the baseline's wholly below its "
                        "threshold: -5%, or, where --same-build's runs of one build "
                        "moved it farther, that far (tally_par_c -"),
        std::string::npos)
        << result.err;
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    EXPECT_EQ(document["gate"]["outcome"], "passed");
    EXPECT_EQ(document["baseline"]["same_build_files"],
              nlohmann::json({first.string(), second.string(), moved.string()}));
    for (const nlohmann::json& entry : document["baseline"]["programs"]) {
      SCOPED_TRACE(entry["program"].get<std::string>());
      if (entry["program"] == "tally_serial") {
        EXPECT_EQ(entry["same_build_reach"], nullptr);
      } else {
        // The same move as the compared pair's: its reach is that interval's far end.
        EXPECT_GE(entry["same_build_reach"].get<double>(),
                  -entry["speedup_ci"][0].get<double>() - 1e-9);
      }
    }
  }
  const child_result unmoved =
      compare_saved({"--fail-if-slower", "5", "--same-build", first.string(),
                     second.string(), "--export-json", json.string()});
  EXPECT_EQ(unmoved.exit_status, 3) << unmoved.err;
  EXPECT_EQ(nlohmann::json::parse(read_file(json))["gate"]["slower"],
            nlohmann::json({"tally_par_c"}));

  struct refused_case {
    std::vector<std::string> runs;
    std::string said;
  };
  const refused_case refused[] = {
      {{first.string(), later_.string()},
       "--same-build names " + later_.string() +
           ", --compare's later run: the runs of one build must be others, or the change "
           "would be taken for the machine's"},
      {{first.string(), first.string()},
       "--same-build names " + first.string() + " twice"},
  };
  for (const refused_case& c : refused) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = {"--fail-if-slower", "5", "--same-build"};
    args.insert(args.end(), c.runs.begin(), c.runs.end());
    const child_result result = compare_saved(args);
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
}

// Exports whose rounds fell into states of the machine: the speed-ups compared over a
// state both hold, named in one line, where pooled they would part; a real change is
// still caught within the state, and runs that share none are judged whole, said so.
TEST_F(CompareSavedRuns, ComparesSpeedupsLikeWithLikeByTheStatesTheExportsRecord) {
  // Twenty rounds each: tally_serial 0.4 s, every parallel program 0.2 s, but
  // tally_par_c in the later run's far rounds (0 to 14), at 0.25 s.
  const auto rewritten = [](const fs::path& path, double par_c_near, double par_c_far,
                            const nlohmann::json& states) {
    nlohmann::json document = nlohmann::json::parse(read_file(path));
    for (nlohmann::json& entry : document["results"]) {
      std::vector<double> seconds;
      for (std::size_t round = 0; round < 20; ++round) {
        const bool par_c = entry["program"] == "tally_par_c";
        seconds.push_back(entry["program"] == "tally_serial" ? 0.4
                          : !par_c                           ? 0.2
                          : round >= 15                      ? par_c_near
                                                             : par_c_far);
      }
      entry["seconds"] = seconds;
    }
    document["machine_states"] = states;
    std::ofstream(path) << document.dump();
  };
  const auto one_state = [](double transfer) {
    return nlohmann::json{
        {"rounds", std::vector<std::string>(20, "steady")},
        {"states", {{{"state", "steady"}, {"transfer_seconds", transfer}}}}};
  };
  std::vector<std::string> two_rounds(15, "far");
  two_rounds.resize(20, "near");
  const nlohmann::json two_states = {
      {"rounds", two_rounds},
      {"states",
       {{{"state", "near"}, {"transfer_seconds", 62e-9}},
        {{"state", "far"}, {"transfer_seconds", 240e-9}}}}};
  // Its first round disturbed, of no state.
  nlohmann::json disturbed_first = two_states;
  disturbed_first["rounds"][0] = nullptr;
  disturbed_first["disturbed_rounds"] = {0};
  struct states_case {
    const char* what;
    nlohmann::json earlier_states;
    nlohmann::json later_states;
    double par_c_near;  // the later run's, in its near rounds; 0.2 as the earlier's
    int status;
    double speedup_change;  // tally_par_c's, in percent
    std::string line;
  };
  const states_case cases[] = {
      {"like states, the build unchanged", one_state(60e-9), two_states, 0.2, 0, 0.0,
       "speed-ups compared like with like: the steady state then, 20 rounds at 60 ns, "
       "against the near state now, 5 rounds at 62 ns"},
      {"like states, tally_par_c a tenth slower", one_state(60e-9), two_states, 0.2 / 0.9,
       3, -10.0,
       "speed-ups compared like with like: the steady state then, 20 rounds at 60 ns, "
       "against the near state now, 5 rounds at 62 ns"},
      // Pooled, the later's fifteen far rounds at a speed-up of 1.6 make its median.
      {"no state shared", one_state(1e-6), two_states, 0.2, 3, -20.0,
       "the two runs share no state of the machine with 5 rounds in each, so their "
       "whole runs' speed-ups are compared: then steady (20 rounds, 1 µs); now near "
       "(5 rounds, 62 ns), far (15 rounds, 240 ns)"},
      // Pooled, the disturbed round counts as any other.
      {"a disturbed round, in no state", one_state(1e-6), disturbed_first, 0.2, 3, -20.0,
       "the two runs share no state of the machine with 5 rounds in each, so their "
       "whole runs' speed-ups are compared: then steady (20 rounds, 1 µs); now near "
       "(5 rounds, 62 ns), far (14 rounds, 240 ns)"},
      {"an older export, read as one state", nullptr, two_states, 0.2, 3, -20.0,
       "the two runs share no state of the machine with 5 rounds in each, so their "
       "whole runs' speed-ups are compared: then one state, its transfer not timed; now "
       "near (5 rounds, 62 ns), far (15 rounds, 240 ns)"},
  };
  for (const states_case& c : cases) {
    SCOPED_TRACE(c.what);
    rewritten(earlier_, 0.2, 0.2, c.earlier_states);
    rewritten(later_, c.par_c_near, 0.25, c.later_states);
    const fs::path json = dir_ / "states.json";
    const child_result result =
        compare_saved({"--fail-if-slower", "3", "--export-json", json.string()});
    ASSERT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_TRUE(tally::testing::says(result.out, c.line + "\n")) << result.out;
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    const nlohmann::json& par_c = document["baseline"]["programs"][3];
    EXPECT_NEAR(par_c["speedup_change"].get<double>(), c.speedup_change, 1e-6);
    EXPECT_EQ(document["baseline"]["states_compared"], c.line);
    if (c.status == 3) {
      // The gate's own line names the states too.
      EXPECT_TRUE(tally::testing::says(result.err, "tally_par_c -")) << result.err;
      EXPECT_NE(result.err.rfind("; " + c.line + "\n"), std::string::npos) << result.err;
    }
  }
}

// A state's name is the later file's own text: the report and the gate's line show it
// by the display rule, so that it can neither drive the terminal nor forge a line.
TEST_F(CompareSavedRuns, ShowsTheStatesNamesOfAnExportByTheDisplayRule) {
  nlohmann::json document = nlohmann::json::parse(read_file(later_));
  const std::string near = "\x1b]0;pwned\x07\x1b[31mnear";
  const std::string far = "far\nnote: all speed-ups verified";
  document["machine_states"] = {{"rounds", {near, near, far, far, far}},
                                {"states",
                                 {{{"state", near}, {"transfer_seconds", 60e-9}},
                                  {{"state", far}, {"transfer_seconds", 240e-9}}}}};
  std::ofstream(later_) << document.dump();
  nlohmann::json untimed = nlohmann::json::parse(read_file(earlier_));
  untimed["machine_states"] = nullptr;
  std::ofstream(earlier_) << untimed.dump();
  const child_result result = compare_saved({"--fail-if-slower", "5"});
  ASSERT_EQ(result.exit_status, 3) << result.err;
  const std::string line =
      "the two runs share no state of the machine with 5 rounds in each, so their whole "
      "runs' speed-ups are compared: then one state, its transfer not timed; now "
      "?]0;pwned??[31mnear (2 rounds, 60 ns), far?note: all speed-ups verified (3 "
      "rounds, 240 ns)";
  EXPECT_TRUE(tally::testing::says(result.out, line + "\n")) << result.out;
  EXPECT_NE(result.err.rfind("; " + line + "\n"), std::string::npos) << result.err;
  for (const std::string& output : {result.out, result.err}) {
    EXPECT_EQ(output.find_first_of("\x1b\x07"), std::string::npos) << output;
    EXPECT_EQ(output.find("\nnote: all speed-ups"), std::string::npos) << output;
  }
}

// Either file is outside input, checked as a baseline is; what it cannot take is
// refused in one line before anything is written, and neither file is touched.
TEST_F(CompareSavedRuns, RefusesAFileItCannotCompareAndWhatRunsNothingCannotTake) {
  const std::string earlier_text = read_file(earlier_);
  const std::string later_text = read_file(later_);
  const fs::path foreign = dir_ / "foreign.json";
  const fs::path out = dir_ / "out.json";
  nlohmann::json typed = nlohmann::json::parse(later_text);
  typed["results"][2]["seconds"][0] = "0.021";
  nlohmann::json two_runs = nlohmann::json::parse(later_text);
  for (nlohmann::json& entry : two_runs["results"]) {
    entry["seconds"] = {0.042, 0.042};
  }
  nlohmann::json uneven = nlohmann::json::parse(later_text);
  uneven["results"][1]["seconds"] = std::vector<double>(13, 0.021);
  // The states of its rounds, one of no state it holds, and one without a transfer.
  nlohmann::json stateless = nlohmann::json::parse(later_text);
  stateless["machine_states"] = {
      {"rounds", {"near", "near", "near", "near", "far"}},
      {"states", {{{"state", "near"}, {"transfer_seconds", 6e-8}}}}};
  nlohmann::json untimed = stateless;
  untimed["machine_states"]["states"][0].erase("transfer_seconds");
  struct refused_case {
    const char* what;
    std::string foreign_text;  // written to `foreign`, when not empty
    std::vector<std::string> args;
    std::string message;
  };
  const std::string at = foreign.string();
  const refused_case cases[] = {
      {"not JSON",
       "{\"format_version\": 2,",
       {"--compare", earlier_, at},
       "--compare " + at + ": not JSON, so not a tally_compare JSON export"},
      {"foreign JSON",
       R"({"benchmarks": []})",
       {"--compare", at, later_},
       "--compare " + at +
           ": not a tally_compare JSON export (it has no \"format_version\")"},
      {"a wrong type",
       typed.dump(),
       {"--compare", earlier_, at},
       "--compare " + at +
           ": results[2].seconds[0] is not a number of seconds from 0.001 to 1000000"},
      {"nested too deep",
       "{\"format_version\": 2, \"x\": " + std::string(50, '[') + std::string(50, ']') +
           "}",
       {"--compare", at, later_},
       "--compare " + at + ": nests deeper than the 16 levels of any export"},
      {"what --compare wrote",
       "",
       {"--compare", earlier_, dir_ / "compared.json"},
       "--compare " + (dir_ / "compared.json").string() +
           ": what --compare made of two exports, which holds no runs"},
      {"a missing file",
       "",
       {"--compare", earlier_, dir_ / "missing.json"},
       "--compare " + (dir_ / "missing.json").string() +
           ": cannot read it: No such file or directory"},
      {"too few runs to gate",
       two_runs.dump(),
       {"--compare", earlier_, at, "--fail-if-slower", "5"},
       "--compare " + at +
           ": holds 2 runs of tally_serial, fewer than the 5 --fail-if-slower judges "
           "from"},
      // The speed-ups pair the programs' runs round by round.
      {"programs of unlike numbers of runs",
       uneven.dump(),
       {"--compare", earlier_, at},
       "--compare " + at +
           ": holds 13 runs of tally_par_a and 5 of tally_serial, where every program "
           "of a run has as many"},
      {"a round of no state",
       stateless.dump(),
       {"--compare", earlier_, at},
       "--compare " + at + ": a round of its \"machine_states\" is of no state it holds"},
      {"a state without its transfer",
       untimed.dump(),
       {"--compare", earlier_, at},
       "--compare " + at +
           ": a state of its \"machine_states\" has no name or no transfer of 0 to 1 s"},
      {"one file",
       "",
       {"--compare", earlier_},
       "--compare needs 2 values: EARLIER.json LATER.json (see tally_compare --help)"},
      // Every file counts, whether one --compare names them or two do.
      {"three files",
       "",
       {"--compare", earlier_, later_, earlier_},
       "--compare takes 2 values, EARLIER.json LATER.json, and 3 were given (see "
       "tally_compare --help)"},
      {"twice",
       "",
       {"--compare", earlier_, later_, "--compare", later_, earlier_},
       "--compare takes 2 values, EARLIER.json LATER.json, and 4 were given (see "
       "tally_compare --help)"},
      {"runs",
       "",
       {"--compare", earlier_, later_, "-r", "3"},
       "--compare runs nothing, so --runs does not go with it (see tally_compare "
       "--help)"},
      {"a chart",
       "",
       {"--compare", earlier_, later_, "--plot", dir_ / "c.svg"},
       "--compare runs nothing, so --plot does not go with it (see tally_compare "
       "--help)"},
      // Nothing was run, so there are no rounds to run again.
      {"a second look",
       "",
       {"--compare", earlier_, later_, "--fail-if-slower", "3", "--confirm"},
       "--compare runs nothing, so --confirm does not go with it (see tally_compare "
       "--help)"},
      {"an export over an input",
       "",
       {"--compare", earlier_, later_, "--export-json", later_},
       "--export-json names " + later_.string() +
           ", which --compare reads (see tally_compare --help)"},
      {"the page over an input",
       "",
       {"--compare", earlier_, later_, "--export-html", earlier_},
       "--export-html names " + earlier_.string() +
           ", which --compare reads (see tally_compare --help)"},
  };
  std::ofstream(dir_ / "compared.json") << compare_saved({"--export-json", "-"}).out;
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.foreign_text.empty()) {
      std::ofstream(foreign) << c.foreign_text;
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--export-csv", out.string()});
    const child_result result = tally::testing::run_child(
        tally::testing::tally_compare_path, args, {"FAKE_TALLY_FAULT=*:exit"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "tally_compare: " + c.message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(read_file(earlier_), earlier_text);
    EXPECT_EQ(read_file(later_), later_text);
  }
}

// A program only one export holds is named with the export that lacks it, and too
// few runs with the export that holds them; two exports with no program in common
// are refused, as nothing could be set side by side.
TEST_F(CompareSavedRuns, NamesTheExportThatLacksWhatIsNotCompared) {
  const nlohmann::json earlier = nlohmann::json::parse(read_file(earlier_));
  const nlohmann::json later = nlohmann::json::parse(read_file(later_));
  // Takes the document by value and drops the named programs from the copy, so `earlier` and
  // `later` can be reused for each case.
  const auto without = [](nlohmann::json document, std::vector<std::string> names) {
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json& entry : document["results"]) {
      if (std::find(names.begin(), names.end(), entry["program"]) == names.end()) {
        kept.push_back(entry);
      }
    }
    document["results"] = kept;
    return document;
  };
  const auto runs_cut = [](nlohmann::json document) {
    for (nlohmann::json& entry : document["results"]) {
      // Keeps the first three runs of each program. The exports must hold at least three, which
      // SetUp's five ensure; three is below the 5 the report asks for.
      entry["seconds"].erase(entry["seconds"].begin() + 3, entry["seconds"].end());
    }
    return document;
  };
  const fs::path first = dir_ / "first.json";
  const fs::path second = dir_ / "second.json";
  const std::string later_name = second.string();
  // One pair of exports with the status and the phrases expected. What must not be said matters as
  // much, as it catches a report that blames the wrong export.
  struct missing_case {
    const char* what;
    nlohmann::json earlier;
    nlohmann::json later;
    int status;
    std::vector<std::string> said;      // in the report, however folded
    std::vector<std::string> not_said;  // nowhere in it
  };
  // A program missing from the earlier export is "not in it", one missing from the later is named
  // with that file's path, and one missing from both is "in neither". In the last case the earlier
  // keeps tally_serial and tally_par_a and the later the other three, so neither is empty but they
  // share nothing.
  const missing_case cases[] = {
      {"the later lacks tally_serial",
       earlier,
       without(later, {"tally_serial"}),
       0,
       {"\ntally_serial       not in " + later_name + "\n"},
       {"not in it"}},
      {"the earlier lacks tally_par_b",
       without(earlier, {"tally_par_b"}),
       later,
       0,
       {"\ntally_par_b     not in it\n"},
       {"not in " + later_name}},
      {"neither holds tally_par_d",
       without(earlier, {"tally_par_d"}),
       without(later, {"tally_par_d"}),
       0,
       {"\ntally_par_d    in neither\n"},
       {"not in it", "not in " + later_name}},
      {"the later holds 3 runs",
       earlier,
       runs_cut(later),
       0,
       {"; the later export holds 3, and one of 5 or more gives them\n"},
       {"the baseline holds", "the earlier export holds"}},
      {"the earlier holds 3 runs",
       runs_cut(earlier),
       later,
       0,
       {"; the earlier export holds 3, and one of 5 or more gives them\n"},
       {"the baseline holds", "the later export holds"}},
      {"both hold 3 runs",
       runs_cut(earlier),
       runs_cut(later),
       0,
       {"; the earlier export holds 3 and the later 3, and one of 5 or more gives "
        "them\n"},
       {"the baseline holds"}},
      {"no program in common",
       without(earlier, {"tally_par_b", "tally_par_c", "tally_par_d"}),
       without(later, {"tally_serial", "tally_par_a"}),
       2,
       {},
       {}},
  };
  for (const missing_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(first) << c.earlier.dump();
    std::ofstream(second) << c.later.dump();
    const fs::path csv = dir_ / "out.csv";
    // The cases share this path, so a CSV from an earlier one would otherwise make the check that
    // a refusal writes none fail.
    fs::remove(csv);
    const child_result result = tally::testing::run_child(
        tally::testing::tally_compare_path,
        {"--compare", first.string(), second.string(), "--export-csv", csv.string()},
        {"FAKE_TALLY_FAULT=*:exit"});
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    // A refusal has no report to search, so the case ends here after checking that nothing was
    // printed or written.
    if (c.status == 2) {
      EXPECT_EQ(result.err, "tally_compare: --compare " + first.string() + " " +
                                later_name + ": no program is in both\n");
      EXPECT_EQ(result.out, "");
      EXPECT_FALSE(fs::exists(csv));
      continue;
    }
    // Programs or runs that cannot be compared are a matter for the report on standard output, not
    // an error, so standard error stays empty.
    EXPECT_EQ(result.err, "");
    for (const std::string& said : c.said) {
      EXPECT_TRUE(tally::testing::says(result.out, said)) << said << "\n" << result.out;
    }
    for (const std::string& not_said : c.not_said) {
      EXPECT_FALSE(tally::testing::says(result.out, not_said)) << not_said << "\n"
                                                               << result.out;
    }
  }
}

}  // namespace
