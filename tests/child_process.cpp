// Child processes through posix_spawn, with output captured through temporary files.
#include "tests/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

// Runs a child process to its end and returns how it ended and what it wrote. Argument and
// environment strings are first turned into pointer arrays, the child's descriptors are then set
// up, and the output is read back only after the wait. Output goes to files rather than pipes, so
// a child that writes a lot cannot stall on a full pipe while the parent waits.
extern char** environ;

namespace tally::testing {
namespace {

// A temporary file, already unlinked, that lives as long as its descriptor.
int anonymous_file() {
  char name[] = "/tmp/tally-test-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
  }
  unlink(name);
  return fd;
}

std::string read_all(int fd) {
  std::string text;
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
  // offset stands at the end of the output; without the rewind nothing would be read.
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n = read(fd, buffer, sizeof buffer); n > 0;
       n = read(fd, buffer, sizeof buffer)) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// The C strings of `texts`, ended by a null pointer, as posix_spawn takes them.
std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  // The pointers lead into `texts` itself, so those strings must outlive the result and stay
  // unchanged while it is in use.
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

child_result run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env,
                       const char* stdout_path) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const std::vector<char*> argv = null_terminated(argv_text);

  // The parent's environment, less what `extra_env` sets anew.
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view inherited(*entry);
    const auto sets_anew = [&](const std::string& setting) {
      // The '=' takes part in the comparison: the setting "A=1" replaces an inherited "A=2" but
      // leaves "AB=2", whose first two characters are "AB".
      const std::size_t name_end = setting.find('=');
      return inherited.substr(0, name_end + 1) ==
             std::string_view(setting).substr(0, name_end + 1);
    };
    if (std::none_of(extra_env.begin(), extra_env.end(), sets_anew)) {
      env_text.emplace_back(inherited);
    }
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  const std::vector<char*> envp = null_terminated(env_text);

  const int out_fd = stdout_path == nullptr ? anonymous_file() : -1;
  const int err_fd = anonymous_file();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdout_path != nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);

  pid_t pid = 0;
  // The error comes back as the return value, not in errno, and `program` is taken as a path with
  // no search of PATH.
  const int spawn_error =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) {
    throw std::runtime_error(program + ": " + std::strerror(spawn_error));
  }
  int status = 0;
  // A signal handled in the parent can interrupt the wait before the child has ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  child_result result;
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (out_fd >= 0) {
    result.out = read_all(out_fd);
  }
  result.err = read_all(err_fd);
  return result;
}

}  // namespace tally::testing
