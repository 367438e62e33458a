// What the command line is refused for: what CLI11 refuses, said in our words, and
// options that do not go together. Private to tally::cli.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "cli/options.hpp"

namespace tally::cli {

// Parses `argv` into `app`'s options. The exit status when the command line ends
// here: after the help or the version (0, or 1 when it could not be written), or at a
// mistake (2); nothing when it goes on.
std::optional<int> parse(CLI::App& app, int argc, char** argv);

// The exit status for options of a comparison of runs that do not go together, said
// on standard error, or nothing.
std::optional<int> refuse_combinations(const choices& given);

// The same under --compare, whose options `app` holds: nothing is run or drawn, and
// its files cannot be written over.
std::optional<int> refuse_saved_runs(const CLI::App& app, const choices& given);

}  // namespace tally::cli
