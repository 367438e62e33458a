// Tests how tally_compare draws its charts through gnuplot, alone and on its HTML page,
// and says why it cannot; and what the speed-ups chart spans, from a comparison built
// here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/confidence.hpp"
#include "charts/charts.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/output_helpers.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::device_like;
using tally::testing::is_csv_export;
using tally::testing::read_file;

using CompareCharts = tally::testing::CompareOverStandIns;

// Every entry of `directory`, for a message.
std::string listing(const fs::path& directory) {
  // The walk goes into subdirectories, and an empty directory gives an empty string. A directory
  // that does not exist throws, as this iterator is built without an error code. The assertions
  // here that stream a listing call it only when they fail.
  std::string names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    names += entry.path().string() + "\n";
  }
  return names;
}

// The same hostile text goes in by both routes, as a directory of TMPDIR and as the chart's file
// name. The run must still succeed and draw the chart, since a missing marker alone would also fit
// a gnuplot that never started.
TEST_F(CompareCharts, NeverRunsAPathOfTheEnvironmentOrCommandLineAsGnuplot) {
  // Each would run `touch` through gnuplot's system() if it reached the script
  // unquoted; the marker is an absolute path, so it shows wherever gnuplot ran.
  const fs::path marker = dir_ / "injected";
  // The first quote would close a single-quoted gnuplot string and the semicolon end its command,
  // and the last quote would open a new string so that the rest of the path still parses. The
  // marker's own slashes split this text into several nested directories, hence create_directories
  // on both paths below.
  const std::string injection = "x'; system('touch " + marker.string() + "'); '";
  const fs::path tmpdir = dir_ / "tmp" / injection;
  fs::create_directories(tmpdir);
  const fs::path chart = dir_ / "out" / (injection + ".svg");
  fs::create_directories(chart.parent_path());

  const child_result result =
      compare({"--runs", "1", "--warmup", "0", "--plot", chart.string()},
              {"TMPDIR=" + tmpdir.string()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(marker)) << listing(dir_);
  EXPECT_NE(read_file(chart).find("<svg"), std::string::npos) << listing(dir_);
  // gnuplot's private directory is gone.
  EXPECT_TRUE(fs::is_empty(tmpdir)) << listing(tmpdir);
}

// An executable `name` in `dir` that runs `script` with /bin/sh.
void write_script(const fs::path& path, const std::string& script) {
  // The unnamed stream is closed at the end of this statement, so the script is complete on disk
  // before it is made executable.
  std::ofstream(path) << "#!/bin/sh\n" << script;
  // This replaces the whole mode with 0700. A newly created file has no execute bit, and without
  // one the script could not be run as gnuplot.
  fs::permissions(path, fs::perms::owner_all);
}

// Each case spoils one thing about the drawing. The report and the CSV export must come out all
// the same, with exit status 1 and a single line of error.
TEST_F(CompareCharts, SaysWhyAChartCannotBeDrawnAndWritesTheRest) {
  struct chart_case {
    const char* what;
    // Makes what the case needs in `dir`, returns the chart's path and adds to `env`.
    std::function<fs::path(const fs::path& dir, std::vector<std::string>& env)> make;
    // What the one line says after the chart's path, `dir` standing for "DIR".
    std::string reason;
  };
  const chart_case cases[] = {
      {"a directory that does not exist",
       [](const fs::path& dir, std::vector<std::string>&) {
         return dir / "missing" / "c.svg";
       },
       "No such file or directory"},
      {"a directory of the chart's name",
       [](const fs::path& dir, std::vector<std::string>&) {
         // The chart's path is taken before the run here, so the later check on existence expects
         // this directory to be still there.
         fs::create_directory(dir / "c.svg");
         return dir / "c.svg";
       },
       "Is a directory"},
      {"a full disk",
       [](const fs::path& dir, std::vector<std::string>&) {
         // Writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
         return device_like(dir / "full.svg", "/dev/full");
       },
       "No space left on device"},
      {"gnuplot failing",
       [](const fs::path& dir, std::vector<std::string>& env) {
         // PATH becomes this one directory, so the script stands in for an installed gnuplot. It
         // can use only what the shell has built in, such as echo and exit. Of its two lines of
         // error, the reason quotes the second.
         fs::create_directory(dir / "bin");
         write_script(dir / "bin" / "gnuplot",
                      "echo 'plot x' >&2\necho '\"chart.gp\" line 9: out of ink' >&2\n"
                      "exit 1\n");
         env.push_back("PATH=" + (dir / "bin").string());
         return dir / "c.svg";
       },
       "gnuplot failed with status 1: \"chart.gp\" line 9: out of ink"},
      {"gnuplot drawing nothing",
       [](const fs::path& dir, std::vector<std::string>& env) {
         fs::create_directory(dir / "bin");
         // Success is reported but no file is made, so the exit status alone must not count as a
         // drawn chart.
         write_script(dir / "bin" / "gnuplot", "exit 0\n");
         env.push_back("PATH=" + (dir / "bin").string());
         return dir / "c.png";
       },
       "gnuplot drew nothing"},
      {"no gnuplot",
       [](const fs::path& dir, std::vector<std::string>& env) {
         // The directory stays empty and is the whole PATH, which hides a gnuplot installed on the
         // machine.
         fs::create_directory(dir / "bin");
         env.push_back("PATH=" + (dir / "bin").string());
         return dir / "c.svg";
       },
       "gnuplot is not installed (on Debian: sudo apt-get install gnuplot-nox)"},
      {"a TMPDIR that does not exist",
       [](const fs::path& dir, std::vector<std::string>& env) {
         env.push_back("TMPDIR=" + (dir / "nonexistent").string());
         return dir / "c.svg";
       },
       "cannot make a temporary directory in DIR/nonexistent: No such file or "
       "directory"},
      {"a TMPDIR that is a file",
       [](const fs::path& dir, std::vector<std::string>& env) {
         std::ofstream(dir / "file") << "not a directory\n";
         env.push_back("TMPDIR=" + (dir / "file").string());
         return dir / "c.svg";
       },
       "cannot make a temporary directory in DIR/file: Not a directory"},
  };
  for (const chart_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / "out";
    fs::create_directory(dir);
    std::vector<std::string> env;
    // The case must set up its files before existence is noted, because some cases put something
    // at the chart's path themselves.
    const fs::path chart = c.make(dir, env);
    const bool existed = fs::exists(chart);
    const fs::path csv = dir / "other.csv";
    const child_result result = compare(
        {"--runs", "1", "--warmup", "0", "--plot", chart, "--export-csv", csv}, env);
    EXPECT_EQ(result.exit_status, 1);
    std::string reason = c.reason;
    // Replaces the first DIR only, which is enough as no reason holds two. With dir /t/out, "in
    // DIR/file: Not a directory" becomes "in /t/out/file: Not a directory".
    if (const std::size_t at = reason.find("DIR"); at != std::string::npos) {
      reason.replace(at, 3, dir.string());
    }
    // The match is on the whole error output, so a stray line of gnuplot's, such as the "plot x"
    // above, would fail it.
    EXPECT_EQ(result.err,
              "tally_compare: cannot draw " + chart.string() + ": " + reason + "\n");
    EXPECT_NE(result.out.find("all five agree"), std::string::npos) << result.out;
    EXPECT_TRUE(is_csv_export(read_file(csv))) << read_file(csv);
    // A failed drawing must neither leave a partial chart nor remove what stood at its path.
    EXPECT_EQ(fs::exists(chart), existed);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << listing(dir_ / "tmp");
    // The cases share names such as bin and c.svg, so each starts from a new directory.
    fs::remove_all(dir);
  }
}

// The page holds the run it was written from, and its charts drawn inline; without
// gnuplot it still holds every table, and says in each chart's place why it is not.
TEST_F(CompareCharts, WritesThePageOfTheRunWithItsChartsOrWhyNot) {
  struct page_case {
    const char* what;
    bool gnuplot;
  };
  for (const page_case& c :
       {page_case{"with gnuplot", true}, page_case{"without", false}}) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / "out";
    fs::create_directories(dir / "bin");
    const fs::path page_path = dir / "page.html";
    const fs::path json_path = dir / "run.json";
    // Seconds that differ from run to run, so that the median is no min or max.
    std::vector<std::string> env = tally::testing::scattered_seconds(20, dir_ / "runs");
    env.push_back("FAKE_TALLY_SCALE=*:4");
    if (!c.gnuplot) {
      // The empty bin directory is the whole PATH, so no gnuplot is found.
      env.push_back("PATH=" + (dir / "bin").string());
    }
    const child_result result =
        compare({"--runs", "5", "--warmup", "0", "--export-html", page_path.string(),
                 "--export-json", json_path.string()},
                env);
    // Both cases expect success and a silent error output: a page without its charts is not a
    // failure, unlike a chart asked for with --plot.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string page = read_file(page_path);
    const nlohmann::json run = nlohmann::json::parse(read_file(json_path));
    // Both exports come from one run, so the JSON is the reference for the page. The cells are
    // joined in the order of the results, so one comparison checks the values, their order and
    // their number. A median of 0.4126 is expected as 0.413.
    std::string medians;
    for (const nlohmann::json& program : run["results"]) {
      char median[32];
      std::snprintf(median, sizeof median, "%.3f", program["median"].get<double>());
      medians += std::string("<td class=\"median\">") + median + "</td>";
    }
    std::string shown;
    for (std::size_t at = page.find("<td class=\"median\">"); at != std::string::npos;
         at = page.find("<td class=\"median\">", at + 1)) {
      // The 5 is the length of the closing tag, kept so that each cell matches the text built
      // above in full.
      shown += page.substr(at, page.find("</td>", at) + 5 - at);
    }
    EXPECT_EQ(shown, medians);
    for (const char* chart : {"rounds", "speedups", "threads"}) {
      // The chart or its excuse must begin within 400 characters of the figure's id. If the id is
      // missing, find gives npos and substr throws, which fails the test.
      const std::string figure =
          page.substr(page.find(std::string("id=\"chart-") + chart), 400);
      // Exactly one of the two must be there: a drawing with gnuplot, the paragraph without it.
      EXPECT_EQ(figure.find("<svg") != std::string::npos, c.gnuplot) << figure;
      EXPECT_EQ(figure.find("<p class=\"missing\">") != std::string::npos, !c.gnuplot)
          << figure;
      if (!c.gnuplot) {
        EXPECT_NE(figure.find("gnuplot is not installed"), std::string::npos) << figure;
      }
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << listing(dir_ / "tmp");
    fs::remove_all(dir);
  }
}

// A stop while the page's charts are drawn ends gnuplot and leaves no page, no
// temporary beside it and nothing of gnuplot's directory.
TEST_F(CompareCharts, LeavesNoPageWhenStoppedWhileItsChartsAreDrawn) {
  const fs::path bin = dir_ / "bin";
  const fs::path out = dir_ / "out";
  fs::create_directories(bin);
  fs::create_directories(out);
  fs::create_directories(dir_ / "tmp");
  const fs::path drawing = dir_ / "drawing";
  ASSERT_EQ(mkfifo(drawing.c_str(), 0644), 0) << std::strerror(errno);
  const fs::path pid_file = dir_ / "gnuplot.pid";
  // The pid is written before the FIFO, so the pid file is complete once the test wakes. The exec
  // keeps that pid, which therefore names the sleeping process. As sleep is a program of its own,
  // the PATH given below adds the system directories after bin.
  write_script(bin / "gnuplot", "echo $$ > " + pid_file.string() + "\necho drawing > " +
                                    drawing.string() + "\nexec sleep 1000\n");
  // The reader opens before the child starts, so the script's write finds one and does not block.
  // O_NONBLOCK lets this open return with no writer yet, and O_CLOEXEC keeps the descriptor out of
  // the programs run later.
  const int reader = open(drawing.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  const fs::path page = out / "page.html";
  const tally::testing::started_child child = tally::testing::start_child(
      tally::testing::tally_compare_path,
      {"--dir", dir_.string(), "--runs", "1", "--warmup", "0", "--export-html",
       page.string()},
      {"PATH=" + bin.string() + ":/usr/bin:/bin", "TMPDIR=" + (dir_ / "tmp").string()},
      (dir_ / "stdout").string(), (dir_ / "stderr").string());
  // A pidfd turns readable when its process ends, and polling it does not reap the child, which is
  // left for finish_child.
  const int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
  ASSERT_GE(exit_fd, 0) << std::strerror(errno);
  // Until gnuplot says it draws, or tally_compare ends without it.
  pollfd watched[2] = {{reader, POLLIN, 0}, {exit_fd, POLLIN, 0}};
  // There is no timeout, as one of the two events ends the wait. A poll cut short by a signal
  // returns -1 and is repeated before its results are looked at.
  while (poll(watched, 2, -1) < 0 ||
         ((watched[0].revents & POLLIN) == 0 && watched[1].revents == 0)) {
  }
  EXPECT_EQ(watched[1].revents, 0) << "tally_compare ended before drawing";
  close(exit_fd);
  // The signal goes to tally_compare alone and not to its process group, so it is left to
  // tally_compare to end gnuplot.
  kill(child.pid, SIGINT);
  const child_result result = tally::testing::finish_child(child, 60.0);
  close(reader);
  EXPECT_FALSE(result.hung);
  // 130 is 128 plus 2, the number of SIGINT, as a shell reports it.
  EXPECT_EQ(result.exit_status, 130) << result.err;
  EXPECT_EQ(result.err, "tally_compare: stopped by signal 2 (Interrupt)\n");
  EXPECT_TRUE(fs::is_empty(out)) << listing(out);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << listing(dir_ / "tmp");
  const pid_t gnuplot = std::stoi(read_file(pid_file));
  // Signal 0 sends nothing and only asks whether the process exists. A zombie would still answer,
  // so ESRCH shows that gnuplot was reaped too. errno is read before another call can change it.
  EXPECT_EQ(kill(gnuplot, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The speed-ups chart's axis spans its marks, from just below the lowest: from 0, a
// speed-up of 1.77 beside one of 1.84 would look alike.
TEST(SpeedupsChart, SpansItsMarksFromJustBelowTheLowest) {
  struct program {
    double speedup;
    tally::statistics::interval ci;
    double bound;
    std::int32_t threads;
    double predicted;  // 0: not explained
  };
  struct axis_case {
    const char* what;
    std::vector<program> programs;
  };
  const axis_case cases[] = {
      {"a team of 2, close speed-ups",
       {{1.77, {1.75, 1.79}, 1.77, 2, 0.0},
        {1.84, {1.82, 1.86}, 1.95, 2, 0.0},
        {1.80, {1.78, 1.83}, 1.95, 2, 0.0}}},
      {"a prediction below every speed-up",
       {{1.91, {1.90, 1.93}, 1.95, 2, 1.62}, {1.88, {1.86, 1.90}, 1.95, 2, 1.70}}},
      {"a team of 8", {{6.1, {6.0, 6.3}, 7.6, 8, 0.0}, {5.8, {5.7, 5.9}, 7.9, 8, 0.0}}},
      {"one mark", {{1.0, {1.0, 1.0}, 1.0, 1, 0.0}}},
  };
  for (const axis_case& c : cases) {
    SCOPED_TRACE(c.what);
    tally::analysis::comparison done;
    tally::analysis::program_result serial;
    serial.name = "tally_serial";
    serial.seconds = {0.4, 0.4, 0.4, 0.4, 0.4};
    serial.threads = 1;
    done.results.push_back(serial);
    // Both start beyond any mark of the cases, so the first mark replaces them.
    double lowest = 1e9;
    double highest = 0.0;
    for (std::size_t at = 0; at < c.programs.size(); ++at) {
      const program& given = c.programs[at];
      tally::analysis::program_result result = serial;
      result.name = std::string("tally_par_") + static_cast<char>('a' + at);
      result.speedup = given.speedup;
      result.speedup_ci = given.ci;
      result.bound = given.bound;
      result.threads = given.threads;
      // Without a prediction, why stays empty, so the chart is given no such mark to draw.
      if (given.predicted > 0.0) {
        result.why.emplace();
        result.why->predicted.speedup = given.predicted;
      }
      done.results.push_back(result);
      // The bound and the team's size count as marks too. With no prediction the speed-up takes
      // its place, which moves neither end, as it lies within its own interval.
      for (const double mark :
           {given.ci.low, given.ci.high, given.bound, static_cast<double>(given.threads),
            given.predicted > 0.0 ? given.predicted : given.speedup}) {
        lowest = std::min(lowest, mark);
        highest = std::max(highest, mark);
      }
    }
    tally::analysis::decide_by_rounds(done);
    const std::string commands = tally::charts::speedups_chart(done).commands;
    const std::size_t at = commands.find("set yrange [");
    ASSERT_NE(at, std::string::npos) << commands;
    double low = 0.0;
    double high = 0.0;
    // Both ends must be plain numbers: a range left for gnuplot to choose, written with a star,
    // would not give 2 here.
    ASSERT_EQ(std::sscanf(commands.c_str() + at, "set yrange [%lf:%lf]", &low, &high), 2)
        << commands.substr(at, 40);
    // Every mark in view, and the axis no more than a fifth of their span, or of the
    // one mark, beyond them.
    const double room = highest > lowest ? (highest - lowest) * 0.2 : highest * 0.2;
    // In the first case the marks run from 1.75 to the team's 2, so the room is 0.05: the axis
    // must start between 1.70 and 1.75 and end between 2 and 2.05. With one mark at 1.0 the span
    // is 0 and the room is a fifth of the mark, so it starts between 0.8 and 1 and ends between 1
    // and 1.2.
    EXPECT_LT(low, lowest);
    EXPECT_GT(low, lowest - room);
    EXPECT_GE(low, 0.0);
    EXPECT_GT(high, highest);
    EXPECT_LT(high, highest + room);
  }
}

}  // namespace
