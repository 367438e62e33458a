// Tests tally_compare's colour: on a terminal of the test's own, its verdicts and notes
// are coloured unless the reader says not; never in a pipe unless asked, never in an
// export.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/support/terminal.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::read_file;

// The reset comes before the space, so a match needs the bold cyan to cover the word and its colon
// and nothing after them.
constexpr const char* coloured_note = "\033[1;36mnote:\033[0m ";
// Stops before the name of the slower program, so a match does not hang on which one the report
// puts there.
constexpr const char* coloured_verdict = "\033[32mtally_par_d faster than";

class CompareColour : public tally::testing::CompareOverStandIns {
 protected:
  // What tally_compare over the stand-ins with `args` and `env` wrote on a terminal
  // of its own, standard output and error both, after its progress line's last
  // clearing.
  std::string report_on_terminal(std::vector<std::string> args,
                                 std::vector<std::string> env) {
    args.insert(args.begin(), {tally::testing::tally_compare_path, "--dir", dir_.string(),
                               "--runs", "5", "--warmup", "0"});
    std::vector<std::string> added = {"TMPDIR=" + dir_.string(),
                                      // tally_par_d twice the others' speed: a verdict
                                      // whatever the tick, to be coloured.
                                      "FAKE_TALLY_SCALE=tally_par_d:0.5"};
    added.insert(added.end(), env.begin(), env.end());
    const tally::testing::terminal_run run = tally::testing::run_on_terminal(
        args, tally::testing::environment_with(added, {"NO_COLOR=", "TERM="}), 100, 60.0);
    const std::string& shown = run.shown;
    EXPECT_EQ(run.result.exit_status, 0) << shown;
    const std::size_t cleared = shown.rfind("\r\033[K");
    return cleared == std::string::npos ? shown : shown.substr(cleared + 4);
  }
};

TEST_F(CompareColour, ColoursVerdictsAndNotesOnATerminalUnlessTold) {
  struct terminal_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool coloured;
  };
  const terminal_case cases[] = {
      {"a terminal", {}, {"TERM=xterm"}, true},
      {"the full report on a terminal", {"--why"}, {"TERM=xterm"}, true},
      {"NO_COLOR empty, as unset", {}, {"TERM=xterm", "NO_COLOR="}, true},
      {"NO_COLOR set", {}, {"TERM=xterm", "NO_COLOR=1"}, false},
      {"a dumb terminal", {}, {"TERM=dumb"}, false},
      {"--color never", {"--color", "never"}, {"TERM=xterm"}, false},
      {"--color always over NO_COLOR", {"--color", "always"}, {"NO_COLOR=1"}, true},
  };
  for (const terminal_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = report_on_terminal(c.args, c.env);
    // Shows that a report arrived, as an empty one would pass for uncoloured.
    EXPECT_NE(report.find("all five agree"), std::string::npos) << report;
    EXPECT_EQ(report.find(coloured_note) != std::string::npos, c.coloured) << report;
    EXPECT_EQ(report.find(coloured_verdict) != std::string::npos, c.coloured) << report;
    if (!c.coloured) {
      // Catches a sequence other than the two sought above.
      EXPECT_EQ(report.find('\033'), std::string::npos) << report;
    }
  }
}

// A pipe or a file is coloured only when asked, and no export ever is: under an
// export to standard output, the report on standard error is the one coloured.
TEST_F(CompareColour, ColoursAPipeOnlyWhenAskedAndNoExport) {
  const fs::path json = dir_ / "out.json";
  const fs::path csv = dir_ / "out.csv";
  const fs::path markdown = dir_ / "out.md";
  const std::vector<std::string> exports = {
      "--runs",         "5", "--export-csv", csv.string(), "--export-markdown",
      markdown.string()};
  struct pipe_case {
    const char* what;
    std::vector<std::string> args;
    bool coloured;
  };
  const pipe_case cases[] = {
      {"a pipe", {"--export-json", json.string()}, false},
      {"a pipe, always", {"--color", "always", "--export-json", json.string()}, true},
      {"always, the JSON on standard output",
       {"--color", "always", "--export-json", "-"},
       true},
  };
  for (const pipe_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = exports;
    args.insert(args.end(), c.args.begin(), c.args.end());
    // TERM names a capable terminal, so a plain report is owed to the pipe and not to the
    // terminal's kind.
    const child_result result = compare(args, {"TERM=xterm"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // With the JSON on standard output, the report has to be looked for on standard error.
    const bool to_standard_output = c.args.back() == "-";
    const std::string& report = to_standard_output ? result.err : result.out;
    EXPECT_EQ(report.find(coloured_note) != std::string::npos, c.coloured) << report;
    EXPECT_EQ(report.find('\033') != std::string::npos, c.coloured) << report;
    for (const std::string& written : {to_standard_output ? result.out : read_file(json),
                                       read_file(csv), read_file(markdown)}) {
      // An empty export would pass the search for ESC below without having been tested.
      EXPECT_FALSE(written.empty());
      EXPECT_EQ(written.find('\033'), std::string::npos) << written;
    }
  }
}

}  // namespace
