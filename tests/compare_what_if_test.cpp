// Tests --what-if as a user meets it over the stand-in probe: the sweep's steps
// measured beside the model, the best on each team with its verdict, the exports and
// the chart; a sweep that fails or prints what it should not refused in one line
// naming tally_probe, the rest of the report printed; no sweep unless asked.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/sweep_steps.hpp"
#include "tests/support/refusals.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::read_file;
using tally::testing::says;

using CompareWhatIf = tally::testing::CompareOverStandIns;

// A CSV export's rows as a reader takes them: cells split at commas outside quotes,
// a quoted cell's doubled quote one.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"' && quoted && at + 1 < text.size() && text[at + 1] == '"') {
      rows.back().back() += '"';
      ++at;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      rows.back().emplace_back();
    } else if (c == '\n' && !quoted) {
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  rows.pop_back();  // after the last line's end
  return rows;
}

// The row of `rows` whose cells under the header's `columns` hold `values`; empty
// when none does.
std::vector<std::string> row_with(const std::vector<std::vector<std::string>>& rows,
                                  const std::vector<std::string>& columns,
                                  const std::vector<std::string>& values) {
  for (const std::vector<std::string>& row : rows) {
    bool all = row.size() == rows.front().size();
    for (std::size_t at = 0; all && at < columns.size(); ++at) {
      const auto column =
          std::find(rows.front().begin(), rows.front().end(), columns[at]);
      all = column != rows.front().end() &&
            row[static_cast<std::size_t>(column - rows.front().begin())] == values[at];
    }
    if (all) {
      return row;
    }
  }
  return {};
}

std::size_t cell(tally::core::schedule_kind schedule, std::int32_t chunk,
                 tally::core::raise_kind raise, std::int32_t threads) {
  return tally::core::sweep_index({schedule, chunk, raise, threads});
}

