// Tests what tally_compare checks and says of the five programs and of what they print.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/elf_image.hpp"
#include "tests/support/recording_stand_ins.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::read_file;
using tally::testing::says;

using CompareRunChecks = tally::testing::CompareOverRecordingStandIns;
using tally::testing::CompareOverStandIns;

TEST_F(CompareRunChecks, RefusesValuesNoRunCanHavePrintedAndNamesTheRun) {
  struct impossible_case {
    const char* fault;
    std::string message;  // the start of the one line on standard error
  };
  const impossible_case cases[] = {
      {"tally_par_c:negative_count",
       "tally_par_c, warm-up 1 of 1: printed a negative count of primes, -204648\n"},
      {"tally_par_a:negative_seconds",
       "tally_par_a, warm-up 1 of 1: printed negative seconds, -1.000\n"},
      // The stand-in lives 0.021 s, and longer on a loaded machine or under a
      // sanitizer: the lifetime the message gives is left unchecked.
      {"tally_par_d:overstated_seconds",
       "tally_par_d, warm-up 1 of 1: printed 0.400 seconds, more than the "},
      {"tally_serial:huge_seconds",
       "tally_serial, warm-up 1 of 1: printed 100000000000000000000.000 seconds, more "
       "than the "},
      {"tally_par_b:backwards_range",
       "tally_par_b, warm-up 1 of 1: printed the range 5 - 3 where the programs count "
       "1000001 - 4000000\n"},
      // All five agreeing on a range or a count does not make it right.
      {"*:wrong_range",
       "tally_serial, warm-up 1 of 1: printed the range 1000003 - 4000000 where the "
       "programs count 1000001 - 4000000\n"},
      {"*:wrong_count",
       "every run found 204647 primes in 1000001 - 4000000, where tally_compare's own "
       "count finds 204648\n"},
      // One such run among good ones would make its round's ratio infinite.
      {"*:zero_seconds",
       "tally_serial, warm-up 1 of 1: printed 0.000 seconds, which no count of the "
       "range can take\n"},
      {"tally_par_b:zero_seconds",
       "tally_par_b, warm-up 1 of 1: printed 0.000 seconds, which no count of the "
       "range can take\n"},
  };
  for (const impossible_case& c : cases) {
    SCOPED_TRACE(c.fault);
    const fs::path json = dir_ / "results.json";
    const child_result result =
        compare_guarded({"--runs", "3", "--export-json", json.string()},
                        {std::string("FAKE_TALLY_FAULT=") + c.fault});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.err.starts_with("tally_compare: " + c.message)) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(json));
  }
}

