// Tests how tally_compare writes its exports and report to files, devices and FIFOs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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
#include <utility>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/output_helpers.hpp"
#include "tests/support/recording_stand_ins.hpp"
#include "tests/support/refusals.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::device_like;
using tally::testing::is_csv_export;
using tally::testing::lstat_of;
using tally::testing::read_file;
using tally::testing::start_with_output;

using CompareOutputFiles = tally::testing::CompareOverStandIns;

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

// tally_compare over the stand-ins in `dir` with `args`, started with each descriptor
// of `closed` closed and each other standard one open (output to `out`, error to
// `err`), in a process group of its own so that `finish_child` can end it.
tally::testing::started_child start_with_closed(const fs::path& dir,
                                                const std::vector<std::string>& args,
                                                const std::vector<int>& closed,
                                                const fs::path& out,
                                                const fs::path& err) {
  std::vector<tally::testing::standard_descriptor> descriptors;
  for (const auto& [fd, path] : {std::pair<int, std::string>{STDIN_FILENO, "/dev/null"},
                                 {STDOUT_FILENO, out.string()},
                                 {STDERR_FILENO, err.string()}}) {
    const bool shut = std::find(closed.begin(), closed.end(), fd) != closed.end();
    descriptors.push_back({fd, -1, shut ? "" : path});
  }
  return {tally::testing::spawn_compare(dir, args, descriptors, true), out.string(),
          err.string()};
}

// tally_compare run with `args` as a user who may write only where the permission
// bits allow: a process of root's gives up overriding them first. Exit status 125
// when it cannot.
child_result run_without_override(const std::vector<std::string>& args,
                                  const fs::path& out, const fs::path& err) {
  std::vector<std::string> texts = {tally::testing::tally_compare_path};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Gone from the bounding set, it is not among root's capabilities after exec.
    if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 && geteuid() == 0) {
      _exit(125);
    }
    setpgid(0, 0);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  EXPECT_GT(pid, 0) << std::strerror(errno);
  return tally::testing::finish_child({pid, out.string(), err.string()},
                                      tally::testing::guard_seconds);
}

TEST_F(CompareOutputFiles, WritesTheFileAPathNamesAndKeepsItAsItWas) {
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

// A file its owner may not write is left as it is, as a shell's redirection leaves
// it, though its directory would let a new file be renamed over it.
TEST_F(CompareOutputFiles, RefusesAFileItMayNotWrite) {
  struct read_only_case {
    const char* what;
    const char* given;  // in the directory of the outputs, which holds read_only.csv
  };
  const read_only_case cases[] = {
      {"a read-only file", "read_only.csv"},
      {"a symlink to one", "link.csv"},
  };
  for (const read_only_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / "out";
    fs::create_directory(dir);
    const fs::path read_only = dir / "read_only.csv";
    std::ofstream(read_only) << "old\n";
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read |
                                   fs::perms::others_read);
    fs::create_symlink("read_only.csv", dir / "link.csv");
    const fs::path given = dir / c.given;
    const fs::path other = dir / "other.md";
    const child_result result = run_without_override(
        {"--dir", dir_.string(), "--runs", "1", "--warmup", "0", "--export-csv",
         given.string(), "--export-markdown", other.string()},
        dir_ / "compare.out", dir_ / "compare.err");
    if (result.exit_status == 125) {
      GTEST_SKIP() << "this process of root's cannot give up overriding permissions";
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "tally_compare: cannot write " + given.string() + ": Permission denied\n");
    EXPECT_NE(result.out.find("all five agree"), std::string::npos) << result.out;
    EXPECT_EQ(read_file(read_only), "old\n");
    EXPECT_EQ(lstat_of(read_only).st_mode & 07777, 0444U);
    EXPECT_TRUE(read_file(other).starts_with("| Program |")) << read_file(other);
    expect_no_temporaries(dir);
    fs::remove_all(dir);
  }
}