// The stand-in sweeps a machine of two usable CPUs at designed speed-ups: on two
// threads dynamic,100 with atomic updates at 1.95, the other dynamic steps at 1.92 and
// the static split at 1.6, well short of the model's 1.77 for its halves.
TEST_F(CompareWhatIf, ShowsTheSweepBesideTheModelAndExportsIt) {
  const fs::path json = dir_ / "out.json";
  const fs::path csv = dir_ / "out.csv";
  const fs::path markdown = dir_ / "out.md";
  const child_result result =
      compare({"--runs", "1", "--what-if", "--export-json", json.string(), "--export-csv",
               csv.string(), "--export-markdown", markdown.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The probe's progress lines are the progress line's, shown only on a terminal.
  EXPECT_EQ(result.err, "");
  for (const char* shown : {
           "what if, measured by tally_probe --sweep (every step in one process, 5 "
           "repetitions interleaved, 2 usable CPUs): the speed-up over the one-thread "
           "static split with atomic updates (0.404 s)",
           "2       dynamic,100     1.92 [1.92, 1.92]",
           "1.95 [1.95, 1.95]",
           "4       static              (model alone)",
           "best on 1 thread: static with atomic updates, 1.00; against static with "
           "critical sections: 1.020 [1.020, 1.020], faster\n",
           "best on 2 threads: dynamic,100 with atomic updates, 1.95; against dynamic,1 "
           "with "
           "critical sections: 1.016 [1.016, 1.016], faster\n",
           "best on 8 threads, by the model alone (more threads than the 2 usable "
           "CPUs): ",
           "  2 threads: critical section 30 ns, atomic update 10 ns; hand-out of 1 20 "
           "ns, "
           "10 30 ns, 100 50 ns, 1000 100 ns; region 1 µs\n",
           "model: the model holds within 5% in 18 of 20 measured steps (every one on 1 "
           "thread); it breaks by contention on the shared line, growing with the team: "
           "static with critical sections on 2 threads +",
       }) {
    EXPECT_TRUE(says(result.out, shown)) << shown << "\n" << result.out;
  }
  // The measured steps hold the model's: its table alone is not shown again.
  EXPECT_EQ(result.out.find("what if: predicted speed-ups of a model"),
            std::string::npos);

  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  const nlohmann::json& swept = document["what_if_measured"];
  EXPECT_EQ(swept["failure"], nullptr);
  EXPECT_EQ(swept["repetitions"], 5);
  EXPECT_EQ(swept["usable_cpus"], 2);
  ASSERT_EQ(swept["cells"].size(), tally::core::sweep_step_count);
  for (std::size_t at = 0; at < tally::core::sweep_step_count; ++at) {
    const nlohmann::json& entry = swept["cells"][at];
    SCOPED_TRACE(entry.dump());
    const bool fits = tally::core::sweep_steps[at].threads <= 2;
    EXPECT_EQ(entry["measured"], fits);
    EXPECT_EQ(entry["threads"], tally::core::sweep_steps[at].threads);
    EXPECT_EQ(entry["seconds"].size(), fits ? 5U : 0U);
    EXPECT_EQ(entry["threads_view"].is_null(), !fits);
    EXPECT_EQ(entry["speedup"].is_null(), !fits);
    if (fits) {
      // The error is the model's distance from the measurement, in percent of it.
      const double measured = entry["speedup"].get<double>();
      EXPECT_NEAR(
          entry["error_percent"].get<double>(),
          (entry["predicted_speedup"].get<double>() - measured) / measured * 100.0, 1e-9);
      EXPECT_EQ(entry["threads_view"]["work"].size(),
                static_cast<std::size_t>(tally::core::sweep_steps[at].threads));
    }
  }
  const nlohmann::json& best = swept["cells"][cell(
      tally::core::schedule_kind::dynamic, 100, tally::core::raise_kind::atomic, 2)];
  EXPECT_NEAR(best["speedup"].get<double>(), 1.95, 1e-9);
  EXPECT_NEAR(best["speedup_ci"][0].get<double>(), 1.95, 1e-9);
  EXPECT_EQ(best["miss"], nullptr);
  const nlohmann::json& split =
      swept["cells"][cell(tally::core::schedule_kind::static_blocks, 0,
                          tally::core::raise_kind::critical, 2)];
  EXPECT_EQ(split["miss"], "contention");
  EXPECT_GT(split["error_percent"].get<double>(), 5.0);
  const nlohmann::json& two = swept["best"][1];
  EXPECT_EQ(two["threads"], 2);
  EXPECT_EQ(two["measured"], true);
  EXPECT_EQ(two["best"], "dynamic,100 with atomic updates");
  EXPECT_EQ(two["runner_up"], "dynamic,1 with critical sections");
  // 1.95 over 1.92, in every repetition.
  EXPECT_NEAR(two["ratio"].get<double>(), 1.015625, 1e-9);
  EXPECT_NEAR(two["ci"][0].get<double>(), 1.015625, 1e-9);
  EXPECT_NEAR(two["ci"][1].get<double>(), 1.015625, 1e-9);
  EXPECT_EQ(two["decided"], true);
  EXPECT_EQ(swept["best"][3]["measured"], false);
  EXPECT_EQ(swept["best"][3]["ratio"], nullptr);
  EXPECT_EQ(swept["costs"].size(), 2U);
  const nlohmann::json& chunks_of_1000 = swept["costs"][1]["handout_seconds"]["1000"];
  EXPECT_DOUBLE_EQ(chunks_of_1000["median"].get<double>(), 1e-7);
  EXPECT_EQ(chunks_of_1000["resolved"], true);
  // The model's own cases, as without the sweep.
  EXPECT_EQ(document["what_if"].size(), 15U);

  // One table a CSV reader takes whole: every row as wide as the header, the first
  // cell saying which table it is from, the five programs' then the sweep's 40 steps.
  const std::string csv_text = read_file(csv);
  const std::vector<std::vector<std::string>> rows = csv_rows(csv_text);
  ASSERT_EQ(rows.size(), 1U + 5U + tally::core::sweep_step_count) << csv_text;
  EXPECT_EQ(rows[0][0], "table");
  for (std::size_t at = 1; at < rows.size(); ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(rows[at].size(), rows[0].size());
    EXPECT_EQ(rows[at][0], at <= 5 ? "summary" : "what_if");
  }
  const std::vector<std::string> step = {"table", "threads", "schedule", "raise"};
  EXPECT_FALSE(row_with(rows, step, {"summary", "", "", ""}).empty()) << csv_text;
  EXPECT_FALSE(row_with(rows,
                        {"threads", "schedule", "raise", "measured", "speedup",
                         "speedup_low", "speedup_high", "program"},
                        {"2", "dynamic,100", "atomic update", "true", "1.9500", "1.9500",
                         "1.9500", ""})
                   .empty())
      << csv_text;
  EXPECT_FALSE(row_with(rows, {"threads", "schedule", "raise", "measured", "speedup"},
                        {"8", "static", "critical section", "false", ""})
                   .empty())
      << csv_text;
  const std::string markdown_text = read_file(markdown);
  EXPECT_NE(markdown_text.find("| Threads | Schedule | Raise | Speed-up | 95% interval | "
                               "Model | Error |"),
            std::string::npos);
  EXPECT_NE(
      markdown_text.find("| 2 | dynamic,100 | atomic update | 1.95 | [1.95, 1.95] |"),
      std::string::npos)
      << markdown_text;
  EXPECT_NE(markdown_text.find("| 4 | static | atomic update | (model alone) | – |"),
            std::string::npos)
      << markdown_text;
}

// Fewer than five repetitions give no interval and decide nothing, in the report and
// the exports alike; five give both.
TEST_F(CompareWhatIf, TakesTheRepetitionsAskedForAndJudgesFromFiveOrMore) {
  struct repetitions_case {
    const char* repeats;
    std::size_t seconds;
    bool judged;
    const char* row;        // two threads, dynamic,100
    const char* best_line;  // two threads
  };
  const repetitions_case cases[] = {
      {"1", 1, false, "\n2       dynamic,100                  1.92   1.97   +2.5%",
       "best on 2 threads: dynamic,100 with atomic updates, 1.95; against dynamic,1 with "
       "critical sections: 1.016\n"},
      {"4", 4, false, "\n2       dynamic,100                  1.92   1.97   +2.5%",
       "best on 2 threads: dynamic,100 with atomic updates, 1.95; against dynamic,1 with "
       "critical sections: 1.016\n"},
      {"5", 5, true, "\n2       dynamic,100     1.92 [1.92, 1.92]   1.97   +2.5%",
       "best on 2 threads: dynamic,100 with atomic updates, 1.95; against dynamic,1 with "
       "critical sections: 1.016 [1.016, 1.016], faster\n"},
  };
  for (const repetitions_case& c : cases) {
    SCOPED_TRACE(c.repeats);
    const fs::path json = dir_ / "out.json";
    const fs::path csv = dir_ / "out.csv";
    const child_result result =
        compare({"--runs", "1", "--what-if", "--what-if-repeats", c.repeats,
                 "--export-json", json.string(), "--export-csv", csv.string()});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(says(result.out, c.row)) << result.out;
    EXPECT_TRUE(says(result.out, c.best_line)) << result.out;
    EXPECT_EQ(says(result.out, "repetitions decide nothing"), !c.judged) << result.out;
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    const nlohmann::json& swept = document["what_if_measured"];
    EXPECT_EQ(swept["repetitions"], std::stoi(c.repeats));
    for (const nlohmann::json& entry : swept["cells"]) {
      SCOPED_TRACE(entry.dump());
      EXPECT_EQ(entry["seconds"].size(), entry["measured"] == true ? c.seconds : 0U);
      EXPECT_EQ(entry["speedup_ci"].is_null(), !c.judged || entry["measured"] != true);
    }
    for (const nlohmann::json& best : swept["best"]) {
      SCOPED_TRACE(best.dump());
      EXPECT_EQ(best["ci"].is_null(), !c.judged || best["measured"] != true);
      if (!c.judged) {
        EXPECT_NE(best["decided"], true);
      }
    }
    EXPECT_EQ(swept["best"][1]["decided"], c.judged);
    // From too few repetitions, the speed-up without its interval.
    const std::vector<std::string> row = row_with(
        csv_rows(read_file(csv)),
        {"threads", "schedule", "raise", "speedup", "speedup_low"},
        {"2", "dynamic,100", "atomic update", "1.9500", c.judged ? "1.9500" : ""});
    EXPECT_FALSE(row.empty()) << read_file(csv);
  }
}

// The CPUs this process may use, as tally_compare counts them for the sweep (no
// quota is set on the machines that run the tests).
int usable_here() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

TEST_F(CompareWhatIf, RefusesABadSweepInOneLineAfterTheReport) {
  struct sweep_case {
    const char* fault;
    std::vector<std::string> args;
    std::string message;
  };
  const sweep_case cases[] = {
      // Its progress lines are left out of what it said.
      {"tally_probe:sweep_exit",
       {},
       "tally_probe: with --sweep: exited with status 3; standard error: \"fake: failing "
       "on purpose\\n\""},
      {"tally_probe:sweep_malformed",
       {},
       "tally_probe printed what is not its report: with --sweep: sweep: has no "
       "\"range\""},
      // Timings no team of two could make of the range.
      {"tally_probe:sweep_too_fast",
       {},
       "tally_probe printed what is not its report: with --sweep: "
       "sweep.steps[10].seconds[0]: 1e-09 s, where static with critical sections on 2 "
       "threads cannot take less than "},
      // More CPUs than the header counts: the sweep may use no more.
      {"tally_probe:sweep_more_cpus",
       {},
       "tally_probe printed what is not its report: with --sweep: sweep.usable_cpus: is "
       "65536, not from 1 to " +
           std::to_string(usable_here())},
      // A sweep may take --timeout for each of its passes: the repetitions and two.
      {"tally_probe:sweep_hang",
       {"--timeout", "2", "--what-if-repeats", "1"},
       "tally_probe: with --sweep: did not finish within 6 s and was killed"},
  };
  for (const sweep_case& c : cases) {
    SCOPED_TRACE(c.fault);
    const fs::path json = dir_ / "out.json";
    std::vector<std::string> args = {"--runs", "1", "--what-if", "--export-json",
                                     json.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const child_result result =
        compare(args, {std::string("FAKE_TALLY_FAULT=") + c.fault});
    EXPECT_EQ(result.exit_status, 1);
    // A message that ends in a figure of this run's own is checked up to it.
    EXPECT_TRUE(result.err.starts_with("tally_compare: " + c.message)) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    // The rest of the report: the runs, the probe's explanations and the model alone.
    EXPECT_NE(result.out.find("all five agree"), std::string::npos) << result.out;
    // The default report whole, to its last line (its why lines may give way to the
    // stand-ins' suspect figures).
    EXPECT_NE(result.out.find("\nmore: --why"), std::string::npos);
    EXPECT_NE(
        result.out.find("what if: predicted speed-ups of a model, not measurements"),
        std::string::npos);
    EXPECT_EQ(result.out.find("what if, measured"), std::string::npos);
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    EXPECT_TRUE(document["what_if_measured"]["failure"].get<std::string>().starts_with(
        c.message));
    EXPECT_EQ(document["what_if_measured"]["cells"], nullptr);
    EXPECT_GT(document["results"][3]["predicted_speedup"].get<double>(), 1.0);
  }
}

TEST_F(CompareWhatIf, RunsNoSweepUnlessAsked) {
  // A sweep that would fail is never run without --what-if: nothing fails.
  const fs::path json = dir_ / "out.json";
  const child_result result = compare({"--runs", "1", "--export-json", json.string()},
                                      {"FAKE_TALLY_FAULT=tally_probe:sweep_exit"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.find("what if"), std::string::npos);
  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  EXPECT_EQ(document["what_if_measured"], nullptr);
}

// The sweep measures the machine: one is enough for both builds, and it is the --dir
// build's even where --against names the same directory.
TEST_F(CompareWhatIf, SweepsOnceBesideAnotherBuild) {
  const fs::path json = dir_ / "out.json";
  const child_result result = compare({"--against", dir_.string(), "--runs", "1",
                                       "--what-if", "--export-json", json.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  EXPECT_EQ(document["what_if_measured"]["repetitions"], 5);
  EXPECT_EQ(document["against"]["what_if_measured"]["cells"], nullptr);
}

TEST(CompareWhatIfCommandLine, RefusesWhatTheSweepAloneTakes) {
  const tally::testing::refusal cases[] = {
      {{"--what-if-repeats", "3"}},
      {{"--plot-what-if", "what_if.svg"}},
      {{"--what-if", "--what-if-repeats", "0"}},
      {{"--what-if", "--what-if-repeats", "1001"}},
      {{"--what-if", "--plot-what-if", "what_if.pdf"}},
  };
  tally::testing::expect_refusals(cases);
}

// The axis is fitted to what was measured on the two usable CPUs, with the five's
// own, not to the model's teams of 4 and 8, which would squeeze them to its foot.
TEST_F(CompareWhatIf, FitsTheChartsAxisToWhatWasMeasured) {
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  const fs::path script = dir_ / "chart.gp";
  {
    std::ofstream gnuplot(bin / "gnuplot");
    gnuplot << "#!/bin/sh\n/bin/cp chart.gp '" << script.string()
            << "' && echo '<svg/>' > chart.svg\n";
  }
  fs::permissions(bin / "gnuplot", fs::perms::owner_all);
  const child_result result = compare(
      {"--runs", "1", "--what-if", "--plot-what-if", (dir_ / "chart.svg").string()},
      {"PATH=" + bin.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string commands = read_file(script);
  const std::size_t at = commands.find("set yrange [0:");
  ASSERT_NE(at, std::string::npos) << commands;
  // The highest drawn: tally_par_d's 2.10, over the stand-in's measured 1.95.
  const double top = std::stod(commands.substr(at + 14));
  EXPECT_GE(top, 2.1) << commands;
  EXPECT_LT(top, 2.5) << commands;
  EXPECT_NE(commands.find("title '2 threads'"), std::string::npos) << commands;
  for (const char* left_off : {"4 threads", "8 threads"}) {
    EXPECT_EQ(commands.find(std::string("title '") + left_off), std::string::npos)
        << commands;
  }
}

TEST_F(CompareWhatIf, DrawsTheSweepOrSaysWhyNot) {
  const fs::path chart = dir_ / "what_if.svg";
  child_result result = compare({"--runs", "1", "--what-if", "--plot-what-if", chart});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string drawn = read_file(chart);
  for (const char* shown :
       {"<svg", "critical sections", "atomic updates", "2 threads",
        "teams of 4 and 8 threads, beyond the 2 usable CPUs and by the model alone, left "
        "off",
        "tally_par_d", "the model, dashed"}) {
    EXPECT_NE(drawn.find(shown), std::string::npos) << shown;
  }

  struct chart_case {
    const char* what;
    std::vector<std::string> env;
    std::string err;  // after the report, CHART standing for the chart's path
  };
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  const chart_case cases[] = {
      {"no gnuplot",
       {"PATH=" + bin.string()},
       "tally_compare: cannot draw CHART: gnuplot is not installed (on Debian: sudo "
       "apt-get install gnuplot-nox)\n"},
      {"no sweep to draw",
       {"FAKE_TALLY_FAULT=tally_probe:sweep_exit"},
       "tally_compare: tally_probe: with --sweep: exited with status 3; standard error: "
       "\"fake: failing on purpose\\n\"\ntally_compare: cannot draw CHART: tally_probe "
       "--sweep was not read, so there is no sweep to draw\n"},
  };
  for (const chart_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(chart);
    const fs::path csv = dir_ / "other.csv";
    fs::remove(csv);
    result = compare(
        {"--runs", "1", "--what-if", "--plot-what-if", chart, "--export-csv", csv},
        c.env);
    EXPECT_EQ(result.exit_status, 1);
    std::string err = c.err;
    err.replace(err.find("CHART"), 5, chart.string());
    EXPECT_EQ(result.err, err);
    EXPECT_FALSE(fs::exists(chart));
    // The rest is written.
    EXPECT_NE(result.out.find("all five agree"), std::string::npos);
    // With the sweep read, its rows in the same table.
    const std::string rows = read_file(csv);
    EXPECT_TRUE(rows.starts_with(c.env[0].starts_with("PATH=") ? "table,program,count,"
                                                               : "program,count,"))
        << rows;
  }
}

}  // namespace