// A run that succeeds but complains on standard error (libgomp of a value it ignores,
// as in --env OMP_WAIT_POLICY=bogus) is named in a note, not passed over in silence.
TEST_F(CompareRunChecks, NotesWhatARunSaidOnStandardError) {
  const child_result result = compare_guarded({"--why", "--runs", "2"},
                                              {"FAKE_TALLY_FAULT=tally_par_c:complain"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(says(result.out,
                   "\nnote: tally_par_c wrote to standard error while it ran: "
                   "\"fake: invalid value for FAKE_SETTING\\n\": a setting it "
                   "was given may have been ignored\n"))
      << result.out;
  EXPECT_EQ(result.out.find("note: tally_par_a wrote"), std::string::npos) << result.out;
}

TEST_F(CompareRunChecks, NamesAProgramThatCannotRunAndWhyBeforeRunningAny) {
  struct unrunnable_case {
    const char* program;
    void (*make)(const fs::path& path);
    const char* reason;
  };
  const unrunnable_case cases[] = {
      {"tally_par_d", [](const fs::path&) {}, "No such file or directory"},
      {"tally_par_b",
       [](const fs::path& path) {
         // Root may execute any file with an execute bit; this one has none.
         std::ofstream(path) << "not a program\n";
         fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
       },
       "it is not executable"},
      {"tally_par_c", [](const fs::path& path) { fs::create_directory(path); },
       "it is a directory"},
      {"tally_par_a", [](const fs::path& path) { fs::create_symlink(path, path); },
       "Too many levels of symbolic links"},
      {"tally_par_d", [](const fs::path& path) { mkfifo(path.c_str(), 0700); },
       "it is not a regular file"},
  };
  for (const unrunnable_case& c : cases) {
    SCOPED_TRACE(c.reason);
    const fs::path path = dir_ / c.program;
    fs::remove(path);
    c.make(path);
    // tally_serial would hang, and record itself, if anything ran.
    const child_result result =
        compare_guarded({}, {"FAKE_TALLY_FAULT=tally_serial:hang"});
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "tally_compare: " + std::string(c.program) + ": cannot run " +
                              path.string() + ": " + c.reason + "\n");
    EXPECT_EQ(recorded(), std::vector<pid_t>{});
    fs::remove(path);
    fs::create_symlink(tally::testing::fake_program_path, path);
  }
}

TEST_F(CompareRunChecks, SaysWhatEachProgramWasBuiltWithWhereTheyDiffer) {
  // The real tally_par_c among stand-ins that link no OpenMP run-time, and a
  // stand-in whose file says another compiler made it.
  fs::remove(dir_ / "tally_par_c");
  fs::create_symlink(tally::testing::built_programs[3].path, dir_ / "tally_par_c");
  std::string bytes = read_file(tally::testing::fake_program_path);
  const Elf64_Shdr& comment = tally::testing::section_named(bytes, ".comment");
  // A line of GCC's comes first, as from the C run-time's start files, which are
  // GCC's whatever compiled the program.
  const std::string first_line = "GCC: 1";
  const std::string other = "Other C++ 1.0";
  ASSERT_GT(comment.sh_size, first_line.size() + 1 + other.size());
  bytes.replace(comment.sh_offset, comment.sh_size, comment.sh_size, '\0');
  bytes.replace(comment.sh_offset, first_line.size(), first_line);
  bytes.replace(comment.sh_offset + first_line.size() + 1, other.size(), other);
  fs::remove(dir_ / "tally_par_b");
  std::ofstream(dir_ / "tally_par_b", std::ios::binary) << bytes;
  fs::permissions(dir_ / "tally_par_b", fs::perms::owner_all);
  const bool gnu = std::string(tally::testing::compiler_id) == "GNU";
  const std::string compiler =
      (gnu ? "GCC " : "clang ") + std::string(tally::testing::compiler_version);
  const fs::path json = dir_ / "results.json";
  const child_result result = compare_guarded(
      {"--why", "--runs", "1", "--warmup", "0", "--export-json", json.string()}, {});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const nlohmann::json results = nlohmann::json::parse(read_file(json))["results"];
  const std::string runtime = results[3]["openmp_runtime"].get<std::string>();
  EXPECT_TRUE(runtime.starts_with(gnu ? "libgomp.so." : "libomp.so.")) << runtime;
  EXPECT_TRUE(
      says(result.out, "; the five in " + dir_.string() + ", built with " + compiler +
                           " (tally_serial, tally_par_a, tally_par_c, tally_par_d) and "
                           "Other C++ 1.0 (tally_par_b), OpenMP run-time none "
                           "(tally_par_a, tally_par_b, tally_par_d) and " +
                           runtime + " (tally_par_c)\n"))
      << result.out;
  for (std::size_t slot = 0; slot < results.size(); ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(results[slot]["compiler"], slot == 2 ? other : compiler);
    EXPECT_EQ(results[slot]["openmp_runtime"].is_null(), slot != 3);
  }
}

// The notes of `document` about `program`, by kind.
std::vector<std::pair<std::string, std::string>> notes_about(
    const nlohmann::json& document, const std::string& program) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& noted : document["notes"]) {
    if (noted["program"] == program) {
      found.emplace_back(noted["kind"], noted["text"]);
    }
  }
  return found;
}

// A program's threads count only when each did a share of its work: a second thread
// that works a moment and idles leaves a team of one, said as such, and the machine
// is not blamed for a team that shared a core.
TEST_F(CompareOverStandIns, CountsOnlyTheThreadsThatDidAShareOfTheWork) {
  if (tally::testing::built_with_sanitizers) {
    GTEST_SKIP() << "a sanitizer's run-time works on threads of its own";
  }
  struct team_case {
    const char* fault;
    int threads_seen;
    bool fewer;  // said to have run on fewer threads than its step asks for
  };
  const team_case cases[] = {
      {"tally_par_c:second_thread_2", 1, true},
      {"tally_par_c:second_thread_20", 1, true},
      {"tally_par_c:second_thread_all", 2, false},
  };
  for (const team_case& c : cases) {
    SCOPED_TRACE(c.fault);
    const fs::path json = dir_ / "results.json";
    const child_result result =
        compare({"--runs", "1", "--warmup", "0", "--export-json", json.string()},
                {std::string("FAKE_TALLY_FAULT=") + c.fault});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    EXPECT_EQ(document["results"][3]["threads_seen"], c.threads_seen);
    const auto notes = notes_about(document, "tally_par_c");
    const std::pair<std::string, std::string> fewer = {
        "fewer_threads", "tally_par_c ran on one thread where its step asks for 2"};
    EXPECT_EQ(std::count(notes.begin(), notes.end(), fewer), c.fewer ? 1 : 0)
        << result.out;
    if (c.fewer) {
      EXPECT_TRUE(std::none_of(notes.begin(), notes.end(), [](const auto& noted) {
        return noted.first == "shared_core";
      })) << result.out;
    }
  }
}

