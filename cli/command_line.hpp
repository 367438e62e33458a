// tally_compare's command line: options in, report and exports out, an exit status.
#pragma once

namespace tally::compare {

// Runs tally_compare. Returns 0 after a comparison, 1 when it was refused or a
// result could not be written, 2 for a bad command line or an unusable --baseline,
// 3 when --fail-if-slower found a program slower (and nothing else failed), and
// 128 plus the signal's
// number after SIGINT, SIGTERM or SIGHUP, with no further output written.
int run_command_line(int argc, char** argv);

}  // namespace tally::compare
