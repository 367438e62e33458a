// Tests tally_compare's progress line on a terminal of the test's own: it fits the
// terminal's width, whatever the line says, and follows the width when it changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/recording_stand_ins.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/support/terminal.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::guard_seconds;

// The most columns a row of `shown` takes as a terminal lays it out: a carriage
// return or a line feed starts the row again, an escape sequence takes none, and
// every character one (the progress line holds no wide ones).
std::size_t widest_row(std::string_view shown) {
  std::size_t widest = 0;
  std::size_t column = 0;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    const auto byte = static_cast<unsigned char>(shown[at]);
    if (byte == '\r' || byte == '\n') {
      column = 0;
    } else if (byte == 0x1b && at + 1 < shown.size() && shown[at + 1] == '[') {
      at += 2;
      while (at < shown.size() && (shown[at] < 0x40 || shown[at] > 0x7e)) {
        ++at;
      }
    } else if ((byte & 0xc0) != 0x80) {
      widest = std::max(widest, ++column);
    }
  }
  return widest;
}

// Each line drawn, in order: what follows each "\r\033[K" up to the next.
std::vector<std::string> drawn_lines(const std::string& shown) {
  std::vector<std::string> lines;
  const std::string start = "\r\033[K";
  for (std::size_t at = shown.find(start); at != std::string::npos;) {
    const std::size_t next = shown.find(start, at + start.size());
    lines.push_back(shown.substr(at + start.size(), next == std::string::npos
                                                        ? std::string::npos
                                                        : next - at - start.size()));
    at = next;
  }
  return lines;
}

class CompareProgress : public tally::testing::CompareOverRecordingStandIns {
 protected:
  // tally_compare over the stand-ins with `args` and `env`, on a terminal `columns`
  // wide that it controls, as a shell's job does, its standard output going to a
  // file; `meanwhile` runs once it has started, given the terminal's side of the
  // test. Returns what the terminal received, read all the while: the lines of
  // many rounds would fill it and stop tally_compare.
  std::string run_on_terminal(std::vector<std::string> args, std::vector<std::string> env,
                              unsigned short columns,
                              const std::function<void(int terminal)>& meanwhile = {}) {
    args.insert(args.begin(),
                {tally::testing::tally_compare_path, "--dir", dir_.string()});
    env.push_back("TMPDIR=" + dir_.string());
    env.push_back("FAKE_TALLY_PIDS=" + pid_file().string());
    tally::testing::terminal_run run = tally::testing::run_on_terminal(
        args, tally::testing::environment_with(env), columns, guard_seconds,
        (dir_ / "compare.out").string(), meanwhile);
    result_ = run.result;
    EXPECT_FALSE(result_.hung);
    return run.shown;
  }

  child_result result_;
};

TEST_F(CompareProgress, CutsTheLineToTheTerminalsWidth) {
  struct width_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    unsigned short columns;
    const char* drawn;  // one line drawn, whole
    int status;
  };
  const width_case cases[] = {
      {"a narrow terminal",
       {"--runs", "1", "--warmup", "0"},
       {},
       20,
       "tally_par_a, run 1…",
       0},
      // Seconds scattered a tenth either way: the precision is not reached, and the
      // widest interval is shown from the sixth round.
      {"the widest interval on a common terminal",
       {"--precision", "0.1", "--runs", "5", "--max-runs", "7", "--warmup", "0"},
       tally::testing::scattered_seconds(10, dir_ / "runs"),
       80,
       "tally_par_a, run 6 of 5 to 7, widest speed-up interval ±",
       4},
  };
  for (const width_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string all = run_on_terminal(c.args, c.env, c.columns);
    EXPECT_EQ(result_.exit_status, c.status);
    // A precision missed is said after the line is gone, as any message.
    const std::string shown = all.substr(0, all.rfind("\r\033[K") + 4);
    EXPECT_EQ(all.substr(shown.size()).starts_with("tally_compare: --precision"),
              c.status == 4)
        << all;
    EXPECT_LE(widest_row(shown), c.columns) << shown;
    const std::vector<std::string> lines = drawn_lines(shown);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(c.drawn);
    })) << shown;
    // Nothing is left of the line once the run is over.
    EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
    EXPECT_NE(result_.out.find("all five agree"), std::string::npos) << result_.out;
  }
}

// The report on a terminal narrower than its tables is folded to that terminal's
// width: here on standard error, as an export takes standard output.
TEST_F(CompareProgress, FoldsTheReportToANarrowerTerminal) {
  const std::string all =
      run_on_terminal({"--runs", "5", "--warmup", "0", "--export-json", "-"}, {}, 60);
  EXPECT_EQ(result_.exit_status, 0);
  const std::string report = all.substr(all.rfind("\r\033[K") + 4);
  EXPECT_NE(report.find("all five agree"), std::string::npos) << all;
  EXPECT_NE(report.find("\nmore: --why"), std::string::npos) << all;
  EXPECT_LE(widest_row(report), 60U) << report;
  EXPECT_TRUE(result_.out.starts_with("{")) << result_.out;
}

