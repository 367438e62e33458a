// Tests the run of one child process: how it ended is known, or said to be unknown,
// and never guessed.
#include "process/child_run.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "built_programs.hpp"

namespace {

using tally::process::child_outcome;
using tally::process::run_program;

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

// The team a program got is seen, not assumed: its threads that did work while it
// ran, however many its step asks for.
TEST(RunProgram, SeesTheThreadsThatWorked) {
  if (tally::testing::built_with_sanitizers) {
    GTEST_SKIP() << "a sanitizer's run-time works on threads of its own";
  }
  struct team_case {
    const char* program;
    std::vector<std::string> environment;
    std::int32_t threads;
  };
  const team_case cases[] = {
      {"tally_serial", {}, 1},
      {"tally_par_a", {}, 2},
      {"tally_par_c", {"OMP_THREAD_LIMIT=1"}, 1},
      // A second thread that works a moment, or a few ticks beside fifty, and idles
      // did no share of the work; one that works throughout did.
      {"fake_program", {"FAKE_TALLY_FAULT=fake_program:second_thread_2"}, 1},
      {"fake_program", {"FAKE_TALLY_FAULT=fake_program:second_thread_20"}, 1},
      {"fake_program", {"FAKE_TALLY_FAULT=fake_program:second_thread_all"}, 2},
  };
  for (const team_case& c : cases) {
    SCOPED_TRACE(c.program + (c.environment.empty() ? "" : " " + c.environment.front()));
    const char* path = c.program == std::string("fake_program")
                           ? tally::testing::fake_program_path
                           : nullptr;
    for (const auto& built : tally::testing::built_programs) {
      path = std::string(built.name) == c.program ? built.path : path;
    }
    ASSERT_NE(path, nullptr);
    const child_outcome run = run_program(path, {}, c.environment, 600.0);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.threads_seen, c.threads);
    EXPECT_FALSE(run.cpus_seen.empty());
    EXPECT_TRUE(std::is_sorted(run.cpus_seen.begin(), run.cpus_seen.end()));
  }
}

// Two threads at work on one CPU take turns on it: each waits for it about half the
// run, and the wait is seen from the child's own scheduler statistics.
TEST(RunProgram, SeesThreadsWaitForACpu) {
  if (tally::testing::built_with_sanitizers) {
    GTEST_SKIP() << "a sanitizer's run-time works on threads of its own";
  }
  if (!std::ifstream("/proc/self/schedstat").good()) {
    GTEST_SKIP() << "this kernel keeps no scheduler statistics";
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::size_t first = 0;
  while (!CPU_ISSET(first, &allowed)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // The child inherits the mask; this process gets its own back at once.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const child_outcome run =
      run_program(tally::testing::fake_program_path, {},
                  {"FAKE_TALLY_FAULT=fake_program:second_thread_all"}, 600.0);
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.threads_seen, 2);
  // Each thread works 0.5 s of processor time, so each waits about as long for it.
  EXPECT_GE(run.waited_seconds, 0.3);
  EXPECT_LE(run.waited_seconds, run.wall_seconds * 2);
}

// A thread's share is judged against the busiest thread's, in whole ticks.
TEST(SeenAtWork, IsAShareOfTheWorkToldFromNone) {
  struct share_case {
    long ticks;
    long busiest_ticks;
    bool at_work;
  };
  const share_case cases[] = {
      {0, 0, false},  {0, 50, false},    {1, 1, true},      {1, 50, false},
      {2, 2, true},   {3, 50, false},    {4, 50, false},    {5, 50, true},
      {25, 50, true}, {50, 50, true},    {2, 20, true},     {1, 2, true},
      {1, 11, false}, {99, 1000, false}, {100, 1000, true},
  };
  for (const share_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ticks) + " of " + std::to_string(c.busiest_ticks));
    EXPECT_EQ(tally::process::seen_at_work(c.ticks, c.busiest_ticks), c.at_work);
  }
}

}  // namespace
