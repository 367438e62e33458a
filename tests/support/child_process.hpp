// Runs a program as a child process, as a user would, and captures what it did.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tally::testing {

// `text` with every run of spaces and line ends as one space: what a report says,
// however its lines were folded to fit a width.
inline std::string as_said(std::string_view text) {
  std::string said;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n';
    if (!space || said.empty() || said.back() != ' ') {
      said += space ? ' ' : c;
    }
  }
  return said;
}

// Whether the report `out` says `phrase`, however either's lines were folded.
inline bool says(std::string_view out, std::string_view phrase) {
  return as_said(out).find(as_said(phrase)) != std::string::npos;
}

struct child_result {
  int exit_status = -1;  // -1 when the child did not exit normally
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool hung = false;     // still running at the end of `finish_child`'s guard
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

// A child started by `start_child`, running until `finish_child` has waited for it.
struct started_child {
  int pid = -1;
  std::string out_path;
  std::string err_path;
};

// Starts `program` as `run_child` does, but in a process group of its own and with
// standard output and error written to the files `out_path` and `err_path`.
started_child start_child(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env,
                          const std::string& out_path, const std::string& err_path);

// Waits for `child` to end and returns what it did. A guard against a hang only,
// never a measure: a child still running after `guard_seconds` is killed with its
// process group, and the result says it hung.
child_result finish_child(const started_child& child, double guard_seconds);

}  // namespace tally::testing
