// The checks of tally_compare's option values, each a CLI11 validator whose refusal
// names what the value could be.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tally::cli {

// The longest name a run may have, in bytes: a header's, not a paragraph's.
inline constexpr std::size_t longest_run_name = 80;

// A --dir that is a directory this process can look into.
CLI::Validator programs_directory();

// A whole number from `least` to `most`, rewritten in plain decimal digits.
CLI::Validator whole_number(std::int32_t least, std::int32_t most);

// A decimal number of `unit` from `least` to `most`.
CLI::Validator decimal_number(double least, double most, const char* unit);

// --bind's modes' names, `between` between them and `last` before the last.
std::string placement_names(std::string_view between, std::string_view last);

// --bind's mode, by name, made its binding.
CLI::Validator placement_name();

// A setting for --env: NAME=VALUE, a name a shell could set and not a placement of
// the threads, which --bind sets.
CLI::Validator passed_setting();

// For every path option, read or written: not empty, and not starting as an option
// does, but for `-`, standard output's name for the exports.
CLI::Validator file_path();

// A run's name: up to `longest_run_name` bytes the report can show as they are, on
// one line, not starting as an option does.
CLI::Validator run_name();

// A chart's file, drawn as SVG or PNG by its name.
CLI::Validator chart_name();

// --color's value, by name: auto, always or never.
CLI::Validator colour_name();

}  // namespace tally::cli
