// A child on a pseudo-terminal from forkpty, its terminal drained by a thread of its own.
#include "tests/support/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Two helpers that work as a pair: one derives a child's environment from this process's own, the
// other runs a program with it on a fresh terminal. The run forks, then a reader thread gathers
// the terminal's output while the caller's hook and the guarded wait go on. That thread alone
// writes the gathered text until it is joined, so nothing else may touch the text before then.
extern char** environ;

namespace tally::testing {

std::vector<std::string> environment_with(
    const std::vector<std::string>& added,
    std::initializer_list<std::string_view> dropped) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view setting = *entry;
    bool kept = true;
    for (const std::string_view name : dropped) {
      kept = kept && !setting.starts_with(name);
    }
    if (kept) {
      environment.emplace_back(setting);
    }
  }
  // An added setting does not replace an inherited one of the same name: unless that name is
  // dropped too, a lookup that takes the first match still finds the old value.
  environment.insert(environment.end(), added.begin(), added.end());
  return environment;
}

terminal_run run_on_terminal(std::vector<std::string> args,
                             std::vector<std::string> environment, unsigned short columns,
                             double guard_seconds, const std::string& stdout_path,
                             const std::function<void(int terminal)>& meanwhile) {
  // These pointers lead into the by-value parameters' own strings, and are made before the fork so
  // that the child has little to do before it execs.
  std::vector<char*> argv;
  std::vector<char*> envp;
  for (std::string& text : args) {
    argv.push_back(text.data());
  }
  for (std::string& text : environment) {
    envp.push_back(text.data());
  }
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    if (!stdout_path.empty()) {
      const int file = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(file, STDOUT_FILENO);
    }
    execve(argv[0], argv.data(), envp.data());
    // Unlike exit, this skips the exit handlers and buffered output copied from the test process.
    _exit(127);
  }
  terminal_run run;
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return run;
  }
  // Once every writer has ended the terminal gives what it holds, then EIO.
  std::thread reader([terminal, &run] {
    char buffer[4096];
    for (ssize_t got = 0; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
      run.shown.append(buffer, static_cast<std::size_t>(got));
    }
  });
  if (meanwhile) {
    meanwhile(terminal);
  }
  run.result = finish_child({pid, stdout_path, ""}, guard_seconds);
  // Joined after the child is finished, since the reader stops only when a read gives no more, and
  // before the close, so that its descriptor stays valid.
  reader.join();
  close(terminal);
  return run;
}

}  // namespace tally::testing
