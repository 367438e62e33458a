// Tests how tally_compare runs the five: how each run ended is always known, and no
// process a run started outlives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/child_process.hpp"
#include "tests/stand_ins.hpp"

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
    args.insert(args.begin(), {"--dir", dir_.string()});
    env.push_back("FAKE_TALLY_PIDS=" + pid_file().string());
    std::string program = tally::testing::tally_compare_path;
    if (!launcher.empty()) {
      args.insert(args.begin(), program);
      args.insert(args.begin(), launcher.begin() + 1, launcher.end());
      program = launcher.front();
    }
    const auto child =
        tally::testing::start_child(program, args, env, (dir_ / "compare.out").string(),
                                    (dir_ / "compare.err").string());
    return tally::testing::finish_child(child, guard_seconds);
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

}  // namespace
