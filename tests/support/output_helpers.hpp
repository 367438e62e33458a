// Helpers for tests of what tally_compare writes: its exports, its chart, its report.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "built_programs.hpp"

extern char** environ;

namespace tally::testing {

// The CSV export of the stand-ins: a header and a row per program.
inline bool is_csv_export(const std::string& text) {
  return text.starts_with("program,count,") &&
         std::count(text.begin(), text.end(), '\n') == 6;
}

// The status of `path` itself, a symlink's and not that of what it leads to.
inline struct stat lstat_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
  return status;
}

// A character device at `path` like the system's `system_device`: made here where this
// process may make devices, the system's own elsewhere (there it cannot be harmed).
inline std::filesystem::path device_like(const std::filesystem::path& path,
                                         const char* system_device) {
  struct stat status {};
  if (stat(system_device, &status) != 0) {
    ADD_FAILURE() << system_device << ": " << std::strerror(errno);
    return path;
  }
  if (mknod(path.c_str(), S_IFCHR | 0666, status.st_rdev) == 0) {
    return path;
  }
  EXPECT_EQ(errno, EPERM) << std::strerror(errno);
  return system_device;
}

// Where one of a child's standard descriptors goes: this process's descriptor `from`
// when it is set, else the file `path` (standard input reads it, the others write it
// afresh), else nowhere: closed, as a shell's `>&-` leaves it.
struct standard_descriptor {
  int fd = -1;
  int from = -1;
  std::string path{};
};

// tally_compare over the stand-ins in `dir` with `args`, its standard descriptors as
// `descriptors` give them (one not given is this process's), started as a shell
// starts it (SIGPIPE at its default, whatever this process's disposition), in a
// process group of its own when `own_group`; returns its ID.
inline pid_t spawn_compare(const std::filesystem::path& dir,
                           const std::vector<std::string>& args,
                           const std::vector<standard_descriptor>& descriptors,
                           bool own_group = false) {
  std::vector<std::string> texts = {tally_compare_path, "--dir", dir.string()};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const standard_descriptor& given : descriptors) {
    if (given.from >= 0) {
      posix_spawn_file_actions_adddup2(&actions, given.from, given.fd);
    } else if (!given.path.empty()) {
      posix_spawn_file_actions_addopen(
          &actions, given.fd, given.path.c_str(),
          given.fd == STDIN_FILENO ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else {
      posix_spawn_file_actions_addclose(&actions, given.fd);
    }
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (own_group) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  const int spawn_error =
      posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  EXPECT_EQ(spawn_error, 0) << std::strerror(spawn_error);
  return pid;
}

// tally_compare over the stand-ins in `dir` with `args`, its standard output the
// descriptor `out` and its standard error the file `err`; returns its ID.
inline pid_t start_with_output(const std::filesystem::path& dir,
                               const std::vector<std::string>& args, int out,
                               const std::filesystem::path& err) {
  return spawn_compare(dir, args, {{STDOUT_FILENO, out}, {STDERR_FILENO, -1, err}});
}

}  // namespace tally::testing
