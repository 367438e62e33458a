// Runs a program as a child process, as a user would, and captures what it did.
#pragma once

#include <string>
#include <vector>

namespace tally::testing {

struct child_result {
  int exit_status = -1;  // -1 when the child did not exit normally
  int signal = 0;        // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

// Runs `program` with `args` (argv[0] is the program itself) and the parent's
// environment, with `extra_env` ("NAME=value" each) set over it. Standard output goes to
// `stdout_path` when given and is then not captured.
child_result run_child(const std::string& program,
                       const std::vector<std::string>& args = {},
                       const std::vector<std::string>& extra_env = {},
                       const char* stdout_path = nullptr);

}  // namespace tally::testing
