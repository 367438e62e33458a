// Tests tally_compare's outputs, the exports and the chart, as a user meets them: odd
// paths, odd environments, and failures in one output that must not cost another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.hpp"
#include "tests/stand_ins.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::CompareOverStandIns;
using tally::testing::read_file;

// Every entry of `directory`, for a message.
std::string listing(const fs::path& directory) {
  std::string names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    names += entry.path().string() + "\n";
  }
  return names;
}

// The CSV export of the stand-ins: a header and a row per program.
bool is_csv_export(const std::string& text) {
  return text.starts_with("program,count,") &&
         std::count(text.begin(), text.end(), '\n') == 6;
}

struct stat lstat_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
  return status;
}

// No temporary left behind in `directory`.
void expect_no_temporaries(const fs::path& directory) {
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    EXPECT_EQ(entry.path().filename().string().find("tally_compare"), std::string::npos)
        << entry.path();
  }
}

// The permission bits a new file gets here: tally_compare inherits our umask.
mode_t new_file_perms() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666) & ~mask;
}

TEST_F(CompareOverStandIns, WritesTheFileAPathNamesAndKeepsItAsItWas) {
  struct destination_case {
    const char* what;
    // Makes what the export is given, in `dir`, and returns it.
    std::function<fs::path(const fs::path& dir)> make;
    // Where the export must end up, in `dir`; nullptr for the path given.
    const char* written;
  };
  const destination_case cases[] = {
      {"a symlink to a file",
       [](const fs::path& dir) {
         std::ofstream(dir / "target.csv") << "old\n";
         fs::create_symlink("target.csv", dir / "link.csv");
         return dir / "link.csv";
       },
       "target.csv"},
      {"a symlink to a symlink in another directory",
       [](const fs::path& dir) {
         fs::create_directory(dir / "elsewhere");
         std::ofstream(dir / "elsewhere" / "target.csv") << "old\n";
         fs::create_symlink("target.csv", dir / "elsewhere" / "inner.csv");
         fs::create_symlink("elsewhere/inner.csv", dir / "link.csv");
         return dir / "link.csv";
       },
       "elsewhere/target.csv"},
      {"a symlink to a new file",
       [](const fs::path& dir) {
         fs::create_symlink("new.csv", dir / "link.csv");
         return dir / "link.csv";
       },
       "new.csv"},
      {"a file only its owner may read",
       [](const fs::path& dir) {
         std::ofstream(dir / "private.csv") << "old\n";
         fs::permissions(dir / "private.csv",
                         fs::perms::owner_read | fs::perms::owner_write);
         return dir / "private.csv";
       },
       nullptr},
      {"a file its group may read too",
       [](const fs::path& dir) {
         std::ofstream(dir / "shared.csv") << "old\n";
         fs::permissions(dir / "shared.csv", fs::perms::owner_read |
                                                 fs::perms::owner_write |
                                                 fs::perms::group_read);
         return dir / "shared.csv";
       },
       nullptr},
      {"a new file with a name of 250 characters",
       [](const fs::path& dir) { return dir / (std::string(246, 'n') + ".csv"); },
       nullptr},
  };
  for (const destination_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / "out";
    fs::create_directory(dir);
    const fs::path given = c.make(dir);
    const fs::path written = c.written == nullptr ? given : dir / c.written;
    const bool link = fs::is_symlink(given);
    const bool existed = fs::exists(written);
    const mode_t perms = existed ? lstat_of(written).st_mode & 07777 : new_file_perms();

    const child_result result =
        compare({"--runs", "1", "--warmup", "0", "--export-csv", given.string()});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lstat_of(given).st_mode & S_IFMT, link ? S_IFLNK : S_IFREG);
    const struct stat status = lstat_of(written);
    EXPECT_EQ(status.st_mode & S_IFMT, S_IFREG);
    EXPECT_EQ(status.st_mode & 07777, perms);
    EXPECT_TRUE(is_csv_export(read_file(written))) << read_file(written);
    expect_no_temporaries(dir);
    expect_no_temporaries(written.parent_path());
    fs::remove_all(dir);
  }
}