TEST_F(CompareOutputFiles, WritesADeviceOrAFifoInPlace) {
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

TEST_F(CompareOutputFiles, WritesItsOwnStandardOutputAfterTheReport) {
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

// `-` is standard output for one export, as the command-line tools spell it: the
// export alone goes there, so that a script can read it, and the report goes to
// standard error. `./-` is still a file.
TEST_F(CompareOutputFiles, WritesAnExportNamedDashToStandardOutputAndTheReportAside) {
  struct dash_case {
    const char* option;
    std::function<bool(const std::string&)> is_export;
  };
  const dash_case cases[] = {
      {"--export-json",
       [](const std::string& text) {
         return nlohmann::json::accept(text) &&
                nlohmann::json::parse(text)["results"].size() == 5;
       }},
      {"--export-csv", is_csv_export},
      {"--export-markdown",
       [](const std::string& text) {
         // The table and what the export says under it, and nothing of the report.
         return text.starts_with("| Program |") &&
                text.find("all five agree") == std::string::npos;
       }},
      {"--export-html",
       [](const std::string& text) {
         return text.starts_with("<!DOCTYPE html>") && text.ends_with("</html>\n");
       }},
  };
  for (const dash_case& c : cases) {
    SCOPED_TRACE(c.option);
    const fs::path beside = dir_ / "beside.json";
    const std::string other =
        std::string(c.option) == "--export-json" ? "--export-csv" : "--export-json";
    const child_result result = compare(
        {"--why", "--runs", "1", "--warmup", "0", c.option, "-", other, beside.string()});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(c.is_export(result.out)) << result.out;
    EXPECT_TRUE(result.err.starts_with("tally_compare: 1 run each")) << result.err;
    EXPECT_NE(result.err.find("all five agree"), std::string::npos) << result.err;
    EXPECT_FALSE(read_file(beside).empty());
    EXPECT_FALSE(fs::exists("-"));
  }

  const fs::path dash_file = dir_ / "-";
  const child_result to_file = compare(
      {"--why", "--runs", "1", "--warmup", "0", "--export-csv", dash_file.string()});
  EXPECT_EQ(to_file.exit_status, 0) << to_file.err;
  EXPECT_TRUE(is_csv_export(read_file(dash_file)));
  EXPECT_NE(to_file.out.find("all five agree"), std::string::npos) << to_file.out;
}

TEST_F(CompareOutputFiles, RefusesTwoOutputsOnStandardOutput) {
  tally::testing::refusal cases[] = {
      {{"--export-json", "-", "--export-csv", "-"},
       "--export-json and --export-csv both name -, standard output: only one export "
       "may"},
      {{"--export-csv", "-", "--export-markdown", "/dev/stdout"},
       "--export-csv and --export-markdown name the same file: -"},
      {{"--export-markdown", "/proc/self/fd/1", "--export-json", "-"},
       "--export-json and --export-markdown name the same file: -"},
      {{"--export-html", "-", "--export-csv", "-"},
       "--export-csv and --export-html both name -, standard output: only one export "
       "may"},
  };
  for (tally::testing::refusal& c : cases) {
    c.message = tally::testing::usage_line(c.message);
  }
  tally::testing::expect_refusals(cases, [&](const std::vector<std::string>& args) {
    return compare(args, {"FAKE_TALLY_FAULT=*:exit"});
  });
}

// A descriptor the shell closed (>&-) is the one the next file or pipe takes: were it
// the stop signals' pipe, an export to /dev/stdout would wait on it for ever. Closed
// ones are /dev/null instead, so the report and /dev/stdout go nowhere, without error.
TEST_F(CompareOutputFiles, WritesEveryExportWhenAStandardDescriptorIsClosed) {
  struct closed_case {
    const char* what;
    std::vector<int> closed;
  };
  const closed_case cases[] = {
      {"standard input", {STDIN_FILENO}},
      {"standard output", {STDOUT_FILENO}},
      {"standard output and error", {STDOUT_FILENO, STDERR_FILENO}},
      {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
  };
  for (const closed_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path csv = dir_ / "b.csv";
    const fs::path out = dir_ / "out.txt";
    const fs::path err = dir_ / "err.txt";
    for (const fs::path& path : {csv, out, err}) {
      fs::remove(path);
    }
    const child_result result = tally::testing::finish_child(
        start_with_closed(dir_,
                          {"--runs", "1", "--warmup", "0", "--export-json", "/dev/stdout",
                           "--export-csv", csv.string()},
                          c.closed, out, err),
        tally::testing::guard_seconds);
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(is_csv_export(read_file(csv))) << read_file(csv);
    const bool output_open =
        std::find(c.closed.begin(), c.closed.end(), STDOUT_FILENO) == c.closed.end();
    EXPECT_EQ(fs::exists(out), output_open);
    if (output_open) {
      EXPECT_NE(result.out.find("all five agree"), std::string::npos) << result.out;
      EXPECT_TRUE(nlohmann::json::accept(result.out.substr(result.out.find("\n{\n"))))
          << result.out;
    }
  }
}

TEST_F(CompareOutputFiles, ExportsADirectoryWhoseNameIsNotUtf8) {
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
TEST_F(CompareOutputFiles, WritesTheWholeReportBeforeAnyExport) {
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

TEST_F(CompareOutputFiles, SaysAFifosReaderLeftAndWritesTheRest) {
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

// A report whose reader has gone is one output that failed, as an export's is: one
// message and status 1, and the exports are still written, not lost to SIGPIPE.
TEST_F(CompareOutputFiles, WritesTheExportsWhenTheReportsReaderHasGone) {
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

}  // namespace