TEST_F(CompareProgress, FollowsTheTerminalWhenItNarrows) {
  const fs::path ready = dir_ / "ready";
  const fs::path go = dir_ / "go";
  ASSERT_EQ(mkfifo(ready.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  const int ready_fd = open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(ready_fd, 0);
  const std::string shown = run_on_terminal(
      {"--runs", "1", "--warmup", "0"},
      {"FAKE_TALLY_FAULT=tally_par_a:wait", "FAKE_TALLY_READY=" + ready.string(),
       "FAKE_TALLY_GO=" + go.string()},
      80, [&](int terminal) {
        // While tally_par_a waits, the terminal narrows, as a window does.
        pollfd watched = {ready_fd, POLLIN, 0};
        while (poll(&watched, 1, static_cast<int>(guard_seconds * 1000)) < 0) {
        }
        EXPECT_NE(watched.revents & POLLIN, 0) << "tally_par_a did not wait";
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 20;
        EXPECT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0) << std::strerror(errno);
        const int go_fd = open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(go_fd, 0) << std::strerror(errno);
        EXPECT_EQ(write(go_fd, "go\n", 3), 3);
        close(go_fd);
      });
  close(ready_fd);
  EXPECT_EQ(result_.exit_status, 0);
  const std::vector<std::string> lines = drawn_lines(shown);
  const auto waited =
      std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("tally_par_a, run 1 of 1 (2 of 5)");
      });
  ASSERT_NE(waited, lines.end()) << shown;
  EXPECT_GT(widest_row(*waited), 20U) << shown;
  ASSERT_GT(lines.end() - waited, 2) << shown;
  for (auto line = waited + 1; line != lines.end(); ++line) {
    EXPECT_LE(widest_row(*line), 20U) << *line;
  }
}

// The line says only what it can show: a directory by the display rule, and of the
// sweep's progress only figures a sweep could say.
TEST_F(CompareProgress, ShowsNothingThatCouldDriveTheTerminalOrIsNoProgress) {
  const fs::path other = dir_ / "other\x1b[31m";
  fs::create_directory(other);
  tally::testing::link_stand_ins(other);
  struct shown_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string drawn;                   // the start of one line drawn
    std::vector<std::string> not_drawn;  // in none
  };
  const shown_case cases[] = {
      {"an --against directory holding ESC",
       {"--against", other.string(), "--runs", "1", "--warmup", "0"},
       {},
       other.parent_path().string() + "/other?[31m/tally_serial, run 1 of 1",
       {"\x1b[31m"}},
      {"a sweep's progress out of bounds",
       {"--runs", "1", "--warmup", "0", "--what-if"},
       {"FAKE_TALLY_FAULT=tally_probe:sweep_hostile_progress"},
       "tally_probe --sweep: 0 of 20 runs, about 2 s left",
       {"-7 of", "5 of 3 runs", "of 0 runs", "about -1 s", "4294967297"}},
  };
  for (const shown_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = run_on_terminal(c.args, c.env, 200);
    EXPECT_EQ(result_.exit_status, 0);
    const std::vector<std::string> lines = drawn_lines(shown);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(c.drawn);
    })) << shown;
    for (const std::string& line : lines) {
      for (const std::string& not_drawn : c.not_drawn) {
        EXPECT_EQ(line.find(not_drawn), std::string::npos) << line;
      }
    }
  }
}

// Once a precision can be judged, the line says how many rounds it needs at the spread
// seen, and counts the runs toward them, not toward the most allowed; beyond the most,
// toward the most.
TEST_F(CompareProgress, ForeseesTheRoundsAPrecisionNeeds) {
  struct foresight_case {
    const char* what;
    const char* precision;
    int most;
    int status;
  };
  const foresight_case cases[] = {
      // Reached in some twenty rounds: the total is the rounds foreseen, not the most.
      {"a precision a few rounds more may reach", "4", 1000, 0},
      {"one far beyond the most", "0.1", 7, 4},
  };
  for (const foresight_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> args = {
        "--precision", c.precision, "--max-runs", std::to_string(c.most),
        "--runs",      "5",         "--warmup",   "0"};
    // Seconds scattered a tenth either way: five rounds leave a speed-up several
    // percent wide.
    const std::vector<std::string> env =
        tally::testing::scattered_seconds(10, dir_ / "runs");
    const std::string shown = run_on_terminal(args, env, 200);
    EXPECT_EQ(result_.exit_status, c.status);
    int foreseen = 0;
    for (const std::string& line : drawn_lines(shown)) {
      int needed = 0;
      int at = 0;
      int total = 0;
      const std::size_t from = line.find("needs about ");
      if (from == std::string::npos ||
          std::sscanf(line.c_str() + from, "needs about %d rounds", &needed) != 1) {
        continue;
      }
      const std::size_t count = line.find(" (", from);
      ASSERT_NE(count, std::string::npos) << line;
      ASSERT_EQ(std::sscanf(line.c_str() + count, " (%d of %d)", &at, &total), 2) << line;
      EXPECT_EQ(total, 5 * std::min(needed, c.most)) << line;
      EXPECT_EQ(line.find(", more than --max-runs " + std::to_string(c.most)) !=
                    std::string::npos,
                needed > c.most)
          << line;
      ++foreseen;
    }
    EXPECT_GT(foreseen, 0) << shown;
  }
}

}  // namespace
