// A fault is said as the end of a message whose caller names the run before it.
#include "runner/run_faults.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::runner {

// Puts into words what is wrong with a child's outcome or with a path, or gives nothing when no
// check finds a fault. Both checks name only the first cause that holds, so their order decides
// which one a message gives.
std::string quoted(const std::string& text) { return text::quoted(text, 160); }

std::optional<std::string> fault_of(const process::child_outcome& outcome,
                                    bool printed_a_run,
                                    const analysis::settings& chosen) {
  std::string fault;
  // Returns at once, so a start error never gets the standard error added below.
  if (!outcome.started) {
    return "could not be started: " + outcome.start_error;
  }
  if (!outcome.wait_error.empty()) {
    fault = "ended in a way that could not be learned: " + outcome.wait_error;
  } else if (outcome.timed_out) {
    // Tested before the signal, or a child killed at the limit could be reported by the signal
    // that killed it.
    fault = "did not finish within " + text::formatted("%g", chosen.timeout_seconds) +
            " s and was killed";
  } else if (outcome.signal != 0) {
    fault = "was ended by signal " + std::to_string(outcome.signal) + " (" +
            strsignal(outcome.signal) + ")";
  } else if (outcome.exit_status != 0) {
    fault = "exited with status " + std::to_string(outcome.exit_status);
  } else if (outcome.left_running > 0) {
    // Reached only with status 0: a run that exits well is still refused if it leaves processes
    // behind.
    fault = text::formatted("exited leaving %d %s of its own running, now ended",
                            outcome.left_running,
                            outcome.left_running == 1 ? "process" : "processes");
  } else if (!printed_a_run) {
    fault =
        "printed something other than the four lines of a run: " + quoted(outcome.out);
  } else {
    return std::nullopt;
  }
  if (!outcome.err.empty()) {
    fault += "; standard error: " + quoted(outcome.err);
  }
  return fault;
}

std::optional<std::string> why_not_runnable(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link is judged by its target.
  if (stat(path.c_str(), &status) != 0) {
    return std::string(std::strerror(errno));
  }
  // A directory is not a regular file either, so it needs testing first to be named as one.
  if (S_ISDIR(status.st_mode)) {
    return std::string("it is a directory");
  }
  if (!S_ISREG(status.st_mode)) {
    return std::string("it is not a regular file");
  }
  if (access(path.c_str(), X_OK) != 0) {
    return errno == EACCES ? std::string("it is not executable")
                           : std::string(std::strerror(errno));
  }
  return std::nullopt;
}

}  // namespace tally::runner
