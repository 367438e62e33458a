// Tests --against: a second build of the five run in the same rounds, each program
// paired with its counterpart, over stand-ins of a build twice as slow, and over a
// real build of this source with tally_par_d's chunk changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/confidence.hpp"
#include "built_programs.hpp"
#include "slower_stand_ins.hpp"
#include "statistics/bootstrap.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/refusals.hpp"
#include "tests/support/stand_ins.hpp"
#include "text/formatted.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tally::testing::child_result;
using tally::testing::read_file;
using tally::testing::says;
using tally::testing::scratch_directory;

// A ratio and its interval as the terminal shows them.
std::string ratio_text(double ratio, const json& interval) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f [%.3f, %.3f]", ratio, interval[0].get<double>(),
                interval[1].get<double>());
  return text;
}

// `cell` right-aligned in `columns` of the terminal, where "±" takes one.
std::string right_aligned(const std::string& cell, std::size_t columns) {
  const std::size_t width =
      cell.find("±") == std::string::npos ? cell.size() : cell.size() - 1;
  return std::string(columns - width, ' ') + cell;
}

const char* const program_names[] = {"tally_serial", "tally_par_a", "tally_par_b",
                                     "tally_par_c", "tally_par_d"};

// Two directories of stand-ins, the first build's and the slower one's, each with the
// stand-in probe, and tally_compare run over any two of them.
class CompareAgainst : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(same_);
    fs::create_directory(slower_);
    tally::testing::link_stand_ins(same_);
    for (const auto& program : tally::testing::slower_stand_ins) {
      fs::create_symlink(program.path, slower_ / program.name);
    }
    fs::create_symlink(tally::testing::fake_probe_path, slower_ / "tally_probe");
  }

  // tally_compare over `dir` against `against`, its JSON export read back when written.
  child_result compare(const fs::path& dir, const fs::path& against,
                       std::vector<std::string> args, std::vector<std::string> env = {}) {
    const fs::path exported = scratch_.path() / "out.json";
    fs::remove(exported);
    args.insert(args.begin(), {"--dir", dir.string(), "--against", against.string(),
                               "--export-json", exported.string()});
    env.push_back("TMPDIR=" + scratch_.path().string());
    const child_result result =
        tally::testing::run_child(tally::testing::tally_compare_path, args, env);
    document_ = fs::exists(exported) ? json::parse(read_file(exported)) : json();
    return result;
  }

  // The line of the terminal's --against table for `program`.
  static std::string pair_line(const std::string& report, const std::string& program) {
    const std::size_t table = report.find("\n--against ");
    const std::size_t at = report.find("\n" + program + " ", table);
    if (table == std::string::npos || at == std::string::npos) {
      return "";
    }
    return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
  }

  // A build of the stand-ins in `name` whose `program` alone is the slower build's:
  // the change a gate is for.
  fs::path build_with_slower(const char* name, const std::string& program) const {
    const fs::path dir = scratch_.path() / name;
    fs::create_directory(dir);
    tally::testing::link_stand_ins(dir);
    fs::remove(dir / program);
    for (const auto& slower : tally::testing::slower_stand_ins) {
      if (slower.name == program) {
        fs::create_symlink(slower.path, dir / program);
      }
    }
    return dir;
  }

  scratch_directory scratch_;
  const fs::path same_ = scratch_.path() / "stock";
  const fs::path slower_ = scratch_.path() / "slower";
  json document_;
};

// A pair's ratio from the export as the gate's line gives it, a change in percent:
// "+100.0% [+100.0%, +100.0%]".
std::string change_text(const json& pair) {
  char text[96];
  std::snprintf(text, sizeof text, "%+.1f%% [%+.1f%%, %+.1f%%]",
                (pair["ratio"].get<double>() - 1.0) * 100.0,
                (pair["ci"][0].get<double>() - 1.0) * 100.0,
                (pair["ci"][1].get<double>() - 1.0) * 100.0);
  return text;
}

