// Child processes through posix_spawn, with output captured in memory files.
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace tally::testing {
namespace {

// A file of no directory, so that tests run at once never meet in one; it lives as
// long as its descriptor.
int anonymous_file() {
  const int fd = memfd_create("tally-test", MFD_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
  }
  return fd;
}

std::string read_all(int fd) {
  std::string text;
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
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The parent's environment, less what `extra_env` sets anew, and then `extra_env`.
// The width the tester's shell states is left out: a report is laid out for it, and
// a test states the width it checks.
std::vector<std::string> environment_with(const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view inherited(*entry);
    if (inherited.starts_with("COLUMNS=")) {
      continue;
    }
    const auto sets_anew = [&](const std::string& setting) {
      const std::size_t name_end = setting.find('=');
      return inherited.substr(0, name_end + 1) ==
             std::string_view(setting).substr(0, name_end + 1);
    };
    if (std::none_of(extra_env.begin(), extra_env.end(), sets_anew)) {
      env_text.emplace_back(inherited);
    }
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  return env_text;
}

void read_status(int status, child_result& result) {
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

std::string read_path(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? std::string() : read_all(fd);
}

// Where a child's standard output or error goes: a descriptor of ours when `fd` is
// set, else the file `path` opened with `flags`.
struct destination {
  int fd = -1;
  const char* path = nullptr;
  int flags = O_WRONLY;
};

void redirect(posix_spawn_file_actions_t& actions, int stream, const destination& to) {
  if (to.fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, to.fd, stream);
  } else {
    posix_spawn_file_actions_addopen(&actions, stream, to.path, to.flags, 0600);
  }
}

// Every child of the tests starts here, its standard input empty so that none waits
// on a terminal; in a process group of its own when `own_group`, so that a hang can
// be ended with all it started.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& extra_env, const destination& out,
            const destination& err, bool own_group) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const std::vector<char*> argv = null_terminated(argv_text);
  std::vector<std::string> env_text = environment_with(extra_env);
  const std::vector<char*> envp = null_terminated(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  redirect(actions, STDOUT_FILENO, out);
  redirect(actions, STDERR_FILENO, err);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = 0;
  const int spawn_error =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0) {
    throw std::runtime_error(program + ": " + std::strerror(spawn_error));
  }
  return pid;
}

void reap(pid_t pid, child_result& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  read_status(status, result);
}

}  // namespace

child_result run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env,
                       const char* stdout_path) {
  const int out_fd = stdout_path == nullptr ? anonymous_file() : -1;
  const int err_fd = anonymous_file();
  const pid_t pid = spawn(program, args, extra_env, {.fd = out_fd, .path = stdout_path},
                          {.fd = err_fd}, false);
  child_result result;
  reap(pid, result);
  if (out_fd >= 0) {
    result.out = read_all(out_fd);
  }
  result.err = read_all(err_fd);
  return result;
}

started_child start_child(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env,
                          const std::string& out_path, const std::string& err_path) {
  constexpr int fresh = O_WRONLY | O_CREAT | O_TRUNC;
  const pid_t pid =
      spawn(program, args, extra_env, {.path = out_path.c_str(), .flags = fresh},
            {.path = err_path.c_str(), .flags = fresh}, true);
  return {pid, out_path, err_path};
}

child_result finish_child(const started_child& child, double guard_seconds) {
  child_result result;
  const int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
  if (exit_fd < 0) {
    throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
  }
  pollfd ended = {exit_fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&ended, 1, static_cast<int>(guard_seconds * 1000));
  } while (ready < 0 && errno == EINTR);
  close(exit_fd);
  if (ready == 0) {
    result.hung = true;
    kill(-child.pid, SIGKILL);
  }
  reap(child.pid, result);
  result.out = read_path(child.out_path);
  result.err = read_path(child.err_path);
  return result;
}

}  // namespace tally::testing