// A character device at `path` like the system's `system_device`: made here where this
// process may make devices, the system's own elsewhere (there it cannot be harmed).
fs::path device_like(const fs::path& path, const char* system_device) {
  struct stat status {};
  if (stat(system_device, &status) != 0) {
    ADD_FAILURE() << system_device << ": " << std::strerror(errno);
    return path;
  }
  if (mknod(path.c_str(), S_IFCHR | 0666, status.st_rdev) == 0) {
    return path;
  }
  EXPECT_EQ(errno, EPERM) << std::strerror(errno);
  return system_device;
}

TEST_F(CompareOverStandIns, WritesADeviceOrAFifoInPlace) {
  int reader = -1;
  struct in_place_case {
    const char* what;
    std::function<fs::path(const fs::path& dir)> make;
    mode_t kind;
    int exit_status;
    const char* failure;  // what the one line on standard error says, or nullptr
  };
  const in_place_case cases[] = {
      {"a device that takes everything",
       [](const fs::path& dir) { return device_like(dir / "null", "/dev/null"); },
       S_IFCHR, 0, nullptr},
      {"a device that is always full",
       [](const fs::path& dir) { return device_like(dir / "full", "/dev/full"); },
       S_IFCHR, 1, "No space left on device"},
      {"a FIFO with a reader",
       [&reader](const fs::path& dir) {
         EXPECT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0) << std::strerror(errno);
         // Opened first and without waiting, so that tally_compare's open does not
         // wait either; the export fits in the FIFO's buffer.
         reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         EXPECT_GE(reader, 0) << std::strerror(errno);
         return dir / "fifo";
       },
       S_IFIFO, 0, nullptr},
  };
  for (const in_place_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / "out";
    fs::create_directory(dir);
    const fs::path given = c.make(dir);
    // Another export beside the one in place, which must be written whatever
    // becomes of it.
    const fs::path other = dir / "other.md";
    const child_result result =
        compare({"--runs", "1", "--warmup", "0", "--export-csv", given.string(),
                 "--export-markdown", other.string()});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
    EXPECT_EQ(result.err, c.failure == nullptr
                              ? std::string()
                              : "tally_compare: cannot write " + given.string() + ": " +
                                    c.failure + "\n");
    EXPECT_NE(result.out.find("all five agree"), std::string::npos) << result.out;
    EXPECT_EQ(lstat_of(given).st_mode & S_IFMT, c.kind);
    EXPECT_TRUE(read_file(other).starts_with("| Program |")) << read_file(other);
    if (reader >= 0) {
      std::string got(4096, '\0');
      const ssize_t length = read(reader, got.data(), got.size());
      got.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
      EXPECT_TRUE(is_csv_export(got)) << got;
      close(reader);
      reader = -1;
    }
    expect_no_temporaries(dir);
    fs::remove_all(dir);
  }
}

TEST_F(CompareOverStandIns, WritesItsOwnStandardOutputAfterTheReport) {
  struct stdout_case {
    const char* what;
    std::function<fs::path(const fs::path& dir)> make;
    bool redirected;  // standard output goes to the path given, a regular file
  };
  const stdout_case cases[] = {
      {"the descriptor's name",
       [](const fs::path&) { return fs::path("/proc/self/fd/1"); }, false},
      // What /dev/stdout is, made where a test may write.
      {"a symlink to it",
       [](const fs::path& dir) {
         fs::create_symlink("/proc/self/fd/1", dir / "stdout");
         return dir / "stdout";
       },
       false},
      {"the file standard output is redirected to",
       [](const fs::path& dir) {
         std::ofstream(dir / "both.txt").flush();
         return dir / "both.txt";
       },
       true},
  };
  for (const stdout_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / "out";
    fs::create_directory(dir);
    const fs::path given = c.make(dir);
    const child_result result =
        tally::testing::run_child(tally::testing::tally_compare_path,
                                  {"--dir", dir_.string(), "--runs", "1", "--warmup", "0",
                                   "--export-markdown", given.string()},
                                  {}, c.redirected ? given.c_str() : nullptr);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string out = c.redirected ? read_file(given) : result.out;
    const std::size_t report = out.find("all five agree");
    const std::size_t table = out.find("| Program |");
    EXPECT_NE(report, std::string::npos) << out;
    EXPECT_NE(table, std::string::npos) << out;
    EXPECT_LT(report, table) << out;
    expect_no_temporaries(dir);
    fs::remove_all(dir);
  }
}

