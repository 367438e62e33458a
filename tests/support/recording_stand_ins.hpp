// Stand-ins that record each process they start, for tests of how tally_compare runs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/stand_ins.hpp"

namespace tally::testing {

// Longer than any case over these stand-ins takes, even under a sanitizer: a guard
// against a hang.
inline constexpr double guard_seconds = 60.0;

// Whether `pid` still runs; one that has ended and waits to be reaped does not.
inline bool is_running(pid_t pid) {
  if (kill(pid, 0) != 0) {
    return false;
  }
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() &&
         stat[name_end + 2] != 'Z' && stat[name_end + 2] != 'X';
}

// The stand-ins over which tally_compare runs here record every process they start.
class CompareOverRecordingStandIns : public CompareOverStandIns {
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
    return finish_child(start_compare(args, env, launcher), guard_seconds);
  }

  started_child start_compare(std::vector<std::string> args, std::vector<std::string> env,
                              std::vector<std::string> launcher = {}) {
    args.insert(args.begin(), {"--dir", dir_.string()});
    env.push_back("FAKE_TALLY_PIDS=" + pid_file().string());
    std::string program = tally_compare_path;
    if (!launcher.empty()) {
      args.insert(args.begin(), program);
      args.insert(args.begin(), launcher.begin() + 1, launcher.end());
      program = launcher.front();
    }
    return start_child(program, args, env, (dir_ / "compare.out").string(),
                       (dir_ / "compare.err").string());
  }

  // tally_compare started with `args` and `env` over stand-ins, one of which will
  // hang and say so through a FIFO; returns once it has, and fails when
  // tally_compare ends first or the guard passes.
  started_child start_until_hanging(std::vector<std::string> args,
                                    std::vector<std::string> env) {
    const std::filesystem::path fifo = dir_ / "ready";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int ready = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(ready, 0);
    env.push_back("FAKE_TALLY_READY=" + fifo.string());
    const started_child child = start_compare(args, env);
    const int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    pollfd watched[2] = {{ready, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    while (poll(watched, 2, static_cast<int>(guard_seconds * 1000)) < 0) {
    }
    EXPECT_NE(watched[0].revents & POLLIN, 0) << "no stand-in hung";
    close(exit_fd);
    close(ready);
    return child;
  }

  std::filesystem::path pid_file() const { return dir_ / "pids"; }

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

}  // namespace tally::testing
