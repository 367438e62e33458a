// Tests how tally_compare stops at SIGINT, SIGTERM or SIGHUP, in a run or an export.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/output_helpers.hpp"
#include "tests/support/recording_stand_ins.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::guard_seconds;
using tally::testing::lstat_of;
using tally::testing::read_file;
using tally::testing::start_with_output;

using CompareStopSignals = tally::testing::CompareOverRecordingStandIns;

// SIGHUP too: when the terminal closes, the run's process group is not among those
// the shell hangs up, so only tally_compare can end it.
TEST_F(CompareStopSignals, StopsAtSigintSigtermOrSighupEndingTheRunAndWritingNothing) {
  for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(stop_signal));
    fs::remove(pid_file());
    fs::remove(dir_ / "ready");
    const fs::path json = dir_ / "results.json";
    const tally::testing::started_child child =
        start_until_hanging({"--export-json", json.string()},
                            {"FAKE_TALLY_FAULT=tally_par_b:hang_with_sleeper"});
    kill(child.pid, stop_signal);
    const child_result result = tally::testing::finish_child(child, guard_seconds);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 128 + stop_signal);
    EXPECT_EQ(result.err, "tally_compare: stopped by signal " +
                              std::to_string(stop_signal) + " (" +
                              strsignal(stop_signal) + ")\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(json));
    // The stand-in, its sleeper and its daemon.
    EXPECT_EQ(recorded().size(), 3U);
    EXPECT_EQ(survivors(), std::vector<pid_t>{});
  }
}

// The outputs are written in turn: those before the chart stay, none after it is
// written.
TEST_F(CompareStopSignals, StopsAtSigtermWhileDrawingAndRemovesItsTemporaries) {
  // A gnuplot that hangs: the stand-in under that name, first on PATH.
  const fs::path bin = dir_ / "bin";
  const fs::path temporary = dir_ / "tmp";
  fs::create_directory(bin);
  fs::create_directory(temporary);
  fs::create_symlink(tally::testing::fake_program_path, bin / "gnuplot");
  const char* path = std::getenv("PATH");
  const fs::path chart = dir_ / "chart.svg";
  const fs::path csv = dir_ / "results.csv";
  const fs::path threads = dir_ / "threads.svg";
  const tally::testing::started_child child = start_until_hanging(
      {"--runs", "1", "--export-csv", csv.string(), "--plot", chart.string(),
       "--plot-threads", threads.string()},
      {"FAKE_TALLY_FAULT=gnuplot:hang", "TMPDIR=" + temporary.string(),
       "PATH=" + bin.string() + ":" + (path == nullptr ? "" : path)});
  kill(child.pid, SIGTERM);
  const child_result result = tally::testing::finish_child(child, guard_seconds);
  EXPECT_FALSE(result.hung);
  EXPECT_EQ(result.exit_status, 128 + SIGTERM);
  EXPECT_TRUE(fs::is_empty(temporary));
  EXPECT_FALSE(fs::exists(chart));
  EXPECT_TRUE(tally::testing::is_csv_export(read_file(csv))) << read_file(csv);
  EXPECT_FALSE(fs::exists(threads));
  EXPECT_EQ(recorded().size(), 1U);
  EXPECT_EQ(survivors(), std::vector<pid_t>{});
}

