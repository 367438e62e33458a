// Runs a program on a pseudo-terminal of its own, as a shell on a terminal would.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.hpp"

namespace tally::testing {

// This process's environment without the settings whose names begin as one of
// `dropped` does ("TERM=" drops TERM alone), and `added` ("NAME=value" each) after it.
std::vector<std::string> environment_with(
    const std::vector<std::string>& added,
    std::initializer_list<std::string_view> dropped = {});

// What a child on a terminal did, and everything the terminal showed until its every
// writer closed it. The child hung when it ran past the guard, and was then killed
// with its process group; a child that could not be started exits -1 and fails the
// test.
struct terminal_run {
  child_result result;
  std::string shown;
};

// Runs `args` (argv[0] is the program itself) with exactly `environment` on a terminal
// `columns` wide, 24 rows high, whose controlling process it is, as a shell's job is;
// its standard output goes to `stdout_path` when given, else to the terminal with
// standard error. `meanwhile`, when given, runs once the child has started and is
// handed the test's side of the terminal (to resize it, say); the terminal is read
// all the while, so a full one never holds the child back.
terminal_run run_on_terminal(std::vector<std::string> args,
                             std::vector<std::string> environment, unsigned short columns,
                             double guard_seconds, const std::string& stdout_path = "",
                             const std::function<void(int terminal)>& meanwhile = {});

}  // namespace tally::testing