// The cells of the CSV row of `program` under the header `rows` starts with, by the
// header's names.
std::map<std::string, std::string> csv_cells(const std::string& rows,
                                             const std::string& program) {
  const auto split = [](const std::string& line) {
    std::vector<std::string> cells(1);
    for (const char c : line) {
      if (c == ',') {
        cells.emplace_back();
      } else {
        cells.back().push_back(c);
      }
    }
    return cells;
  };
  const std::vector<std::string> names = split(rows.substr(0, rows.find('\n')));
  const std::size_t row = rows.find("\n" + program + ",");
  const std::vector<std::string> values =
      row == std::string::npos
          ? std::vector<std::string>()
          : split(rows.substr(row + 1, rows.find('\n', row + 1) - row - 1));
  std::map<std::string, std::string> cells;
  for (std::size_t at = 0; at < names.size() && at < values.size(); ++at) {
    cells[names[at]] = values[at];
  }
  return cells;
}

// The reference must be a step of one thread: a parallel program in tally_serial's
// place is named in one line, and no figure is made over it as if over a serial
// count: no speed-up or efficiency in the report or any export, no prediction, no
// bound's seconds or speed-up drawn, no change of speed-up against a baseline, and a
// precision judged on the medians, which the seconds' jitter spreads. A gate that could
// not judge does not pass.
TEST_F(CompareOverStandIns, TakesNoSpeedUpOverATeamInTheSerialsPlace) {
  const fs::path stock = dir_ / "stock.json";
  ASSERT_EQ(compare({"--runs", "5", "--warmup", "0", "--export-json", stock.string()})
                .exit_status,
            0);
  struct reference_case {
    std::size_t stand_in;  // whose stand-in is copied over tally_serial
    const char* note;      // the one line on it, or empty
  };
  const reference_case cases[] = {
      {0, ""},
      {4,
       "tally_serial's file says it is tally_par_d, dynamic,100 with atomic updates on "
       "2 threads: speed-ups are taken over one thread, so none is taken or predicted "
       "over it, and --precision judges the medians' intervals"},
      {1,
       "tally_serial's file says it is tally_par_a, static with critical sections on 2 "
       "threads: speed-ups are taken over one thread, so none is taken or predicted "
       "over it, and --precision judges the medians' intervals"},
  };
  const fs::path json = dir_ / "results.json";
  const fs::path csv = dir_ / "results.csv";
  const fs::path markdown = dir_ / "results.md";
  const fs::path chart = dir_ / "results.svg";
  for (const reference_case& c : cases) {
    const auto& copied = tally::testing::built_programs[c.stand_in];
    SCOPED_TRACE(copied.name);
    fs::remove(dir_ / "tally_serial");
    fs::copy_file(copied.stand_in_path, dir_ / "tally_serial");
    const bool team = *c.note != '\0';
    const child_result result = compare(
        {"--runs", "5", "--warmup", "0", "--precision", "90", "--max-runs", "6",
         "--baseline", stock.string(), "--export-json", json.string(), "--export-csv",
         csv.string(), "--export-markdown", markdown.string(), "--plot", chart.string()},
        tally::testing::scattered_seconds(20, dir_ / "runs"));
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    EXPECT_EQ(says(result.out, team ? std::string("note: ") + c.note + "\n"
                                    : "speed-ups are taken over one thread"),
              team)
        << result.out;
    EXPECT_EQ(says(result.out, "±90% on every median: reached"), team) << result.out;
    const auto notes = notes_about(document, "tally_serial");
    const std::pair<std::string, std::string> said = {"team_reference", c.note};
    EXPECT_EQ(std::count(notes.begin(), notes.end(), said), team ? 1 : 0);
    // Under a team, the widest of the medians' intervals is the precision's.
    double widest_median = 0.0;
    for (const auto& program : document["results"]) {
      const double median = program["median"].get<double>();
      widest_median = std::max(widest_median,
                               std::max(median - program["median_ci"][0].get<double>(),
                                        program["median_ci"][1].get<double>() - median) /
                                   median * 100.0);
    }
    if (team) {
      EXPECT_DOUBLE_EQ(document["precision"]["widest"].get<double>(), widest_median);
    }
    const std::string rows = read_file(csv);
    const std::string table = read_file(markdown);
    for (const auto& program : document["results"]) {
      const std::string name = program["program"].get<std::string>();
      SCOPED_TRACE(name);
      EXPECT_EQ(program["speedup"].is_null(), team);
      EXPECT_EQ(program["efficiency"].is_null(), team);
      EXPECT_EQ(program["speedup_ci"].is_null(), team);
      if (name != "tally_serial") {
        EXPECT_EQ(program["predicted_speedup"].is_null(), team);
      }
      std::map<std::string, std::string> cells = csv_cells(rows, name);
      ASSERT_FALSE(cells.empty()) << rows;
      for (const char* column : {"speedup", "efficiency", "speedup_low", "speedup_high",
                                 "predicted_speedup"}) {
        if (name != "tally_serial" || column != std::string("predicted_speedup")) {
          EXPECT_EQ(cells[column].empty(), team) << column << ": " << rows;
        }
      }
      // The efficiency, in percent, is the report's only figure so written.
      const std::size_t shown = result.out.find("\n" + name + " ");
      ASSERT_NE(shown, std::string::npos) << result.out;
      if (name != "tally_serial") {
        EXPECT_EQ(
            says(result.out.substr(shown, result.out.find('\n', shown + 1) - shown), "%"),
            !team)
            << result.out;
      }
      // The speed-up and its interval, the sixth and seventh cells.
      const std::size_t row = table.find("| `" + name + "` | ");
      ASSERT_NE(row, std::string::npos) << table;
      std::string line = table.substr(row, table.find('\n', row) - row);
      for (int cell = 0; cell < 5; ++cell) {
        line.erase(0, line.find(" | ") + 3);
      }
      EXPECT_EQ(line.starts_with("– | – | "), team) << line;
    }
    for (const auto& change : document["baseline"]["programs"]) {
      if (change["program"] != "tally_serial") {
        EXPECT_EQ(change["speedup_change"].is_null(), team) << change;
      }
    }
    const std::string drawn = read_file(chart);
    EXPECT_EQ(says(drawn, "what the schedule allows"), !team) << drawn.size();
    EXPECT_EQ(says(drawn, "×"), !team);
    // A gate over it cannot judge, before the runs when the baseline's reference ran
    // a team and after them when this run's did.
    const child_result gated = compare({"--runs", "5", "--warmup", "0", "--baseline",
                                        stock.string(), "--fail-if-slower", "1000"});
    EXPECT_EQ(gated.exit_status, team ? 1 : 0) << gated.err;
    // Over one thread, the gate says it passed, as it always says what it did.
    EXPECT_TRUE(gated.err.starts_with(team ? "tally_compare: --fail-if-slower could not "
                                             "judge: tally_serial's file says it runs a "
                                             "team, and no speed-up is taken over it\n"
                                           : "tally_compare: --fail-if-slower 1000% "
                                             "passed over two separate runs"))
        << gated.err;
    EXPECT_EQ(std::count(gated.err.begin(), gated.err.end(), '\n'), 1) << gated.err;
    if (team) {
      fs::copy_file(json, dir_ / "team.json", fs::copy_options::overwrite_existing);
      fs::remove(dir_ / "tally_serial");
      fs::create_symlink(tally::testing::built_programs[0].stand_in_path,
                         dir_ / "tally_serial");
      const child_result over_team =
          compare({"--runs", "5", "--baseline", (dir_ / "team.json").string(),
                   "--fail-if-slower", "1000"});
      EXPECT_EQ(over_team.exit_status, 2);
      EXPECT_EQ(over_team.err,
                "tally_compare: --baseline " + (dir_ / "team.json").string() +
                    ": holds a tally_serial that ran a team, so --fail-if-slower could "
                    "not judge a speed-up over it\n");
    }
  }
}

}  // namespace
