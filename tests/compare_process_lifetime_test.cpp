// Tests that tally_compare knows how each run ended, and that no run's process lives on.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/recording_stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;

using CompareProcessLifetime = tally::testing::CompareOverRecordingStandIns;

TEST_F(CompareProcessLifetime, EndsEveryProcessARunLeavesAndSaysSo) {
  struct leftover_case {
    const char* fault;
    std::vector<std::string> args;
    // Compared with the pids recorded, so that an empty list of survivors cannot pass merely
    // because the extra process never started.
    std::size_t processes;  // the stand-in and what it started
    // A run's own failure takes precedence: sleeper_exit also leaves a process, yet its line gives
    // just the status 3.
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
    // The cases share one pid file, so it is cleared for the count to be of this case alone;
    // removing an absent file is no error.
    fs::remove(pid_file());
    const child_result result =
        compare_guarded(c.args, {std::string("FAKE_TALLY_FAULT=") + c.fault});
    // A leftover process holding a pipe's write end keeps its reader from seeing end of file,
    // which could show as a hang.
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "tally_compare: " + c.message + "\n");
    EXPECT_EQ(recorded().size(), c.processes);
    EXPECT_EQ(survivors(), std::vector<pid_t>{});
  }
}

// An ignored SIGCHLD is inherited through exec, and the kernel then discards the status of
// children that end, so waiting for them would fail with ECHILD unless tally_compare restores the
// default.
TEST_F(CompareProcessLifetime, KnowsHowEachRunEndedWhenStartedWithSigchldIgnored) {
  struct ending_case {
    const char* fault;
    int exit_status;
    std::string message;  // the start of standard error
  };
  // The last case names none of the programs, so it checks that successful runs are recognised
  // too.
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

TEST_F(CompareProcessLifetime, StartsEachRunInAProcessGroupOfItsOwn) {
  const child_result result =
      compare_guarded({}, {"FAKE_TALLY_FAULT=tally_par_a:show_process_group"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("standard error: \"leads its group\""), std::string::npos)
      << result.err;
}

}  // namespace
