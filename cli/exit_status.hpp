// tally_compare's exit statuses: one table, which the code returns by name and --help
// and docs/options.md list, and how a run's outcomes make one status.
#pragma once

#include "analysis/results.hpp"

namespace tally::cli {

inline constexpr int status_done = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_bad_command_line = 2;
inline constexpr int status_slower = 3;
inline constexpr int status_imprecise = 4;
// Plus the signal's number.
inline constexpr int status_stopped = 128;

// What each status says, in the order --help lists them.
struct exit_status_meaning {
  int status;
  const char* meaning;
};
inline constexpr exit_status_meaning exit_statuses[] = {
    {status_done, "done"},
    {status_failed, "refused, or an output or tally_probe failed"},
    {status_bad_command_line, "a bad command line or an unusable baseline"},
    {status_slower, "the gate found a program slower"},
    {status_imprecise, "--precision not reached"},
    {status_stopped,
     "stopped by signal N (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP)"},
};

// The status as --help shows it: "128 + N" for a stop.
std::string status_shown(const exit_status_meaning& listed);

// The status once the report and the outputs are written: status_failed when either
// failed (`failed`); else what --fail-if-slower (`fail_if_slower`, below 0 without
// it) found, said in one line on standard error whether it passed or not; else
// status_imprecise when --precision was not reached or could not be judged, said so
// too, a script that asked for a precision not to take its absence for success.
int final_status(const analysis::comparison& done, bool failed, double fail_if_slower);

}  // namespace tally::cli
