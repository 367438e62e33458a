// Refusals as a table: what a program is given, and the exit status and one line it
// must answer with; one loop runs them all.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.hpp"

namespace tally::testing {

struct refusal {
  std::vector<std::string> args;
  // The line on standard error: the whole of it when it ends in a line end (as
  // `usage_line` makes one), else a part it must hold; empty for any one line.
  std::string message{};
  int exit_status = 2;
};

// "tally_compare: `message` (see tally_compare --help)\n": the whole line with which
// the command line refuses what it was given.
std::string usage_line(std::string_view message);

// The whole line with which tally_probe refuses any argument it does not take.
inline constexpr const char* probe_usage =
    "tally_probe: usage: tally_probe [--team-start THREADS | --round-costs | --sweep "
    "[--repeats N] [--usable CPUS] [--progress]]\n";

// Runs each of `refusals` through `run` and expects its exit status, nothing on
// standard output, and on standard error one line that begins with `prefix`, says
// its message as the refusal gives it, and holds no escape a terminal would obey.
// `after`, when given, then checks what the refusal must have left alone.
void expect_refusals(
    std::span<const refusal> refusals,
    const std::function<child_result(const std::vector<std::string>& args)>& run,
    std::string_view prefix = "tally_compare: ", const std::function<void()>& after = {});

// The same, each refusal's arguments given to `program` alone (tally_compare's when
// none is named), whose line begins with its name.
void expect_refusals(std::span<const refusal> refusals);
void expect_refusals_of(const std::string& program, std::span<const refusal> refusals);

}  // namespace tally::testing
