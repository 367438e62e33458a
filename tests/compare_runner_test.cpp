// Tests how tally_compare runs the five: how each run ended is always known, no
// process a run started outlives it, and a stop signal ends everything at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/child_process.hpp"
#include "tests/elf_image.hpp"
#include "tests/stand_ins.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::read_file;

// Longer than any case here takes, even under a sanitizer: a guard against a hang.
constexpr double guard_seconds = 60.0;

// Whether `pid` still runs; one that has ended and waits to be reaped does not.
bool is_running(pid_t pid) {
  if (kill(pid, 0) != 0) {
    return false;
  }
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() &&
         stat[name_end + 2] != 'Z' && stat[name_end + 2] != 'X';
}

// The stand-ins over which tally_compare runs here record every process they start.
class CompareRunner : public tally::testing::CompareOverStandIns {
 protected:
  void TearDown() override {
    survivors();
    CompareOverStandIns::TearDown();
  }

  // tally_compare over the stand-ins, started through `launcher` (a program and its
  // arguments) when one is given, and given up on only after the guard.
  child_result compare_guarded(std::vector<std::string> args,
                               std::vector<std::string> env,
                               std::vector<std::string> launcher = {}) {
    return tally::testing::finish_child(start_compare(args, env, launcher),
                                        guard_seconds);
  }

  tally::testing::started_child start_compare(std::vector<std::string> args,
                                              std::vector<std::string> env,
                                              std::vector<std::string> launcher = {}) {
    args.insert(args.begin(), {"--dir", dir_.string()});
    env.push_back("FAKE_TALLY_PIDS=" + pid_file().string());
    std::string program = tally::testing::tally_compare_path;
    if (!launcher.empty()) {
      args.insert(args.begin(), program);
      args.insert(args.begin(), launcher.begin() + 1, launcher.end());
      program = launcher.front();
    }
    return tally::testing::start_child(program, args, env,
                                       (dir_ / "compare.out").string(),
                                       (dir_ / "compare.err").string());
  }

