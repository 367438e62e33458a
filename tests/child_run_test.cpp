// Tests the run of one child process: how it ended is known, or said to be unknown,
// and never guessed.
#include "process/child_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "built_programs.hpp"

namespace {

using tally::compare::child_outcome;
using tally::compare::run_program;

TEST(RunProgram, SaysWhenHowAChildEndedCannotBeLearned) {
  struct ending_case {
    void (*disposition)(int);
    int exit_status;
    bool known;
  };
  // With SIGCHLD ignored the system reaps children itself, and their status is lost.
  const ending_case cases[] = {{SIG_DFL, 3, true}, {SIG_IGN, -1, false}};
  for (const ending_case& c : cases) {
    SCOPED_TRACE(c.known ? "SIGCHLD at its default" : "SIGCHLD ignored");
    struct sigaction chosen {};
    struct sigaction previous {};
    chosen.sa_handler = c.disposition;
    sigaction(SIGCHLD, &chosen, &previous);
    const child_outcome run = run_program(tally::testing::fake_program_path, {},
                                          {"FAKE_TALLY_FAULT=fake_program:exit"}, 60.0);
    sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.wait_error.empty(), c.known) << run.wait_error;
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.signal, 0);
  }
}

}  // namespace