TEST_F(CompareAgainst, GivesEachProgramItsRatioIntervalAndVerdict) {
  const double factor = tally::testing::slower_build_factor;
  const fs::path twin = scratch_.path() / "twin";
  fs::create_directory(twin);
  tally::testing::link_stand_ins(twin);
  struct against_case {
    const char* what;
    fs::path dir;
    fs::path against;
    const char* runs;
    double ratio;
    const char* verdict;
    const char* shown;
  };
  const against_case cases[] = {
      {"a build twice as slow", same_, slower_, "5", factor, "slower", "slower"},
      {"a build twice as fast", slower_, same_, "5", 1.0 / factor, "faster", "faster"},
      {"the same build twice", same_, twin, "5", 1.0, "cannot_tell", "cannot tell"},
      // Every round says twice, but four rounds are too few to judge from: the ratio
      // alone, no interval and no verdict.
      {"too few rounds", same_, slower_, "4", factor, nullptr, nullptr},
  };
  for (const against_case& c : cases) {
    SCOPED_TRACE(c.what);
    const child_result result =
        compare(c.dir, c.against, {"--why", "--runs", c.runs, "--warmup", "0"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // The ratio is the median of the rounds' own quotients, and its header says so.
    EXPECT_TRUE(says(result.out,
                     "the ratio by round is the median of each round's --against seconds "
                     "over --dir's, not the medians' quotient"))
        << result.out;
    EXPECT_TRUE(says(result.out, c.verdict == nullptr
                                     ? "--against [s]        ratio by round   "
                                     : "--against [s]  ratio by round [95%]  verdict"))
        << result.out;
    const json& pairs = document_["pairs"];
    ASSERT_EQ(pairs.size(), 5U);
    for (std::size_t slot = 0; slot < 5; ++slot) {
      const json& entry = pairs[slot];
      SCOPED_TRACE(program_names[slot]);
      EXPECT_EQ(entry["program"], program_names[slot]);
      EXPECT_DOUBLE_EQ(entry["ratio"].get<double>(), c.ratio);
      EXPECT_EQ(entry["rounds"], std::stoi(c.runs));
      const std::string line = pair_line(result.out, program_names[slot]);
      if (c.verdict == nullptr) {
        EXPECT_TRUE(entry["ci"].is_null());
        EXPECT_TRUE(entry["verdict"].is_null());
        char ratio[16];
        std::snprintf(ratio, sizeof ratio, "%.3f  ", c.ratio);
        EXPECT_NE(line.find(ratio), std::string::npos) << line;
        for (const char* word : {"[", "faster", "slower", "cannot tell"}) {
          EXPECT_EQ(line.find(word), std::string::npos) << line;
        }
      } else {
        // Every run alike: the interval is the millisecond tick's alone, two readings'
        // half ticks over the 0.021 s of the faster side at most.
        EXPECT_LT(entry["ci"][0].get<double>(), c.ratio);
        EXPECT_GT(entry["ci"][1].get<double>(), c.ratio);
        EXPECT_LT(entry["ci"][1].get<double>() - entry["ci"][0].get<double>(),
                  c.ratio * 2.0 * 0.001 / 0.020);
        EXPECT_EQ(entry["verdict"], c.verdict);
        EXPECT_NE(line.find(ratio_text(c.ratio, entry["ci"])), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("  ") + c.shown + " "), std::string::npos)
            << line;
      }
      // Both builds' speed-ups, which one factor on every program leaves as they were.
      const double speedup = slot == 0 ? 1.0 : slot == 4 ? 2.1 : 2.0;
      EXPECT_DOUBLE_EQ(document_["results"][slot]["speedup"].get<double>(), speedup);
      EXPECT_DOUBLE_EQ(document_["against"]["results"][slot]["speedup"].get<double>(),
                       speedup);
      // Each speed-up with the reach of its interval, the tick's alone.
      const auto shown = [&](const json& shown_result) {
        const std::string figure = slot == 0 ? "1.00" : slot == 4 ? "2.10" : "2.00";
        if (slot == 0 || c.verdict == nullptr) {
          return figure;
        }
        const double low = shown_result["speedup_ci"][0].get<double>();
        const double high = shown_result["speedup_ci"][1].get<double>();
        const double reach = std::max(speedup - low, high - speedup);
        EXPECT_GT(reach, 0.0);
        char text[32];
        std::snprintf(text, sizeof text, " ± %.2f", reach);
        return figure + text;
      };
      EXPECT_TRUE(
          line.ends_with(right_aligned(shown(document_["results"][slot]), 14) + " " +
                         right_aligned(shown(document_["against"]["results"][slot]), 12)))
          << line;
    }
    // The other build in the first's layout, with its own directory.
    EXPECT_EQ(document_["against"]["settings"]["directory"], c.against.string());
    EXPECT_EQ(document_["settings"]["directory"], c.dir.string());
    EXPECT_EQ(document_["against"]["results"].size(), 5U);
    EXPECT_FALSE(document_["against"].contains("format_version"));
    EXPECT_NE(document_["against"]["costs"], nullptr);
    // The other build's notes on its programs, after this build's, naming its build.
    const std::size_t own_note = result.out.find("\nnote: tally_par_a ");
    const std::size_t other_note =
        result.out.find("\nnote: in " + c.against.string() + ": tally_par_a ");
    ASSERT_NE(own_note, std::string::npos) << result.out;
    ASSERT_NE(other_note, std::string::npos) << result.out;
    EXPECT_LT(own_note, other_note);
    EXPECT_LT(result.out.rfind("\nnote: tally_"), other_note);
    EXPECT_NE(result.out.find("all five of both builds agree: 204648 primes"),
              std::string::npos)
        << result.out;
    for (const auto& [option, dir] :
         {std::pair{"--dir    ", c.dir}, {"--against", c.against}}) {
      EXPECT_NE(result.out.find(std::string("\n  ") + option + " " + dir.string() +
                                ": built with "),
                std::string::npos)
          << result.out;
    }
  }
}

// Which ran when, from the stand-ins' own record: in every round the five of one
// build in their order, then the five of the other, the first build going first in
// even rounds; and each pair's ratio and interval are those of the two builds' seconds
// in the same rounds, warm-ups left out.
// --name names the --dir build and --against-name the other, each where its
// directory is named; the CSV and Markdown exports gain the other build's columns.
TEST_F(CompareAgainst, NamesEachBuildWhereItsDirectoryIsNamedAndExportsThePairs) {
  const fs::path csv = scratch_.path() / "out.csv";
  const fs::path markdown = scratch_.path() / "out.md";
  const child_result result = compare(
      same_, slower_,
      {"--runs", "5", "--warmup", "0", "--name", "stock", "--against-name", "slow build",
       "--export-csv", csv.string(), "--export-markdown", markdown.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string rows = read_file(csv);
  EXPECT_NE(rows.find(",predicted_speedup,against_median,against_speedup,ratio_by_round,"
                      "ratio_by_round_low,ratio_by_round_high,pair_verdict,"
                      "medians_quotient,rounds_differed,faster_than\n"),
            std::string::npos)
      << rows;
  const std::string table = read_file(markdown);
  const std::size_t pairs_table =
      table.find("\n\n| Program | --dir [s] | --against [s] | Ratio by round |");
  ASSERT_NE(pairs_table, std::string::npos) << table;
  for (const char* program : program_names) {
    SCOPED_TRACE(program);
    const std::size_t row = rows.find(std::string("\n") + program + ",");
    ASSERT_NE(row, std::string::npos) << rows;
    const std::string line = rows.substr(row + 1, rows.find('\n', row + 1) - row - 1);
    // Twice the seconds in every round, its interval the millisecond tick's width.
    const json& paired = document_["pairs"][static_cast<std::size_t>(
        std::find(std::begin(program_names), std::end(program_names),
                  std::string(program)) -
        std::begin(program_names))];
    const double low = paired["ci"][0].get<double>();
    const double high = paired["ci"][1].get<double>();
    EXPECT_LT(low, 2.0);
    EXPECT_GT(high, 2.0);
    EXPECT_NE(
        line.find(tally::text::formatted(",2.0000,%.4f,%.4f,slower,2.0000,,", low, high)),
        std::string::npos)
        << line;
    const std::size_t pair_row =
        table.find(std::string("| `") + program + "` |", pairs_table);
    ASSERT_NE(pair_row, std::string::npos) << table;
    EXPECT_NE(table.substr(pair_row, table.find('\n', pair_row) - pair_row)
                  .find(tally::text::formatted(" | 2.000 | [%.3f, %.3f] | slower | ", low,
                                               high)),
              std::string::npos)
        << table;
  }
  EXPECT_NE(result.out.find("\n  --dir     stock: " + same_.string() + " ("),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\n  --against slow build: " + slower_.string() + " ("),
            std::string::npos)
      << result.out;
  EXPECT_EQ(document_["settings"]["name"], "stock");
  EXPECT_EQ(document_["against"]["settings"]["name"], "slow build");
}

TEST_F(CompareAgainst, InterleavesTheBuildsAndPairsTheirRunsRoundByRound) {
  const fs::path runs_file = scratch_.path() / "runs";
  const int warmups = 1;
  const int rounds = 6;
  const child_result result =
      compare(same_, slower_, {"--runs", std::to_string(rounds), "--warmup", "1"},
              tally::testing::scattered_seconds(20, runs_file));
  ASSERT_EQ(result.exit_status, 0) << result.err;

  struct run_seen {
    std::string path;
    double seconds;
  };
  std::vector<run_seen> seen;
  std::istringstream lines(read_file(runs_file));
  for (run_seen run; lines >> run.path >> run.seconds;) {
    seen.push_back(run);
  }
  // Twice the runs of one build, and no more.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>((warmups + rounds) * 2 * 5));
  std::map<std::string, std::vector<double>> recorded;  // by path, warm-ups left out
  for (int round = 0; round < warmups + rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path first = round % 2 == 0 ? same_ : slower_;
    const fs::path second = round % 2 == 0 ? slower_ : same_;
    for (int at = 0; at < 10; ++at) {
      const run_seen& run = seen[static_cast<std::size_t>(round * 10 + at)];
      const fs::path expected = (at < 5 ? first : second) / program_names[at % 5];
      EXPECT_EQ(run.path, expected.string());
      if (round >= warmups) {
        recorded[run.path].push_back(run.seconds);
      }
    }
  }
  const json& pairs = document_["pairs"];
  ASSERT_EQ(pairs.size(), 5U);
  for (std::size_t slot = 0; slot < 5; ++slot) {
    SCOPED_TRACE(program_names[slot]);
    const std::vector<double>& here = recorded[(same_ / program_names[slot]).string()];
    const std::vector<double>& there = recorded[(slower_ / program_names[slot]).string()];
    EXPECT_EQ(document_["results"][slot]["seconds"].get<std::vector<double>>(), here);
    EXPECT_EQ(document_["against"]["results"][slot]["seconds"].get<std::vector<double>>(),
              there);
    const tally::statistics::estimate expected =
        tally::statistics::paired_ratio(there, here, tally::analysis::in_ticks());
    EXPECT_DOUBLE_EQ(pairs[slot]["ratio"].get<double>(), expected.value);
    EXPECT_DOUBLE_EQ(pairs[slot]["ci"][0].get<double>(), expected.range.low);
    EXPECT_DOUBLE_EQ(pairs[slot]["ci"][1].get<double>(), expected.range.high);
    // A fifth either way on each side cannot hide twice the seconds.
    EXPECT_EQ(pairs[slot]["verdict"], "slower");
  }
}

// Each build's probe times its own state of the machine: the pairs take the rounds in
// which both builds ran in a like state, and a line says so; tally_par_c a quarter
// slower in its far rounds, so that pairs over unlike rounds would part from the
// build's factor.
TEST_F(CompareAgainst, PairsTheRoundsInWhichBothBuildsRanInALikeState) {
  // Per round, this build's state then the other's: rounds 0 to 2 near and far, 3 to
  // 5 near in both, 6 to 9 far in both.
  const child_result result = compare(
      same_, slower_, {"--runs", "10", "--warmup", "0"},
      {"FAKE_TALLY_STATES=nfnfnfnnnnnnffffffff", "FAKE_TALLY_FAR_SCALE=tally_par_c:1.25",
       "FAKE_TALLY_STATES_FILE=" + (scratch_.path() / "rounds_timed").string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(tally::testing::says(
      result.out,
      "\nratios by round over the 7 of 10 rounds both builds ran in a like state of the "
      "machine, by the cache line's transfer; the others left out\n"))
      << result.out;
  const json& pairs = document_["pairs"];
  ASSERT_EQ(pairs.size(), 5U);
  for (std::size_t slot = 0; slot < 5; ++slot) {
    SCOPED_TRACE(program_names[slot]);
    EXPECT_EQ(pairs[slot]["rounds"], 7);
    EXPECT_EQ(pairs[slot]["same_state"], true);
    // The ratio and its interval of rounds 3 to 9 alone.
    const auto like = [](const json& seconds) {
      const std::vector<double> all = seconds.get<std::vector<double>>();
      return std::vector<double>(all.begin() + 3, all.end());
    };
    const tally::statistics::estimate expected = tally::statistics::paired_ratio(
        like(document_["against"]["results"][slot]["seconds"]),
        like(document_["results"][slot]["seconds"]), tally::analysis::in_ticks());
    EXPECT_DOUBLE_EQ(pairs[slot]["ratio"].get<double>(), expected.value);
    EXPECT_DOUBLE_EQ(pairs[slot]["ci"][0].get<double>(), expected.range.low);
    EXPECT_DOUBLE_EQ(pairs[slot]["ci"][1].get<double>(), expected.range.high);
  }
  // tally_par_c's unlike rounds, near here and far there, are a quarter apart.
  const std::vector<double> here = document_["results"][3]["seconds"];
  const std::vector<double> there = document_["against"]["results"][3]["seconds"];
  EXPECT_GT(there[0] / here[0], 1.2 * there[4] / here[4]);
}

// A precision is every speed-up's of both builds, which run as many rounds.
TEST_F(CompareAgainst, RunsBothBuildsUntilBothReachThePrecision) {
  struct precision_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::size_t runs;
    bool reached;
  };
  const precision_case cases[] = {
      // The stand-ins' 0.021 s, read in milliseconds, pin a speed-up to 5% in five.
      {"steady seconds", {"--precision", "5", "--runs", "2"}, {}, 5, true},
      // Seconds scattered a fifth either way: six rounds cannot pin a speed-up to 0.1%.
      {"scattered seconds",
       {"--precision", "0.1", "--runs", "5", "--max-runs", "6"},
       tally::testing::scattered_seconds(20, scratch_.path() / "runs"),
       6,
       false},
  };
  for (const precision_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--warmup", "0"});
    const child_result result = compare(same_, slower_, args, c.env);
    ASSERT_EQ(result.exit_status, c.reached ? 0 : 4) << result.err;
    EXPECT_EQ(result.err.starts_with("tally_compare: --precision 0.1% not reached in 6 "
                                     "runs: widest ±"),
              !c.reached)
        << result.err;
    EXPECT_EQ(document_["precision"]["reached"], c.reached);
    for (std::size_t slot = 0; slot < 5; ++slot) {
      EXPECT_EQ(document_["results"][slot]["seconds"].size(), c.runs);
      EXPECT_EQ(document_["against"]["results"][slot]["seconds"].size(), c.runs);
      EXPECT_EQ(document_["pairs"][slot]["rounds"], c.runs);
    }
  }
}

// A second build whose probe is missing: its own "why" is not shown, one line says so
// and the exit status is 1, while the first build is explained by its own probe.
TEST_F(CompareAgainst, EachBuildIsExplainedByItsOwnProbe) {
  fs::remove(slower_ / "tally_probe");
  const child_result result =
      compare(same_, slower_, {"--why", "--runs", "1", "--warmup", "0"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "tally_compare: " + slower_.string() +
                            "/tally_probe: not found in " + slower_.string() + "\n");
  EXPECT_NE(result.out.find("\n--dir " + same_.string() +
                            ", by its own tally_probe:\n\nwhy, from tally_probe"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("\n--against " + slower_.string() + ", by its own"),
            std::string::npos)
      << result.out;
  EXPECT_NE(document_["results"][1]["predicted_speedup"], nullptr);
  EXPECT_EQ(document_["against"]["results"][1]["predicted_speedup"], nullptr);
  EXPECT_EQ(document_["against"]["costs"], nullptr);
}

// Every line of the report, with all it can hold (another build, a baseline, the
// what-if), fits a hundred columns: the tables are laid out for them and the rest
// is folded to them.
TEST_F(CompareAgainst, FitsEveryLineOfTheReportInAHundredColumns) {
  ASSERT_EQ(
      compare(same_, slower_, {"--why", "--runs", "5", "--warmup", "0"}).exit_status, 0);
  const fs::path baseline = scratch_.path() / "baseline.json";
  fs::copy_file(scratch_.path() / "out.json", baseline);
  // The default report and the full one alike.
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "--why" : "default");
    std::vector<std::string> args = {"--runs",    "5",          "--warmup",       "0",
                                     "--what-if", "--baseline", baseline.string()};
    if (full) {
      args.push_back("--why");
    }
    const child_result result = compare(same_, slower_, args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // The default report's why lines give way where the stand-ins' suspect figures
    // need the room; its more line is always there.
    for (const char* section :
         {"\n--against", "against the earlier run", full ? "why, from" : "\nmore: --why",
          "what if, measured by tally_probe --sweep"}) {
      EXPECT_NE(result.out.find(section), std::string::npos) << section << "\n"
                                                             << result.out;
    }
    std::size_t from = 0;
    while (from < result.out.size()) {
      const std::size_t end = std::min(result.out.find('\n', from), result.out.size());
      const std::string line = result.out.substr(from, end - from);
      // Columns are characters: a continuation byte starts none.
      const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      });
      EXPECT_LE(columns, 100) << line;
      from = end + 1;
    }
  }
}

// The gate judges every program of the --against build, tally_serial among them, by
// its pair with --dir's in the same rounds: exit status 3 and one line naming each it
// fails, or one line naming the nearest when it passes.
TEST_F(CompareAgainst, GatesEachProgramOfTheAgainstBuildOnItsPair) {
  struct gate_case {
    const char* slowed;  // the one program of --against twice as slow
    const char* percent;
    int status;
  };
  const gate_case cases[] = {
      {"tally_par_d", "3", 3},
      {"tally_serial", "3", 3},
      {"tally_par_d", "150", 0},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(std::string(c.slowed) + " at " + c.percent + "%");
    const fs::path changed =
        build_with_slower((std::string(c.slowed) + "_" + c.percent).c_str(), c.slowed);
    const child_result result = compare(
        same_, changed, {"--runs", "5", "--warmup", "0", "--fail-if-slower", c.percent});
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    const json& pairs = document_["pairs"];
    ASSERT_EQ(pairs.size(), 5U);
    const auto slowed = std::find_if(pairs.begin(), pairs.end(), [&](const json& pair) {
      return pair["program"] == c.slowed;
    });
    ASSERT_NE(slowed, pairs.end());
    const std::string figures = std::string(c.slowed) + " " + change_text(*slowed);
    const std::string gate = std::string("--fail-if-slower ") + c.percent + "% ";
    EXPECT_EQ(result.err,
              c.status == 3
                  ? "tally_compare: " + gate +
                        "failed in the same rounds: slower in --against than in --dir, "
                        "its 95% interval wholly above +" +
                        c.percent + "%: " + figures + "\n"
                  : "tally_compare: " + gate +
                        "passed in the same rounds: no program slower in --against than "
                        "in --dir with its 95% interval wholly above +" +
                        c.percent + "%; nearest: " + figures + "\n");
    const json slower = c.status == 3 ? json::array({c.slowed}) : json::array();
    EXPECT_EQ(document_["gate"], json({{"threshold", std::stod(c.percent)},
                                       {"outcome", c.status == 3 ? "failed" : "passed"},
                                       {"slower", slower},
                                       {"paired", true},
                                       {"confirmed", nullptr}}));
  }
}

// With --confirm, a gate that fails runs the same rounds of both builds again, by the
// same runner, and fails only what both runs find slower; one that passes needs no
// second look. Each run of a program is a line in the runs' file.
TEST_F(CompareAgainst, ConfirmsAFailedGateByRunningTheRoundsAgain) {
  const fs::path changed = build_with_slower("par_d_slower", "tally_par_d");
  const fs::path runs_file = scratch_.path() / "runs";
  const std::size_t runs_once = 5 * 2 * 5;  // rounds, builds, programs
  enum class second_look { none, alike, cleared };
  struct confirm_case {
    const char* what;
    const char* percent;
    std::vector<std::string> env;
    int status;
    std::size_t runs;
    second_look second;
    json confirmed;
  };
  const confirm_case cases[] = {
      {"slower both times", "3", {}, 3, 2 * runs_once, second_look::alike, true},
      // As fast as the base once the first rounds are done.
      {"slower the first time only",
       "3",
       {"FAKE_TALLY_BUILD_SCALE_RUNS=" + std::to_string(runs_once)},
       0,
       2 * runs_once,
       second_look::cleared,
       false},
      {"passed at once", "150", {}, 0, runs_once, second_look::none, nullptr},
  };
  for (const confirm_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(runs_file);
    std::vector<std::string> env = c.env;
    env.push_back("FAKE_TALLY_RUNS=" + runs_file.string());
    const child_result result = compare(
        same_, changed,
        {"--runs", "5", "--warmup", "0", "--fail-if-slower", c.percent, "--confirm"},
        env);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    const std::string runs = read_file(runs_file);
    EXPECT_EQ(static_cast<std::size_t>(std::count(runs.begin(), runs.end(), '\n')),
              c.runs);
    ASSERT_EQ(document_["pairs"].size(), 5U);
    const std::string change = change_text(document_["pairs"][4]);
    const std::string first = "tally_par_d " + change;
    const std::string gate = std::string("tally_compare: --fail-if-slower ") + c.percent;
    const std::string beyond =
        std::string(
            "slower in --against than in --dir, its 95% interval wholly above +") +
        c.percent + "%";
    switch (c.second) {
      case second_look::none:
        EXPECT_EQ(result.err, gate +
                                  "% passed in the same rounds: no program slower in "
                                  "--against than in --dir with its 95% interval wholly "
                                  "above +" +
                                  c.percent + "%; nearest: " + first + "\n");
        break;
      // The stand-ins' seconds and the seeded intervals are the same both times.
      case second_look::alike:
        EXPECT_EQ(result.err,
                  gate + "% failed in the same rounds: " + beyond +
                      " when first run and again when run a second time, so confirmed: " +
                      first + " then " + change + "\n");
        break;
      // Its seconds the base's in every round: no change, whatever its interval.
      case second_look::cleared:
        EXPECT_TRUE(result.err.starts_with(
            gate + "% passed in the same rounds: " + beyond +
            " when first run, not when run again, so not confirmed: " + first +
            " then +0.0% ["))
            << result.err;
        EXPECT_TRUE(result.err.ends_with("]\n")) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        break;
    }
    EXPECT_EQ(document_["gate"]["confirmed"], c.confirmed);
    EXPECT_EQ(document_["gate"]["outcome"], c.status == 3 ? "failed" : "passed");
  }
}

// A gate that could not judge, or could judge either of two things, is refused before
// anything runs.
TEST_F(CompareAgainst, RefusesAGateThatCouldNotJudgeTheBuild) {
  using tally::testing::usage_line;
  const tally::testing::refusal cases[] = {
      // Too few rounds.
      {{"--runs", "4", "--fail-if-slower", "3"},
       usage_line(
           "--fail-if-slower judges from 5 runs at the least; --runs 4 gives fewer")},
      // A baseline beside it.
      {{"--baseline", "earlier.json", "--fail-if-slower", "3"},
       usage_line("--fail-if-slower judges --against's build in the same rounds or "
                  "--baseline's earlier run, not both: give one of them")},
  };
  // A run that started would fail: the refusal must come first.
  tally::testing::expect_refusals(cases, [&](const std::vector<std::string>& args) {
    return compare(same_, slower_, args, {"FAKE_TALLY_FAULT=*:exit"});
  });
}

// What cannot run, in either build, is refused before or when it would run, the
// message naming the build's directory.
TEST_F(CompareAgainst, RefusesWhatCannotRunNamingItsBuild) {
  fs::remove(slower_ / "tally_par_c");
  const child_result missing = compare(same_, slower_, {"--runs", "1"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err, "tally_compare: tally_par_c: cannot run " +
                             (slower_ / "tally_par_c").string() +
                             ": No such file or directory\n");
  EXPECT_EQ(missing.out, "");

  // A program that runs but fails, in the second build only.
  fs::create_symlink("/bin/false", slower_ / "tally_par_c");
  const child_result failing = compare(same_, slower_, {"--runs", "1"});
  EXPECT_EQ(failing.exit_status, 1);
  EXPECT_EQ(failing.err, "tally_compare: " + (slower_ / "tally_par_c").string() +
                             ", warm-up 1 of 1: exited with status 1\n");

  const child_result not_a_directory =
      compare(same_, slower_ / "tally_serial", {"--runs", "1"});
  EXPECT_EQ(not_a_directory.exit_status, 2);
  EXPECT_NE(not_a_directory.err.find("--against: " + (slower_ / "tally_serial").string() +
                                     ": not a directory"),
            std::string::npos)
      << not_a_directory.err;
}

// The columns `line` takes, each UTF-8 character one.
std::size_t columns_of(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// The stock build against one with tally_par_d's chunk at 1000: each build's header,
// steps, bounds, costs and "why" are its own, from its own files and its own probe.
// Each is named by a path longer than a line, as a deep build folder's is, so that
// the report is read as said, however folded, and its folds are checked.
TEST(AgainstChangedBuild, EachBuildIsSaidAndExplainedAsItsOwn) {
  const scratch_directory scratch;
  const fs::path deep = scratch.path() / std::string(90, 'd');
  fs::create_directory(deep);
  const fs::path stock = deep / "stock";
  const fs::path changed = deep / "changed";
  fs::create_directory_symlink(
      fs::path(tally::testing::built_programs[0].path).parent_path(), stock);
  fs::create_directory_symlink(TALLY_CHANGED_BUILD_DIR, changed);
  const fs::path exported = scratch.path() / "out.json";
  const child_result run = tally::testing::run_child(
      tally::testing::tally_compare_path,
      {"--dir", stock.string(), "--against", changed.string(), "--why", "--runs", "1",
       "--warmup", "0", "--export-json", exported.string()},
      {"TMPDIR=" + scratch.path().string()});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json document = json::parse(read_file(exported));
  const std::string& report = run.out;
  const json& here = document["results"][4];
  const json& there = document["against"]["results"][4];
  EXPECT_EQ(here["schedule"], "dynamic,100");
  EXPECT_EQ(there["schedule"], "dynamic,1000");
  EXPECT_LT(there["bound"].get<double>(), here["bound"].get<double>());
  EXPECT_EQ(here["prediction"]["handouts"], 15000);
  EXPECT_EQ(there["prediction"]["handouts"], 1500);
  EXPECT_TRUE(document["costs"]["handout_seconds"].contains("100"));
  EXPECT_FALSE(document["costs"]["handout_seconds"].contains("1000"));
  EXPECT_TRUE(document["against"]["costs"]["handout_seconds"].contains("1000"));
  EXPECT_FALSE(document["against"]["costs"]["handout_seconds"].contains("100"));
  // One round is too few to judge a pair from.
  for (const json& pair : document["pairs"]) {
    EXPECT_TRUE(pair["verdict"].is_null());
    EXPECT_TRUE(pair["ci"].is_null());
  }

  const std::string header_here = "\n  --dir     " + stock.string() + ": built with ";
  const std::string header_there = "\n  --against " + changed.string() + ": built with ";
  for (const auto& [header, step] :
       {std::pair{header_here, "dynamic,100 with atomic updates (tally_par_d)\n"},
        {header_there, "dynamic,1000 with atomic updates (tally_par_d)\n"}}) {
    // The build's line, however it was folded, ends with its last step.
    const std::string said = tally::testing::as_said(report);
    const std::size_t at = said.find(tally::testing::as_said(header));
    ASSERT_NE(at, std::string::npos) << report;
    const std::size_t end = said.find(" (tally_par_d) ", at);
    ASSERT_NE(end, std::string::npos) << report;
    EXPECT_TRUE(said.substr(0, end + 15).ends_with(tally::testing::as_said(step)))
        << said;
  }
  const std::string said = tally::testing::as_said(report);
  const std::size_t why_here = said.find(tally::testing::as_said(
      "\n--dir " + stock.string() + ", by its own tally_probe:\n"));
  const std::size_t why_there = said.find(tally::testing::as_said(
      "\n--against " + changed.string() + ", by its own tally_probe:\n"));
  ASSERT_NE(why_here, std::string::npos) << report;
  ASSERT_NE(why_there, std::string::npos) << report;
  ASSERT_LT(why_here, why_there);
  const std::string first = said.substr(why_here, why_there - why_here);
  const std::string second = said.substr(why_there);
  EXPECT_NE(first.find("hand-out of dynamic,100 "), std::string::npos) << first;
  EXPECT_EQ(first.find("dynamic,1000"), std::string::npos) << first;
  EXPECT_NE(second.find("hand-out of dynamic,1000 "), std::string::npos) << second;
  EXPECT_EQ(second.find("dynamic,100 "), std::string::npos) << second;
  // Every line fits the report's 100 columns, but for a word wider than them, a path,
  // which stays whole on a line of its own; the titles are folded so.
  std::istringstream lines(report);
  bool folded = false;
  for (std::string line; std::getline(lines, line);) {
    const std::string word =
        line.substr(std::min(line.find_first_not_of(' '), line.size()));
    EXPECT_TRUE(columns_of(line) <= 100 || word.find(' ') == std::string::npos) << line;
    folded = folded || word == changed.string() + ",";
  }
  EXPECT_TRUE(folded) << report;
}

}  // namespace
