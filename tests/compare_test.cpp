// Tests tally_compare as a user runs it: over stand-ins that misbehave on request,
// and over the real five.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/refusals.hpp"
#include "tests/support/sieve.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::run_child;

using tally::testing::built_programs;

using tally::testing::CompareOverStandIns;
using tally::testing::read_file;
using tally::testing::says;

TEST_F(CompareOverStandIns, RefusesARunThatFailsOrDisagreesAndNamesIt) {
  struct refusal_case {
    // Written as program:fault; it also labels the case in a failure's trace.
    const char* fault;
    std::vector<std::string> args;
    // What standard error must hold between the "tally_compare: " prefix and the final newline.
    std::string message;
  };
  // The first case turns the warm-up off so that the wrong count turns up in a timed run: the
  // message then says run 1 of 10, ten being the default, and sets 204647 against the 204648 of
  // tally_serial's first run. The other cases keep the default warm-up and so fail in warm-up 1 of
  // 1. The hanging one lowers the timeout to 2 s, as the default of 120 s would hold the test up.
  const refusal_case cases[] = {
      {"tally_par_c:wrong_count",
       {"--warmup", "0"},
       "tally_par_c, run 1 of 10: found 204647 primes where tally_serial, run 1 of 10 "
       "found "
       "204648"},
      {"tally_par_b:wrong_range",
       {},
       "tally_par_b, warm-up 1 of 1: printed the range 1000003 - 4000000 where the "
       "programs count 1000001 - 4000000"},
      {"tally_par_a:malformed",
       {},
       "tally_par_a, warm-up 1 of 1: printed something other than the four lines of a "
       "run: "
       "\"Range to check for Primes: 1000001 - 4000000\\n\\nFound 204648 primes\\n\""},
      {"tally_par_d:exit",
       {},
       "tally_par_d, warm-up 1 of 1: exited with status 3; standard error: \"fake: "
       "failing "
       "on purpose\\n\""},
      {"tally_serial:signal",
       {},
       "tally_serial, warm-up 1 of 1: was ended by signal 9 (Killed)"},
      {"tally_par_c:hang",
       {"--timeout", "2"},
       "tally_par_c, warm-up 1 of 1: did not finish within 2 s and was killed"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The cases share this path and nothing removes the file between them, so an export written by
    // one case would fail the check in the later ones too.
    const fs::path json = dir_ / "results.json";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--export-json", json.string()});
    const child_result result =
        compare(args, {std::string("FAKE_TALLY_FAULT=") + c.fault});
    EXPECT_EQ(result.exit_status, 1);
    // Compared whole rather than searched, so a second message, or a progress line left behind,
    // fails the case as well.
    EXPECT_EQ(result.err, "tally_compare: " + c.message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(json));
  }
}

// The children's environment can't be read from outside, so tally_serial is told to print its
// placement to standard error and fail. tally_compare quotes a failed run's standard error in its
// refusal, which is where the test finds the placement; status 1 is therefore the expected end
// here.
TEST_F(CompareOverStandIns, GivesTheChildrenThePlacementAskedFor) {
  struct placement_case {
    std::vector<std::string> args;
    const char* shown;
  };
  // The first word is the binding and the second the places. No option and --bind spread must give
  // the same result, since spread is the default. With none the binding is false and the places
  // are unset, so the OMP_PLACES=threads given below must not reach the child.
  const placement_case cases[] = {
      {{}, "spread cores"},
      {{"--bind", "spread"}, "spread cores"},
      {{"--bind", "close"}, "close cores"},
      {{"--bind", "none"}, "false unset"},
  };
  for (const placement_case& c : cases) {
    SCOPED_TRACE(c.shown);
    // A placement of the user's own is replaced, not passed on.
    const child_result result =
        compare(c.args, {"FAKE_TALLY_FAULT=tally_serial:show_placement",
                         "OMP_PLACES=threads", "OMP_PROC_BIND=master"});
    EXPECT_EQ(result.exit_status, 1);
    // The quotation marks on both sides make the placement the whole of what the child wrote, not
    // just a part of it.
    EXPECT_NE(result.err.find(std::string("standard error: \"") + c.shown + "\""),
              std::string::npos)
        << result.err;
  }
}

// One run feeds the terminal report and three exports. The JSON is parsed once and serves as the
// reference for the notes on the terminal; the CSV and the Markdown table are then checked for a
// row per program.
TEST_F(CompareOverStandIns, ReportsAndExportsEveryProgram) {
  const fs::path json = dir_ / "out.json";
  const fs::path csv = dir_ / "out.csv";
  const fs::path markdown = dir_ / "out.md";
  const child_result result =
      compare({"--why", "--runs", "3", "--export-json", json.string(), "--export-csv",
               csv.string(), "--export-markdown", markdown.string()});
  // Everything below reads the exported files, so a failed run ends the test here instead of
  // failing again at each read.
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // No progress line: standard error is not a terminal here.
  EXPECT_EQ(result.err, "");
  EXPECT_NE(
      result.out.find("3 runs each after 1 warm-up, interleaved; 2 threads spread over "
                      "cores"),
      std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("all five agree: 204648 primes in 1000001 - 4000000\n"),
            std::string::npos);

  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  // The stand-ins report 2.1 times the serial speed for tally_par_d, and use no
  // processor. The terminal shows every note the export holds, in its order.
  ASSERT_TRUE(document["notes"].is_array());
  std::string shown;
  // Gives the text of the first note of that kind about that program, or an empty string when
  // there is none, so a missing note fails the check that wanted it and passes the one that wants
  // it absent. A note whose program is null matches no name. The document is const, where indexing
  // a missing key is not allowed, so each note must carry both keys.
  const auto text_of = [&](const std::string& kind, const std::string& program) {
    for (const nlohmann::json& noted : document["notes"]) {
      if (noted["kind"] == kind && noted["program"] == program) {
        return noted["text"].get<std::string>();
      }
    }
    return std::string();
  };
  // The notes are joined in the export's order into one block, so that a single search covers
  // their texts and their sequence.
  for (const nlohmann::json& noted : document["notes"]) {
    shown += "note: " + noted["text"].get<std::string>() + "\n";
  }
  EXPECT_TRUE(says(result.out, "\n\n" + shown)) << shown << result.out;
  // A speed-up of 2.1 on two threads is 2.1 / 2 = 1.05 of what two threads can give, hence 105%.
  EXPECT_TRUE(text_of("too_efficient", "tally_par_d")
                  .starts_with("tally_par_d is 105% efficient"))
      << document["notes"];
  // The stand-ins sleep: no program's seconds were spent computing (a sanitizer's
  // start-up alone may take half their seconds), and none is taken for two threads
  // that shared a core, as no two were seen at work.
  for (const char* program :
       {"tally_serial", "tally_par_a", "tally_par_b", "tally_par_c", "tally_par_d"}) {
    if (!tally::testing::built_with_sanitizers) {
      EXPECT_NE(text_of("no_processor", program).find(" of processor time for the "),
                std::string::npos)
          << program << document["notes"];
    }
    EXPECT_EQ(text_of("shared_core", program).find("threads seem to have shared"),
              std::string::npos)
        << document["notes"];
  }
  EXPECT_TRUE(text_of("above_bound", "tally_par_a")
                  .starts_with("tally_par_a reached 2.00, above the 1.77 its schedule "
                               "allows"))
      << document["notes"];
  EXPECT_EQ(document["format_version"], 2);
  EXPECT_EQ(document["settings"]["runs"], 3);
  // Neither the warm-up nor the binding was on the command line: the export must record the
  // defaults that applied, not only the options given.
  EXPECT_EQ(document["settings"]["warmup"], 1);
  EXPECT_EQ(document["settings"]["bind"], "spread");
  EXPECT_GT(document["machine"]["cores"].get<int>(), 0);
  EXPECT_GT(document["machine"]["usable_cpus"].get<double>(), 0.0);
  EXPECT_EQ(document["machine"]["load_average"].size(), 2U);
  // A place for each thread of the largest team the stand-ins' notes ask for.
  std::size_t largest_team = 0;
  for (const nlohmann::json& entry : document["results"]) {
    largest_team = std::max(largest_team, entry["threads"].get<std::size_t>());
  }
  EXPECT_EQ(document["machine"]["thread_places"].size(), largest_team);
  EXPECT_TRUE(document["machine"]["kernel"].is_string());
  EXPECT_EQ(document["count"], 204648);
  ASSERT_EQ(document["results"].size(), 5U);
  // This also pins the order of the results, which the lookups by position below depend on: slot 0
  // is tally_serial, slot 1 tally_par_a and slot 4 tally_par_d.
  for (std::size_t slot = 0; slot < 5; ++slot) {
    const nlohmann::json& entry = document["results"][slot];
    SCOPED_TRACE(built_programs[slot].name);
    EXPECT_EQ(entry["program"], built_programs[slot].name);
    EXPECT_EQ(entry["count"], 204648);
    // Three timed runs give three entries; the warm-up run must not be among them.
    EXPECT_EQ(entry["seconds"].size(), 3U);
    for (const char* field : {"median", "min", "max", "mad", "speedup", "bound",
                              "efficiency", "wall", "cpu_use"}) {
      EXPECT_TRUE(entry[field].is_number()) << field;
    }
    // Three rounds give no interval.
    for (const char* field : {"median_ci", "speedup_ci"}) {
      // An interval that can't be given is written as null and its key is kept.
      EXPECT_TRUE(entry[field].is_null()) << field;
    }
  }
  // The stand-ins report the same seconds in every run: the twins are level, and
  // tally_par_d is ahead of each of the others by its seconds alone, though three
  // rounds are too few to judge it.
  const double twin = document["results"][1]["median"].get<double>();
  const double fastest = document["results"][4]["median"].get<double>();
  // The twins report identical seconds, so their difference is exactly zero and needs no
  // tolerance.
  EXPECT_EQ(document["noise_floor"]["difference"], 0.0);
  EXPECT_TRUE(document["noise_floor"]["ci"].is_null());
  ASSERT_EQ(document["verdicts"].size(), 6U);
  EXPECT_EQ(document["verdicts"][0]["not_judged"],
            nlohmann::json::array({"tally_par_a", "tally_par_b"}));
  // The faster program comes first in this pair, although tally_par_a stands before tally_par_d in
  // the results.
  EXPECT_EQ(document["verdicts"][2]["not_judged"],
            nlohmann::json::array({"tally_par_d", "tally_par_a"}));
  EXPECT_TRUE(document["verdicts"][2]["ci"].is_null());
  // The ratio is the slower median over the faster. With 0.042 s for tally_serial and speed-ups of
  // 2.0 and 2.1, the medians are 0.021 s and 0.020 s, which gives 1.05. The tolerance only allows
  // for rounding in the division.
  EXPECT_NEAR(document["verdicts"][2]["ratio"].get<double>(), twin / fastest, 1e-9);
  EXPECT_DOUBLE_EQ(document["results"][0]["median"].get<double>(), 0.042);
  EXPECT_DOUBLE_EQ(document["results"][0]["speedup"].get<double>(), 1.0);
  EXPECT_NEAR(document["results"][1]["speedup"].get<double>(), 2.0, 1e-9);
  EXPECT_NEAR(document["results"][1]["bound"].get<double>(), 1.769, 0.001);
  EXPECT_NEAR(document["results"][4]["efficiency"].get<double>(), 1.05, 1e-9);

  std::istringstream rows(read_file(csv));
  std::vector<std::string> lines;
  for (std::string line; std::getline(rows, line);) {
    lines.push_back(line);
  }
  // A heading and one row for each of the five programs.
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_TRUE(lines[0].starts_with("program,count,"));
  for (std::size_t slot = 0; slot < 5; ++slot) {
    // After the name come the count and the number of timed runs, here 204648 and 3.
    EXPECT_TRUE(lines[slot + 1].starts_with(std::string(built_programs[slot].name) +
                                            ",204648,3,"))
        << lines[slot + 1];
  }

  const std::string table = read_file(markdown);
  for (const auto& program : built_programs) {
    // The bars and back quotes make this a table cell, so a program named only in the text around
    // the table does not pass.
    EXPECT_NE(table.find(std::string("| `") + program.name + "` |"), std::string::npos)
        << program.name;
  }
}

// A JSON export says which tally_compare made it, from which source, when and how it
// was asked, so that a file kept from a CI job can be traced.
// docs/json-format.md's table of the top level gives every key the export writes, in
// the order it writes them, and no other.
TEST_F(CompareOverStandIns, ExportsTheKeysTheJsonDocsListInTheirOrder) {
  const fs::path json = dir_ / "out.json";
  ASSERT_EQ(compare({"--runs", "1", "--export-json", json.string()}).exit_status, 0);
  // The ordered type keeps the keys as the file has them. The plain json type sorts them by name,
  // and the comparison with the docs would then say nothing about their order.
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(read_file(json));
  std::vector<std::string> exported;
  for (const auto& [key, value] : document.items()) {
    exported.push_back(key);
  }
  const std::string docs =
      read_file(fs::path(tally::testing::source_directory) / "docs" / "json-format.md");
  std::vector<std::string> listed;
  // If the docs lose this heading, find gives npos and substr throws, which fails the test rather
  // than comparing against an empty list.
  std::istringstream lines(docs.substr(docs.find("## The top level")));
  std::string line;
  // The first getline takes the section's own heading, which would otherwise end the loop at once,
  // since it starts with "## " too. The loop then runs to the next heading of that level or the
  // end of the text.
  for (std::getline(lines, line);
       std::getline(lines, line) && !line.starts_with("## ");) {
    // A key's row opens with a bar, a space, a back quote and a quotation mark, so the key starts
    // at index 4 and runs to the next quotation mark. For a key of five letters that mark is at
    // index 9, and 9 - 4 = 5 characters are taken.
    if (line.starts_with("| `\"")) {
      listed.push_back(line.substr(4, line.find('"', 4) - 4));
    }
  }
  EXPECT_EQ(listed, exported);
}

TEST_F(CompareOverStandIns, ExportsWhichBuildRanItWhenAndWithWhatCommandLine) {
  const fs::path json = dir_ / "out.json";
  const std::vector<std::string> args = {"--runs",        "1",          "--warmup", "0",
                                         "--export-json", json.string()};
  // The clock is read on both sides of the run so that the exported date can be checked against a
  // range. All three times are in whole seconds and may be equal, so the comparisons below include
  // the ends.
  const std::time_t before = std::time(nullptr);
  const child_result result = compare(args);
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(read_file(json));
  // The record must be the second key in the file, which again only the ordered type can show.
  EXPECT_EQ(std::next(document.begin()).key(), "tally_compare");
  const nlohmann::ordered_json& record = document["tally_compare"];
  EXPECT_EQ(record["version"], tally::testing::project_version);
  // The commit when the build was configured in a checkout of git; null elsewhere.
  const child_result version =
      run_child(tally::testing::tally_compare_path, {"--version"});
  // Either way the record must agree with what --version prints: the version alone without a
  // commit, or the version followed by the commit in brackets.
  if (record["commit"].is_null()) {
    EXPECT_EQ(version.out,
              std::string("tally_compare ") + tally::testing::project_version + "\n");
  } else {
    const std::string commit = record["commit"];
    // A full commit name: forty lower-case hexadecimal digits, not an abbreviated one.
    EXPECT_EQ(commit.size(), 40U);
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(version.out, std::string("tally_compare ") +
                               tally::testing::project_version + " (commit " + commit +
                               ")\n");
  }
  EXPECT_EQ(version.exit_status, 0);
  std::tm utc{};
  const std::string date = record["date"];
  // A date such as 2000-01-02T03:04:05Z has exactly 20 characters; fractions of a second or a
  // numeric offset would change the length.
  ASSERT_EQ(date.size(), 20U) << date;
  std::istringstream(date) >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%SZ");
  // timegm reads the fields as UTC, as the Z says. mktime would read them as local time and shift
  // the result wherever the test runs in another zone. If the parse fails, the zeroed fields give
  // a time long before the run and the first comparison fails.
  const std::time_t started = timegm(&utc);
  EXPECT_LE(before, started) << date;
  EXPECT_LE(started, after) << date;
  std::vector<std::string> command_line = {tally::testing::tally_compare_path, "--dir",
                                           dir_.string()};
  command_line.insert(command_line.end(), args.begin(), args.end());
  EXPECT_EQ(record["command_line"], command_line);
  EXPECT_EQ(document["gate"], nullptr);
}

TEST_F(CompareOverStandIns, NamesTheRunInTheHeaderAndTheExport) {
  const fs::path json = dir_ / "out.json";
  struct name_case {
    std::vector<std::string> args;
    const char* header;
    nlohmann::json name;
  };
  // Without --name the header goes straight to the number of runs and the export holds null. The
  // accented name is two bytes of UTF-8 for one letter, which must come through both the header
  // and the JSON unchanged.
  const name_case cases[] = {
      {{}, "tally_compare: 1 run each", nullptr},
      {{"--name", "nightly"}, "tally_compare: nightly: 1 run each", "nightly"},
      {{"--name", "caf\xc3\xa9 au lait"},
       "tally_compare: caf\xc3\xa9 au lait: 1 run each",
       "caf\xc3\xa9 au lait"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"--why", "--runs",        "1",          "--warmup",
                                     "0",     "--export-json", json.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const child_result result = compare(args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // Only the start is compared, which is enough to tell the cases apart: a name stands between
    // the program's own name and the number of runs.
    EXPECT_TRUE(result.out.starts_with(c.header)) << result.out;
    EXPECT_EQ(nlohmann::json::parse(read_file(json))["settings"]["name"], c.name);
  }
}

// Written to a file or a pipe, the report is laid out for the width COLUMNS states, as
// --help is, and for 100 columns without it: every line within it, and each table's
// heading and rows one line each.
TEST_F(CompareOverStandIns, LaysTheReportOutForTheWidthColumnsStates) {
  struct width_case {
    const char* setting;  // none when null
    std::size_t columns;
  };
  const width_case cases[] = {{"COLUMNS=60", 60}, {"COLUMNS=80", 80}, {nullptr, 100}};
  // The layout with --why is checked at the same three widths as the one without it, six runs in
  // all.
  for (const bool why : {false, true}) {
    for (const width_case& c : cases) {
      SCOPED_TRACE(std::string(why ? "--why, " : "") +
                   (c.setting == nullptr ? "no COLUMNS" : c.setting));
      std::vector<std::string> args = {"--runs", "1", "--warmup", "0"};
      if (why) {
        args.emplace_back("--why");
      }
      std::vector<std::string> env;
      if (c.setting != nullptr) {
        env.emplace_back(c.setting);
      }
      const child_result result = compare(args, env);
      ASSERT_EQ(result.exit_status, 0) << result.err;
      std::istringstream lines(result.out);
      // The first table's lines, from its heading to the empty line after it: a row
      // folded would leave a line of its own that names no program.
      std::vector<std::string> table;
      std::size_t widest = 0;
      for (std::string line; std::getline(lines, line);) {
        // Collecting starts at the first line that begins with "program" and stops once an empty
        // line has been added. That empty line stays as the last entry, so a later table's heading
        // is not picked up.
        if (line.starts_with("program") && table.empty()) {
          table.push_back(line);
        } else if (!table.empty() && !table.back().empty()) {
          table.push_back(line);
        }
        // A UTF-8 character's continuation bytes take no column of their own.
        widest = std::max(
            widest, static_cast<std::size_t>(
                        std::count_if(line.begin(), line.end(), [](char byte) {
                          // Continuation bytes have the form 10xxxxxx, which the mask turns into
                          // 0x80. An é, the bytes c3 a9, thus counts once: c3 gives 0xc0 and is
                          // counted, a9 gives 0x80 and is not.
                          return (static_cast<unsigned char>(byte) & 0xc0u) != 0x80u;
                        })));
      }
      EXPECT_LE(widest, c.columns) << result.out;
      // The widest line is the width's, not a narrower one's.
      EXPECT_GT(widest, c.columns - 10) << result.out;
      // The heading, five program rows and the closing empty line make seven; a row folded in two
      // would make eight.
      ASSERT_EQ(table.size(), 7u) << result.out;
      for (std::size_t row = 1; row < 6; ++row) {
        EXPECT_TRUE(table[row].starts_with("tally_")) << table[row] << "\n" << result.out;
      }
    }
  }
}

// The test narrows its own affinity to one CPU, runs tally_compare twice under that mask, once
// failing and once succeeding, and puts the mask back before it looks at either result.
TEST_F(CompareOverStandIns, WarnsBeforeTheFirstRunWhenFewerThanTwoCpusAreUsable) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  // The first CPU allowed is taken, as CPU 0 may lie outside the mask the test was started with.
  // The search has no upper limit and relies on at least one bit being set.
  while (!CPU_ISSET(static_cast<std::size_t>(first), &saved)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<std::size_t>(first), &one);
  // The children inherit the mask, as under taskset -c.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // A run that fails at once puts the warning and the refusal on the same standard error, which
  // shows which of them came first.
  const child_result refused = compare({}, {"FAKE_TALLY_FAULT=tally_serial:exit"});
  const fs::path json = dir_ / "one_cpu.json";
  const child_result ran = compare({"--runs", "1", "--export-json", json.string()});
  // Restored before the checks below, because a failing ASSERT returns from the test and would
  // leave the tests after it in this process on one CPU.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);

  const std::string warning =
      "tally_compare: warning: this process may use only 1 CPU (affinity " +
      std::to_string(first);
  // Before the first run: ahead of what that run went on to say.
  EXPECT_TRUE(refused.err.starts_with(warning)) << refused.err;
  // The end of the warning and the start of the refusal are searched for as one string, so nothing
  // may come between them.
  EXPECT_NE(refused.err.find(
                "speed-ups will say little\ntally_compare: tally_serial, warm-up 1 "
                "of 1: exited with status 3"),
            std::string::npos)
      << refused.err;
  ASSERT_EQ(ran.exit_status, 0) << ran.err;
  EXPECT_TRUE(ran.err.starts_with(warning)) << ran.err;
  EXPECT_TRUE(says(ran.out, "; 1 usable CPU of ")) << ran.out;
  // Where the stand-ins' one thread ran, when a sanitizer's start-up let it be seen
  // at work; the place the settings give, labelled so, when not.
  EXPECT_NE(ran.out.find(tally::testing::built_with_sanitizers
                             ? "CPU " + std::to_string(first)
                             : "bound as set (spread) to CPU " + std::to_string(first) +
                                   ": none was seen at work;"),
            std::string::npos)
      << ran.out;
  const nlohmann::json notes = nlohmann::json::parse(read_file(json))["notes"];
  // The program is null because this note is about the whole run and not about one of the five.
  EXPECT_NE(std::find_if(notes.begin(), notes.end(),
                         [](const nlohmann::json& noted) {
                           return noted["kind"] == "one_core" &&
                                  noted["program"].is_null();
                         }),
            notes.end())
      << notes;

  // With the full mask back there must be no warning, but that can be expected only where the mask
  // holds two CPUs or more.
  if (CPU_COUNT(&saved) >= 2) {
    const child_result unlimited = compare({"--runs", "1"});
    EXPECT_EQ(unlimited.err.find("warning"), std::string::npos) << unlimited.err;
  }
}

TEST_F(CompareOverStandIns, DrawsAChartOrSaysHowToGetGnuplot) {
  const fs::path chart = dir_ / "chart.svg";
  child_result result = compare({"--runs", "1", "--plot", chart.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(read_file(chart).find("<svg"), std::string::npos);

  // The first chart must go, or the last check would find it and take it for one drawn without
  // gnuplot.
  fs::remove(chart);
  // A PATH that leads nowhere hides gnuplot. The runs must not depend on PATH: the report is still
  // printed in full and only the chart is lost, though the status is 1.
  result = compare({"--runs", "1", "--plot", chart.string()}, {"PATH=/nonexistent"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "tally_compare: cannot draw " + chart.string() +
                            ": gnuplot is not installed (on Debian: sudo apt-get "
                            "install gnuplot-nox)\n");
  EXPECT_NE(result.out.find("all five agree"), std::string::npos);
  EXPECT_FALSE(fs::exists(chart));
}

TEST_F(CompareOverStandIns, FailsWhenAnExportCannotBeWritten) {
  const child_result result =
      compare({"--runs", "1", "--export-csv", (dir_ / "missing" / "out.csv").string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.err.starts_with("tally_compare: cannot write ")) << result.err;
}

TEST(CompareCommandLine, RefusesABadOptionWithOneLineAndStatusTwo) {
  // Among these are numbers out of range or not numbers, words and file endings outside the
  // accepted set, a value given to an option that takes none, an unknown option and a stray
  // argument. A precision in exponent form is refused too, and a directory that does not exist
  // counts as a bad command line, not as a failed run.
  const tally::testing::refusal cases[] = {
      {{"--runs", "0"}},
      {{"--runs", "x"}},
      {{"--warmup", "-1"}},
      {{"--bind", "tight"}},
      {{"--timeout", "0"}},
      {{"--plot", "chart.pdf"}},
      {{"--plot-threads", "threads.pdf"}},
      {{"--what-if", "yes"}},
      {{"--frobnicate"}},
      {{"--precision", "0"}},
      {{"--precision", "1e-3"}},
      {{"--max-runs", "0"}},
      {{"--dir", "/nonexistent/dir"}},
      {{"extra"}},
  };
  tally::testing::expect_refusals(cases);
}

TEST(CompareCommandLine, HelpListsEveryOptionWithItsDefault) {
  const child_result result = run_child(tally::testing::tally_compare_path, {"--help"});
  EXPECT_EQ(result.exit_status, 0);
  // Options and defaults are looked for as separate strings, so this shows that each text is in
  // the help, not which default stands beside which option.
  for (const char* text : {"--dir DIR ",
                           "default its own directory",
                           "-r, --runs N ",
                           "default 10",
                           "-w, --warmup N ",
                           "--bind spread|close|none ",
                           "default spread",
                           "--timeout SECONDS ",
                           "default 120",
                           "--export-json FILE ",
                           "--export-csv FILE ",
                           "--export-markdown FILE ",
                           "--export-html FILE.html ",
                           "--plot FILE.svg|FILE.png ",
                           "--precision PCT ",
                           "-M, --max-runs N ",
                           "default 100",
                           "--baseline FILE.json ",
                           "--fail-if-slower PCT ",
                           "--plot-threads FILE.svg|FILE.png\n",
                           "--what-if "}) {
    EXPECT_TRUE(tally::testing::says(result.out, text)) << text;
  }
}

TEST(CompareTheRealPrograms, AgreeOnTheSievesCount) {
  // A directory of its own, so that trees tested at once do not meet.
  const tally::testing::scratch_directory scratch;
  const fs::path json = scratch.path() / "real.json";
  // No --dir is given, so tally_compare takes the programs from its own directory, the default
  // that --help states.
  const child_result result =
      run_child(tally::testing::tally_compare_path,
                {"--runs", "2", "--warmup", "0", "--export-json", json.string()},
                {"TMPDIR=" + scratch.path().string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The sieve counts the primes independently of the five programs, so the test fails even if they
  // all agree on a wrong number.
  const std::int32_t primes = tally::testing::sieve_prime_count(1000001, 4000000);
  EXPECT_NE(result.out.find("all five agree: " + std::to_string(primes) +
                            " primes in 1000001 - 4000000"),
            std::string::npos)
      << result.out;
  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  ASSERT_EQ(document["results"].size(), 5U);
  for (const nlohmann::json& entry : document["results"]) {
    EXPECT_EQ(entry["seconds"].size(), 2U);
    // Real seconds depend on the machine, so nothing closer than a positive median can be asked
    // for here.
    EXPECT_GT(entry["median"].get<double>(), 0.0);
  }
}

}  // namespace
