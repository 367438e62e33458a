// tally_compare --help: every option CLI11 knows, grouped, each with its limits and
// its default, wrapped to a width.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace tally::cli {

// The groups the help lists its options under, in its order; an option set in no
// group of these is listed after them, under its own group's name.
inline constexpr const char* help_groups[] = {"What to run", "How many",    "Output",
                                              "Gating",      "Explanation", "Help"};

// The narrowest and the widest the help is laid out for, whatever the terminal.
inline constexpr std::size_t narrowest_help = 40;
inline constexpr std::size_t widest_help = 100;

// The help of `app`: its usage and description, then each group's options, each as
// its names and type name, then its description and default, and last the exit
// statuses of `exit_statuses`. Every line fits `columns` (taken between narrowest_help
// and widest_help) but for a word wider than the room, which stays whole.
std::string help_text(const CLI::App& app, std::size_t columns);

}  // namespace tally::cli