TEST_F(CompareStopSignals, ClearsTheProgressLineWhenStopped) {
  // Standard error on a terminal of the test's own, so that progress is shown.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string terminal_path = ptsname(terminal);
  std::vector<std::string> args = {"--dir", dir_.string()};
  const fs::path fifo = dir_ / "ready";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int ready = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  tally::testing::started_child child = tally::testing::start_child(
      tally::testing::tally_compare_path, args,
      {"FAKE_TALLY_FAULT=tally_par_a:hang", "FAKE_TALLY_READY=" + fifo.string(),
       "FAKE_TALLY_PIDS=" + pid_file().string()},
      (dir_ / "compare.out").string(), terminal_path);
  pollfd watched = {ready, POLLIN, 0};
  while (poll(&watched, 1, static_cast<int>(guard_seconds * 1000)) < 0) {
  }
  close(ready);
  kill(child.pid, SIGINT);
  child.err_path.clear();
  const child_result result = tally::testing::finish_child(child, guard_seconds);
  EXPECT_EQ(result.exit_status, 128 + SIGINT);
  std::string shown;
  char buffer[4096];
  for (ssize_t got = 0; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  close(terminal);
  EXPECT_NE(shown.find("tally_par_a, warm-up 1 of 1"), std::string::npos) << shown;
  // The terminal turns each line's end into a carriage return and a line feed.
  EXPECT_TRUE(shown.ends_with("\r\033[Ktally_compare: stopped by signal 2 (" +
                              std::string(strsignal(SIGINT)) + ")\r\n"))
      << shown;
}

// An export waiting on a FIFO, for a reader to open it or to read, is ended by one
// SIGINT as a run is, and no export after it is written.
TEST_F(CompareStopSignals, StopsAtOneSigintWhileAnExportWaitsOnAFifo) {
  struct waiting_case {
    const char* what;
    bool reader_waits;  // a reader that reads nothing, else none at all
  };
  const waiting_case cases[] = {{"a reader that reads nothing", true},
                                {"no reader", false}};
  for (const waiting_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path json = dir_ / "results.json";
    const fs::path waiting = dir_ / "waiting";
    const fs::path markdown = dir_ / "results.md";
    for (const fs::path& path : {json, waiting, markdown}) {
      fs::remove(path);
    }
    // The JSON export goes to a FIFO the test watches: once it is written, or its
    // writing has begun, tally_compare is in the export that waits.
    ASSERT_EQ(mkfifo(json.c_str(), 0644), 0) << std::strerror(errno);
    const int reader = open(json.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    std::vector<std::string> args = {"--dir", dir_.string(), "--runs",
                                     "40",    "--warmup",    "0"};
    if (c.reader_waits) {
      // Smaller than the export, which then waits in its write.
      ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
      args.insert(args.end(), {"--export-json", json.string()});
    } else {
      ASSERT_EQ(mkfifo(waiting.c_str(), 0644), 0) << std::strerror(errno);
      args.insert(args.end(),
                  {"--export-json", json.string(), "--export-csv", waiting.string()});
    }
    args.insert(args.end(), {"--export-markdown", markdown.string()});
    const tally::testing::started_child child = tally::testing::start_child(
        tally::testing::tally_compare_path, args, {"TMPDIR=" + dir_.string()},
        (dir_ / "out").string(), (dir_ / "err").string());
    const int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    ASSERT_GE(exit_fd, 0) << std::strerror(errno);
    // Until the first bytes (a reader that reads nothing) or the writer's close.
    const short awaited = c.reader_waits ? POLLIN : POLLHUP;
    pollfd watched[2] = {{reader, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    while (poll(watched, 2, -1) < 0 ||
           ((watched[0].revents & awaited) == 0 && watched[1].revents == 0)) {
      if (!c.reader_waits && (watched[0].revents & POLLIN) != 0) {
        char buffer[4096];
        while (read(reader, buffer, sizeof buffer) > 0) {
        }
      }
    }
    EXPECT_EQ(watched[1].revents, 0) << "tally_compare ended before its export";
    close(exit_fd);
    kill(child.pid, SIGINT);
    const child_result result = tally::testing::finish_child(child, 60.0);
    close(reader);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 130);
    EXPECT_EQ(result.err, "tally_compare: stopped by signal 2 (Interrupt)\n");
    EXPECT_FALSE(fs::exists(markdown));
    EXPECT_EQ(lstat_of(json).st_mode & S_IFMT, S_IFIFO);
  }
}

// An export to its own standard output, a pipe whose reader has stopped reading, is
// ended by one SIGINT as an export to a FIFO is.
TEST_F(CompareStopSignals, StopsAtOneSigintWhileAnExportWaitsOnItsOwnOutput) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_GE(fcntl(ends[0], F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
  const fs::path markdown = dir_ / "results.md";
  const fs::path err = dir_ / "err.txt";
  const pid_t pid =
      start_with_output(dir_,
                        {"--runs", "40", "--warmup", "0", "--export-json", "/dev/stdout",
                         "--export-markdown", markdown.string()},
                        ends[1], err);
  close(ends[1]);
  ASSERT_GT(pid, 0);
  // Read until the export's first line: tally_compare is then inside its write, which
  // the pipe's small buffer soon holds up.
  std::string out;
  char buffer[256];
  for (ssize_t got = 0; out.find("\n{\n") == std::string::npos &&
                        (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
    }
  }
  EXPECT_NE(out.find("all five agree"), std::string::npos) << out;
  kill(pid, SIGINT);
  const int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(exit_fd, 0) << std::strerror(errno);
  pollfd ended = {exit_fd, POLLIN, 0};
  // A guard against a hang only.
  const bool hung = poll(&ended, 1, 60 * 1000) == 0;
  close(exit_fd);
  if (hung) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(ends[0]);
  EXPECT_FALSE(hung);
  ASSERT_TRUE(WIFEXITED(status)) << strsignal(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(read_file(err), "tally_compare: stopped by signal 2 (Interrupt)\n");
  EXPECT_FALSE(fs::exists(markdown));
}

// A report held up by a reader that has stopped reading is ended by one SIGTERM as an
// export is, though no export comes after it to notice the stop.
TEST_F(CompareStopSignals, StopsAtSigtermWhileTheReportWaitsOnAFullPipe) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  // The smallest a pipe can be, smaller than the report with --what-if.
  const int capacity = fcntl(ends[0], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0) << std::strerror(errno);
  const fs::path err = dir_ / "err.txt";
  const pid_t pid = start_with_output(dir_, {"--runs", "1", "--warmup", "0", "--what-if"},
                                      ends[1], err);
  close(ends[1]);
  ASSERT_GT(pid, 0);
  const int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(exit_fd, 0) << std::strerror(errno);
  // A full pipe holds the report up: tally_compare is inside writing it.
  pollfd ended = {exit_fd, POLLIN, 0};
  int held = 0;
  while (ioctl(ends[0], FIONREAD, &held) == 0 && held < capacity &&
         poll(&ended, 1, 1) <= 0) {
  }
  ASSERT_EQ(held, capacity) << "tally_compare ended before its report filled the pipe";
  kill(pid, SIGTERM);
  // Read again only now: a write that resumes after the signal would finish the report.
  std::string out;
  char buffer[4096];
  for (ssize_t got = 0; (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(ends[0]);
  // A guard against a hang only.
  const bool hung = poll(&ended, 1, static_cast<int>(guard_seconds * 1000)) == 0;
  close(exit_fd);
  if (hung) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_FALSE(hung);
  EXPECT_NE(out.find("all five agree"), std::string::npos) << out;
  ASSERT_TRUE(WIFEXITED(status)) << strsignal(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(read_file(err), "tally_compare: stopped by signal 15 (Terminated)\n");
}

}  // namespace
