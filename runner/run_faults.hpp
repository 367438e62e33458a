// Why a child's run cannot be used, and why a program cannot be run: for the rounds
// and the probe's session alike. Private to tally::runner.
#pragma once

#include <optional>
#include <string>

#include "analysis/results.hpp"
#include "process/child_run.hpp"

namespace tally::runner {

// Text a program printed, quoted on one line and cut short, for a message.
std::string quoted(const std::string& text);

// Why a run cannot be used, or nothing when it ended well and printed the four lines
// (`printed_a_run`: its output parsed).
std::optional<std::string> fault_of(const process::child_outcome& outcome,
                                    bool printed_a_run, const analysis::settings& chosen);

// Why `path` cannot be run as a program, or nothing: checked for all five before any
// runs, so that a bad one is not found only after the others have run, and for the
// probe before each timing of the costs.
std::optional<std::string> why_not_runnable(const std::string& path);

}  // namespace tally::runner