TEST_F(CompareOverStandIns, NeverRunsAPathOfTheEnvironmentOrCommandLineAsGnuplot) {
  // Each would run `touch` through gnuplot's system() if it reached the script
  // unquoted; the marker is an absolute path, so it shows wherever gnuplot ran.
  const fs::path marker = dir_ / "injected";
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

TEST_F(CompareOverStandIns, ReadsNumbersAsDecimalsOnly) {
  struct refused_case {
    std::vector<std::string> args;
    const char* message;
  };
  const refused_case cases[] = {
      {{"--runs", "abc"}, "--runs: Value abc is not a whole number"},
      {{"--runs", "0x10"}, "--runs: Value 0x10 is not a whole number"},
      {{"--runs", "1.5"}, "--runs: Value 1.5 is not a whole number"},
      {{"--runs", " 5"}, "--runs: Value  5 is not a whole number"},
      {{"--runs", "0"}, "--runs: Value 0 is not between 1 and 5000"},
      {{"--runs", "99999999999999999999"},
       "--runs: Value 99999999999999999999 is not between 1 and 5000"},
      {{"--warmup", "-1"}, "--warmup: Value -1 is not between 0 and 5000"},
      // The drift's slope takes memory as the square of the runs: 3 GB at 20000.
      {{"--max-runs", "5001"}, "--max-runs: Value 5001 is not between 1 and 5000"},
      {{"--timeout", "0x10"}, "--timeout: Value 0x10 is not a decimal number of seconds"},
      {{"--timeout", "1e-300"},
       "--timeout: Value 1e-300 is not a decimal number of seconds"},
      {{"--timeout", "inf"}, "--timeout: Value inf is not a decimal number of seconds"},
      {{"--timeout", "0.09"},
       "--timeout: Value 0.09 is not between 0.1 and 1000000 seconds"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const child_result result = compare(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, std::string("tally_compare: ") + c.message +
                              " (see tally_compare --help)\n");
    EXPECT_EQ(result.out, "");
  }

  // Leading zeros are decimal, not octal.
  const fs::path json = dir_ / "settings.json";
  const child_result result = compare(
      {"--runs", "010", "--warmup", "00", "--timeout", "030.50", "--export-json", json});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  EXPECT_EQ(document["settings"]["runs"], 10);
  EXPECT_EQ(document["settings"]["warmup"], 0);
  EXPECT_EQ(document["settings"]["timeout"], 30.5);
}

TEST_F(CompareOverStandIns, RefusesAnEmptyPathAndOnePathForTwoOutputs) {
  std::ofstream(dir_ / "a.json") << "old\n";
  fs::create_symlink("a.json", dir_ / "link.json");
  fs::create_symlink("new.json", dir_ / "to_new.json");
  fs::create_directory(dir_ / "sub");
  const std::string a = (dir_ / "a.json").string();
  struct refused_case {
    std::vector<std::string> args;
    std::string message;
  };
  const refused_case cases[] = {
      {{"--export-json", ""}, "--export-json: the path is empty"},
      {{"--export-csv", ""}, "--export-csv: the path is empty"},
      {{"--export-markdown", ""}, "--export-markdown: the path is empty"},
      {{"--plot", ""}, "--plot: the path is empty"},
      {{"--export-json", a, "--export-csv", a},
       "--export-json and --export-csv name the same file: " + a},
      {{"--export-csv", a, "--export-markdown", (dir_ / "." / "a.json").string()},
       "--export-csv and --export-markdown name the same file: " + a},
      {{"--export-json", (dir_ / "link.json").string(), "--export-markdown", a},
       "--export-json and --export-markdown name the same file: " +
           (dir_ / "link.json").string()},
      {{"--export-json", (dir_ / "to_new.json").string(), "--export-csv",
        (dir_ / "sub" / ".." / "new.json").string()},
       "--export-json and --export-csv name the same file: " +
           (dir_ / "to_new.json").string()},
      {{"--export-csv", (dir_ / "c.svg").string(), "--plot", (dir_ / "c.svg").string()},
       "--export-csv and --plot name the same file: " + (dir_ / "c.svg").string()},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const child_result result = compare(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err,
              "tally_compare: " + c.message + " (see tally_compare --help)\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(dir_ / "a.json"), "old\n");
    EXPECT_FALSE(fs::exists(dir_ / "c.svg"));
    EXPECT_FALSE(fs::exists(dir_ / "new.json"));
  }
}

// An executable `name` in `dir` that runs `script` with /bin/sh.
void write_script(const fs::path& path, const std::string& script) {
  std::ofstream(path) << "#!/bin/sh\n" << script;
  fs::permissions(path, fs::perms::owner_all);
}

TEST_F(CompareOverStandIns, SaysWhyAChartCannotBeDrawnAndWritesTheRest) {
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
         fs::create_directory(dir / "c.svg");
         return dir / "c.svg";
       },
       "Is a directory"},
      {"a full disk",
       [](const fs::path& dir, std::vector<std::string>&) {
         return device_like(dir / "full.svg", "/dev/full");
       },
       "No space left on device"},
      {"gnuplot failing",
       [](const fs::path& dir, std::vector<std::string>& env) {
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
         write_script(dir / "bin" / "gnuplot", "exit 0\n");
         env.push_back("PATH=" + (dir / "bin").string());
         return dir / "c.png";
       },
       "gnuplot drew nothing"},
      {"no gnuplot",
       [](const fs::path& dir, std::vector<std::string>& env) {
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
    const fs::path chart = c.make(dir, env);
    const bool existed = fs::exists(chart);
    const fs::path csv = dir / "other.csv";
    const child_result result = compare(
        {"--runs", "1", "--warmup", "0", "--plot", chart, "--export-csv", csv}, env);
    EXPECT_EQ(result.exit_status, 1);
    std::string reason = c.reason;
    if (const std::size_t at = reason.find("DIR"); at != std::string::npos) {
      reason.replace(at, 3, dir.string());
    }
    EXPECT_EQ(result.err,
              "tally_compare: cannot draw " + chart.string() + ": " + reason + "\n");
    EXPECT_NE(result.out.find("all five agree"), std::string::npos) << result.out;
    EXPECT_TRUE(is_csv_export(read_file(csv))) << read_file(csv);
    EXPECT_EQ(fs::exists(chart), existed);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << listing(dir_ / "tmp");
    fs::remove_all(dir);
  }
}

TEST_F(CompareOverStandIns, ExportsADirectoryWhoseNameIsNotUtf8) {
  const fs::path odd = dir_ / "stand-ins \xff\xfe";
  fs::create_directory(odd);
  tally::testing::link_stand_ins(odd);
  const fs::path json = dir_ / "out.json";
  const fs::path csv = dir_ / "out.csv";
  const fs::path markdown = dir_ / "out.md";
  const child_result result = tally::testing::run_child(
      tally::testing::tally_compare_path,
      {"--dir", odd.string(), "--runs", "1", "--warmup", "0", "--export-json", json,
       "--export-csv", csv, "--export-markdown", markdown},
      {"TMPDIR=" + dir_.string()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("all five agree"), std::string::npos) << result.out;
  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  EXPECT_EQ(document["settings"]["directory"],
            (dir_ / "stand-ins \xef\xbf\xbd\xef\xbf\xbd").string());
  EXPECT_TRUE(is_csv_export(read_file(csv))) << read_file(csv);
  EXPECT_TRUE(read_file(markdown).starts_with("| Program |")) << read_file(markdown);
}

// A FIFO whose buffer holds less than the export makes tally_compare wait in the
// export's write until it is read: what its standard output holds then is what it
// wrote before any export.
TEST_F(CompareOverStandIns, WritesTheWholeReportBeforeAnyExport) {
  const fs::path fifo = dir_ / "results.json";
  const fs::path report = dir_ / "report.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
  std::ofstream(report).flush();
  // Opened first and without waiting, so that tally_compare's open does not wait.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
  int finished[2] = {-1, -1};
  ASSERT_EQ(pipe2(finished, O_CLOEXEC), 0);

  child_result result;
  std::thread run([&] {
    result = tally::testing::run_child(
        tally::testing::tally_compare_path,
        {"--dir", dir_.string(), "--runs", "40", "--warmup", "0", "--export-json", fifo},
        {"TMPDIR=" + dir_.string()}, report.c_str());
    close(finished[1]);
  });
  // The thread ends with tally_compare, which ends once the FIFO is drained or it has
  // given up on it; the loop drains it until the one or the other.
  std::string report_when_exporting;
  bool reported = false;
  std::string exported;
  pollfd ends[2] = {{reader, POLLIN, 0}, {finished[0], POLLIN, 0}};
  while (true) {
    if (poll(ends, 2, -1) < 0) {
      continue;
    }
    if ((ends[0].revents & POLLIN) != 0) {
      if (!reported) {
        report_when_exporting = read_file(report);
        reported = true;
      }
      char buffer[4096];
      const ssize_t got = read(reader, buffer, sizeof buffer);
      if (got > 0) {
        exported.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
    }
    if (ends[1].revents != 0) {
      break;
    }
    if ((ends[0].revents & (POLLHUP | POLLERR)) != 0) {
      ends[0].fd = -1;
    }
  }
  run.join();
  close(finished[0]);
  close(reader);

  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_GT(exported.size(), 4096U);
  EXPECT_TRUE(nlohmann::json::accept(exported)) << exported;
  const std::string whole_report = read_file(report);
  EXPECT_NE(whole_report.find("all five agree"), std::string::npos) << whole_report;
  EXPECT_TRUE(reported);
  EXPECT_EQ(report_when_exporting, whole_report);
}

TEST_F(CompareOverStandIns, SaysAFifosReaderLeftAndWritesTheRest) {
  const fs::path fifo = dir_ / "results.json";
  const fs::path csv = dir_ / "results.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  // Smaller than the export, so that the reader leaves before all of it is written.
  ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
  int finished[2] = {-1, -1};
  ASSERT_EQ(pipe2(finished, O_CLOEXEC), 0);

  child_result result;
  std::thread run([&] {
    result = compare(
        {"--runs", "40", "--warmup", "0", "--export-json", fifo, "--export-csv", csv});
    close(finished[1]);
  });
  // The reader leaves once the export has begun, or tally_compare has ended first.
  pollfd ends[2] = {{reader, POLLIN, 0}, {finished[0], POLLIN, 0}};
  while (poll(ends, 2, -1) < 0 || (ends[0].revents & POLLIN) == 0) {
    if (ends[1].revents != 0) {
      break;
    }
  }
  close(reader);
  run.join();
  close(finished[0]);

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "tally_compare: cannot write " + fifo.string() + ": Broken pipe\n");
  EXPECT_NE(result.out.find("all five agree"), std::string::npos) << result.out;
  EXPECT_TRUE(is_csv_export(read_file(csv))) << read_file(csv);
  EXPECT_EQ(lstat_of(fifo).st_mode & S_IFMT, S_IFIFO);
}

}  // namespace

// An export waiting on a FIFO, for a reader to open it or to read, is ended by one
// SIGINT as a run is, and no export after it is written.
TEST_F(CompareOverStandIns, StopsAtOneSigintWhileAnExportWaitsOnAFifo) {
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

// tally_compare over the stand-ins in `dir` with `args`, its standard output the
// descriptor `out` and its standard error the file `err`, started as a shell starts
// it (SIGPIPE at its default, whatever this process's disposition); returns its ID.
pid_t start_with_output(const fs::path& dir, const std::vector<std::string>& args,
                        int out, const fs::path& err) {
  std::vector<std::string> texts = {tally::testing::tally_compare_path, "--dir",
                                    dir.string()};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawn_error =
      posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  EXPECT_EQ(spawn_error, 0) << std::strerror(spawn_error);
  return pid;
}

// A report whose reader has gone is one output that failed, as an export's is: one
// message and status 1, and the exports are still written, not lost to SIGPIPE.
TEST_F(CompareOverStandIns, WritesTheExportsWhenTheReportsReaderHasGone) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  const fs::path json = dir_ / "results.json";
  const fs::path err = dir_ / "err.txt";
  const pid_t pid = start_with_output(
      dir_, {"--runs", "1", "--warmup", "0", "--export-json", json.string()}, ends[1],
      err);
  close(ends[1]);
  ASSERT_GT(pid, 0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status)) << strsignal(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(err), "tally_compare: write error: Broken pipe\n");
  EXPECT_TRUE(nlohmann::json::accept(read_file(json))) << read_file(json);
}

// An export to its own standard output, a pipe whose reader has stopped reading, is
// ended by one SIGINT as an export to a FIFO is.
TEST_F(CompareOverStandIns, StopsAtOneSigintWhileAnExportWaitsOnItsOwnOutput) {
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