  // tally_compare started with `args` and `env` over stand-ins, one of which will
  // hang and say so through a FIFO; returns once it has, and fails when
  // tally_compare ends first or the guard passes.
  tally::testing::started_child start_until_hanging(std::vector<std::string> args,
                                                    std::vector<std::string> env) {
    const fs::path fifo = dir_ / "ready";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int ready = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(ready, 0);
    env.push_back("FAKE_TALLY_READY=" + fifo.string());
    const tally::testing::started_child child = start_compare(args, env);
    const int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    pollfd watched[2] = {{ready, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    while (poll(watched, 2, static_cast<int>(guard_seconds * 1000)) < 0) {
    }
    EXPECT_NE(watched[0].revents & POLLIN, 0) << "no stand-in hung";
    close(exit_fd);
    close(ready);
    return child;
  }

  fs::path pid_file() const { return dir_ / "pids"; }

  // Every process the stand-ins recorded: themselves when at fault, and what they
  // started.
  std::vector<pid_t> recorded() const {
    std::istringstream lines(read_file(pid_file()));
    std::vector<pid_t> pids;
    for (long pid = 0; lines >> pid;) {
      pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
  }

  // The recorded processes still running, each then killed, so that none outlives
  // the test whatever it found.
  std::vector<pid_t> survivors() const {
    std::vector<pid_t> running;
    for (const pid_t pid : recorded()) {
      if (is_running(pid)) {
        running.push_back(pid);
        kill(pid, SIGKILL);
      }
    }
    return running;
  }
};

TEST_F(CompareRunner, EndsEveryProcessARunLeavesAndSaysSo) {
  struct leftover_case {
    const char* fault;
    std::vector<std::string> args;
    std::size_t processes;  // the stand-in and what it started
    std::string message;
  };
  const leftover_case cases[] = {
      // A process of its own holding the pipes, in its process group.
      {"tally_par_b:sleeper",
       {},
       2,
       "tally_par_b, warm-up 1 of 1: exited leaving 1 process of its own running, now "
       "ended"},
      // A daemon, out of its process group and session, orphaned at once.
      {"tally_par_c:daemon",
       {},
       2,
       "tally_par_c, warm-up 1 of 1: exited leaving 1 process of its own running, now "
       "ended"},
      {"tally_par_a:sleeper_exit",
       {},
       2,
       "tally_par_a, warm-up 1 of 1: exited with status 3"},
      {"tally_par_d:hang_with_sleeper",
       {"--timeout", "1"},
       3,
       "tally_par_d, warm-up 1 of 1: did not finish within 1 s and was killed"},
  };
  for (const leftover_case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove(pid_file());
    const child_result result =
        compare_guarded(c.args, {std::string("FAKE_TALLY_FAULT=") + c.fault});
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "tally_compare: " + c.message + "\n");
    EXPECT_EQ(recorded().size(), c.processes);
    EXPECT_EQ(survivors(), std::vector<pid_t>{});
  }
}

TEST_F(CompareRunner, RefusesValuesNoRunCanHavePrintedAndNamesTheRun) {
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

// OpenMP settings of the user's own that would change what is measured unannounced.
const std::vector<std::string> shell_openmp = {"OMP_THREAD_LIMIT=1",
                                               "OMP_MAX_ACTIVE_LEVELS=0",
                                               "GOMP_SPINCOUNT=0",
                                               "KMP_BLOCKTIME=0",
                                               "LIBOMP_NUM_HIDDEN_HELPER_THREADS=0",
                                               "OMP_PROC_BIND=master"};

TEST_F(CompareRunner, GivesTheChildrenNoOpenMpSettingButThePlacementAndThosePassed) {
  struct environment_case {
    std::vector<std::string> args;
    const char* shown;
  };
  const environment_case cases[] = {
      {{}, "OMP_PLACES=cores OMP_PROC_BIND=spread"},
      {{"--bind", "none"}, "OMP_PROC_BIND=false"},
      {{"--env", "OMP_WAIT_POLICY=passive", "--env", "KMP_AFFINITY=none", "--env",
        "OMP_THREAD_LIMIT=2"},
       "KMP_AFFINITY=none OMP_PLACES=cores OMP_PROC_BIND=spread OMP_THREAD_LIMIT=2 "
       "OMP_WAIT_POLICY=passive"},
  };
  for (const environment_case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::vector<std::string> env = shell_openmp;
    env.push_back("FAKE_TALLY_FAULT=tally_par_c:show_openmp_environment");
    const child_result result = compare_guarded(c.args, env);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find(std::string("standard error: \"") + c.shown + "\""),
              std::string::npos)
        << result.err;
  }
}

// A run that succeeds but complains on standard error (libgomp of a value it ignores,
// as in --env OMP_WAIT_POLICY=bogus) is named in a note, not passed over in silence.
TEST_F(CompareRunner, NotesWhatARunSaidOnStandardError) {
  const child_result result =
      compare_guarded({"--runs", "2"}, {"FAKE_TALLY_FAULT=tally_par_c:complain"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("\nnote: tally_par_c wrote to standard error while it ran: "
                            "\"fake: invalid value for FAKE_SETTING\\n\": a setting it "
                            "was given may have been ignored\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("note: tally_par_a wrote"), std::string::npos) << result.out;
}

TEST_F(CompareRunner, SaysWhatTheChildrenGotInTheHeaderAndTheExport) {
  const fs::path json = dir_ / "results.json";
  const child_result result =
      compare_guarded({"--runs", "1", "--env", "OMP_WAIT_POLICY=passive", "--env",
                       "LC_ALL=C", "--export-json", json.string()},
                      shell_openmp);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // Left out: those set here, and any the test itself was started with (a sanitizer
  // build's OMP_TOOL_LIBRARIES).
  std::vector<std::string> withheld;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    if (setting.starts_with("OMP_") || setting.starts_with("GOMP_") ||
        setting.starts_with("KMP_")) {
      withheld.push_back(setting.substr(0, setting.find('=')));
    }
  }
  for (const std::string& setting : shell_openmp) {
    withheld.push_back(setting.substr(0, setting.find('=')));
  }
  std::sort(withheld.begin(), withheld.end());
  withheld.erase(std::unique(withheld.begin(), withheld.end()), withheld.end());
  std::string withheld_text;
  for (const std::string& name : withheld) {
    withheld_text += " " + name;
  }
  EXPECT_NE(result.out.find("2 threads spread over cores, with OMP_WAIT_POLICY=passive "
                            "LC_ALL=C; not passed on from this environment:" +
                            withheld_text + "; "),
            std::string::npos)
      << result.out;
  const nlohmann::json settings = nlohmann::json::parse(read_file(json))["settings"];
  EXPECT_EQ(settings["env"],
            nlohmann::json::parse(R"(["OMP_WAIT_POLICY=passive", "LC_ALL=C"])"));
  EXPECT_EQ(
      settings["openmp_environment"],
      nlohmann::json::parse(
          R"(["OMP_PLACES=cores", "OMP_PROC_BIND=spread", "OMP_WAIT_POLICY=passive"])"));
  EXPECT_EQ(settings["withheld_environment"], nlohmann::json(withheld));
}

TEST(CompareRunnerCommandLine, RefusesAnEnvSettingThatIsNotOneOrClashes) {
  const std::vector<std::string> cases[] = {
      {"--env", "OMP_THREAD_LIMIT"},
      {"--env", "=1"},
      {"--env", "1OMP=2"},
      {"--env", "OMP THREADS=2"},
      {"--env", "OMP_PROC_BIND=close"},
      {"--env", "OMP_PLACES=threads"},
      {"--env", "A=1", "--env", "A=2"},
      {"--env", "A=1", "B=2"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const child_result result =
        tally::testing::run_child(tally::testing::tally_compare_path, args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_TRUE(result.err.starts_with("tally_compare: ")) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(CompareRunner, NamesAProgramThatCannotRunAndWhyBeforeRunningAny) {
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

TEST_F(CompareRunner, SaysWhyADirIsNoDirectory) {
  const fs::path loop = dir_ / "loop";
  fs::create_symlink(loop, loop);
  const fs::path file = dir_ / "file";
  std::ofstream(file) << "a file\n";
  const std::pair<fs::path, const char*> cases[] = {
      {loop, "Too many levels of symbolic links"},
      {file, "not a directory"},
      {dir_ / "missing", "No such file or directory"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(reason);
    const child_result result =
        tally::testing::run_child(tally::testing::tally_compare_path, {"--dir", path});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "tally_compare: --dir: " + path.string() + ": " + reason +
                              " (see tally_compare --help)\n");
  }
}

TEST(CompareRunnerWithoutProc, AsksForDirWhenItCannotFindItsOwnDirectory) {
  if (tally::testing::built_with_sanitizers) {
    GTEST_SKIP() << "the sanitizers' run-times cannot work without /proc";
  }
  // /proc hidden under an empty file system, in a mount namespace of the test's own.
  const child_result result = tally::testing::run_child(
      "/usr/bin/unshare",
      {"--mount", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"",
       tally::testing::tally_compare_path, "--runs", "1"});
  if (result.err.starts_with("unshare:") || result.err.starts_with("mount:")) {
    GTEST_SKIP() << "no mount namespace here: " << result.err;
  }
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err,
            "tally_compare: cannot find its own directory, where the programs are "
            "(/proc/self/exe: No such file or directory): name it with --dir (see "
            "tally_compare --help)\n");
  EXPECT_EQ(result.out, "");
}

TEST_F(CompareRunner, SaysWhatEachProgramWasBuiltWithWhereTheyDiffer) {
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
      {"--runs", "1", "--warmup", "0", "--export-json", json.string()}, {});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const nlohmann::json results = nlohmann::json::parse(read_file(json))["results"];
  const std::string runtime = results[3]["openmp_runtime"].get<std::string>();
  EXPECT_TRUE(runtime.starts_with(gnu ? "libgomp.so." : "libomp.so.")) << runtime;
  EXPECT_NE(result.out.find("; built with " + compiler +
                            " (tally_serial, tally_par_a, tally_par_c, tally_par_d) and "
                            "Other C++ 1.0 (tally_par_b), OpenMP run-time none "
                            "(tally_par_a, tally_par_b, tally_par_d) and " +
                            runtime + " (tally_par_c)\n"),
            std::string::npos)
      << result.out;
  for (std::size_t slot = 0; slot < results.size(); ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(results[slot]["compiler"], slot == 2 ? other : compiler);
    EXPECT_EQ(results[slot]["openmp_runtime"].is_null(), slot != 3);
  }
}

TEST_F(CompareRunner, KnowsHowEachRunEndedWhenStartedWithSigchldIgnored) {
  struct ending_case {
    const char* fault;
    int exit_status;
    std::string message;  // the start of standard error
  };
  const ending_case cases[] = {
      {"tally_par_d:exit", 1,
       "tally_compare: tally_par_d, warm-up 1 of 1: exited with status 3; standard "
       "error: \"fake: failing on purpose\\n\"\n"},
      {"tally_serial:signal", 1,
       "tally_compare: tally_serial, warm-up 1 of 1: was ended by signal 9 (Killed)\n"},
      {"none:none", 0, ""},
  };
  for (const ending_case& c : cases) {
    SCOPED_TRACE(c.fault);
    const child_result result =
        compare_guarded({"--runs", "1"}, {std::string("FAKE_TALLY_FAULT=") + c.fault},
                        {"/usr/bin/env", "--ignore-signal=CHLD"});
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.err, c.message);
  }
}

TEST_F(CompareRunner, StartsEachRunInAProcessGroupOfItsOwn) {
  const child_result result =
      compare_guarded({}, {"FAKE_TALLY_FAULT=tally_par_a:show_process_group"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("standard error: \"leads its group\""), std::string::npos)
      << result.err;
}

// SIGHUP too: when the terminal closes, the run's process group is not among those
// the shell hangs up, so only tally_compare can end it.
TEST_F(CompareRunner, StopsAtSigintSigtermOrSighupEndingTheRunAndWritingNothing) {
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

TEST_F(CompareRunner, StopsAtSigtermWhileDrawingAndRemovesItsTemporaries) {
  // A gnuplot that hangs: the stand-in under that name, first on PATH.
  const fs::path bin = dir_ / "bin";
  const fs::path temporary = dir_ / "tmp";
  fs::create_directory(bin);
  fs::create_directory(temporary);
  fs::create_symlink(tally::testing::fake_program_path, bin / "gnuplot");
  const char* path = std::getenv("PATH");
  const fs::path chart = dir_ / "chart.svg";
  const tally::testing::started_child child = start_until_hanging(
      {"--runs", "1", "--plot", chart.string()},
      {"FAKE_TALLY_FAULT=gnuplot:hang", "TMPDIR=" + temporary.string(),
       "PATH=" + bin.string() + ":" + (path == nullptr ? "" : path)});
  kill(child.pid, SIGTERM);
  const child_result result = tally::testing::finish_child(child, guard_seconds);
  EXPECT_FALSE(result.hung);
  EXPECT_EQ(result.exit_status, 128 + SIGTERM);
  EXPECT_TRUE(fs::is_empty(temporary));
  EXPECT_FALSE(fs::exists(chart));
  EXPECT_EQ(recorded().size(), 1U);
  EXPECT_EQ(survivors(), std::vector<pid_t>{});
}

TEST_F(CompareRunner, ClearsTheProgressLineWhenStopped) {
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

}  // namespace
