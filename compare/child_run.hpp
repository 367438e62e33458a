// One run of a program as a child process, with a time limit and its resource use.
#pragma once

#include <string>
#include <vector>

namespace tally::compare {

struct child_outcome {
  bool started = false;       // false when it could not be started; see `start_error`
  std::string start_error;    // the system's reason, when not started
  bool timed_out = false;     // killed after the time limit
  int exit_status = -1;       // the status it exited with; -1 when ended by a signal
  int signal = 0;             // the signal that ended it; 0 when it exited
  std::string out;            // its standard output, up to a limit
  std::string err;            // its standard error, up to a limit
  double wall_seconds = 0.0;  // from just before it was started until it was reaped
  double cpu_seconds = 0.0;   // user plus system time of the child
};

// This process's own environment, "NAME=value" each, to pass on to a child.
std::vector<std::string> inherited_environment();

// Runs `program` (a path, never looked up or passed through a shell) with the
// arguments `args` after argv[0], the environment `environment` ("NAME=value" each)
// and standard input from /dev/null, in `working_directory` when one is given (then
// `program` must be an absolute path). A child still running after `timeout_seconds`
// is killed.
child_outcome run_program(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& environment,
                          double timeout_seconds,
                          const std::string& working_directory = {});

}  // namespace tally::compare
