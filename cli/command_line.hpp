// tally_compare's command line: options in, report and exports out, an exit status.
#pragma once

namespace tally::cli {

// Runs tally_compare. Returns one of cli/exit_status.hpp's `exit_statuses`: after a
// stop signal (SIGINT, SIGTERM or SIGHUP), 128 plus its number, with no further
// output written.
int run_command_line(int argc, char** argv);

}  // namespace tally::cli
