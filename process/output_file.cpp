// An output never destroys what its path names: a link stays a link, a device stays a
// device, a private file stays private, and a reader never sees half of a file.
#include "process/output_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "process/stop_signals.hpp"

namespace tally::process {
namespace {

// What the kernel follows before it gives up with ELOOP.
constexpr int most_links_followed = 40;

std::string reason() { return std::strerror(errno); }

bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Leaves errno set when it fails. It waits in poll, never in write, so that a stop
// signal ends a wait on a reader that does not read (a FIFO's, or a pipe's that is
// our own standard output): once poll finds room in a pipe, a piece of PIPE_BUF
// bytes fits without waiting.
bool write_all(int fd, const std::string& contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    pollfd ready[2] = {{fd, POLLOUT, 0}, {stop_signal_descriptor(), POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (ready[1].revents != 0) {
      errno = EINTR;
      return false;
    }
    const std::size_t piece = std::min<std::size_t>(contents.size() - written, PIPE_BUF);
    const ssize_t wrote = write(fd, contents.data() + written, piece);
    if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (wrote <= 0) {
      if (wrote == 0) {
        errno = EIO;
      }
      return false;
    }
    written += static_cast<std::size_t>(wrote);
  }
  return true;
}

// SIGPIPE is held back while an output is written, so that a FIFO's or pipe's
// reader that leaves makes the write fail with EPIPE instead of ending the program.
class sigpipe_held {
 public:
  sigpipe_held() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  sigpipe_held(const sigpipe_held&) = delete;
  sigpipe_held& operator=(const sigpipe_held&) = delete;
  ~sigpipe_held() {
    // Only a SIGPIPE raised by our own writes is taken away.
    if (!already_pending_) {
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t pipe_{};
  sigset_t before_{};
  bool already_pending_ = false;
};

// What `path` names once its symlinks are followed, which need not exist yet (a link
// to a new file). Leaves errno set when it fails.
std::optional<std::string> final_target(std::string path) {
  for (int followed = 0; followed <= most_links_followed; ++followed) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return path;
    }
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    path = target.starts_with('/') || slash == std::string::npos
               ? target
               : path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return std::nullopt;
}

// Without blocking, so that a stop signal ends the wait for a FIFO's reader to come
// (a blocking open is restarted after the signal's handler) or to read.
std::optional<std::string> write_in_place(const std::string& path,
                                          const std::string& contents) {
  constexpr int flags = O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  int fd = open(path.c_str(), flags);
  struct stat status {};
  while (fd < 0 && errno == ENXIO && stat(path.c_str(), &status) == 0 &&
         S_ISFIFO(status.st_mode)) {
    // Nothing runs meanwhile that a look every few milliseconds could disturb.
    pollfd stop = {stop_signal_descriptor(), POLLIN, 0};
    poll(&stop, 1, 10);
    throw_if_stopped();
    fd = open(path.c_str(), flags);
  }
  if (fd < 0) {
    return reason();
  }
  if (!write_all(fd, contents)) {
    const std::string why = reason();
    close(fd);
    throw_if_stopped();
    return why;
  }
  if (close(fd) != 0) {
    return reason();
  }
  return std::nullopt;
}

// `existing`: the file `target` names now, or nothing for a new one.
std::optional<std::string> replace_file(const std::string& target,
                                        const std::string& contents,
                                        const struct stat* existing) {
  // A rename asks only the directory, but a shell's redirection would refuse a file
  // this process may not write, and so does an output.
  if (existing != nullptr && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return reason();
  }
  // A name of fixed, short length: one derived from the target's could push a valid
  // name past the system's limit.
  const std::size_t slash = target.rfind('/');
  std::string temporary =
      (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
      ".tally_compare.XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return reason();
  }
  mode_t mode = 0;
  if (existing != nullptr) {
    // Giving the file away is for root only; others keep it as their own.
    if (fchown(fd, existing->st_uid, existing->st_gid) != 0) {
      errno = 0;
    }
    mode = existing->st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = static_cast<mode_t>(0666) & ~mask;
  }
  bool written = fchmod(fd, mode) == 0 && write_all(fd, contents);
  std::string why = written ? std::string() : reason();
  if (close(fd) != 0 && written) {
    written = false;
    why = reason();
  }
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    why = reason();
  }
  if (!written) {
    unlink(temporary.c_str());
    return why;
  }
  return std::nullopt;
}

std::optional<std::string> write_standard_stream(std::FILE* stream, int descriptor,
                                                 const std::string& contents) {
  const sigpipe_held held;
  if (std::fflush(stream) != 0) {
    return reason();
  }
  if (!write_all(descriptor, contents)) {
    const std::string why = reason();
    throw_if_stopped();
    return why;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_output_file(const std::string& path,
                                             const std::string& contents) {
  if (path.empty()) {
    return std::string(std::strerror(ENOENT));
  }
  struct stat named {};
  const bool exists = stat(path.c_str(), &named) == 0;
  if (!exists && errno != ENOENT) {
    return reason();
  }
  const sigpipe_held held;
  if (exists) {
    // Reopening our own standard output would start at its beginning, over the
    // report; replacing it would leave the report in a file no name leads to.
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
      struct stat own {};
      if (fstat(stream, &own) == 0 && same_file(own, named)) {
        return write_standard_stream(stream == STDOUT_FILENO ? stdout : stderr, stream,
                                     contents);
      }
    }
    if (!S_ISREG(named.st_mode)) {
      return write_in_place(path, contents);
    }
  }
  const std::optional<std::string> target = final_target(path);
  if (!target) {
    return reason();
  }
  if (exists) {
    // A link of /proc may name a file no path leads to (one deleted, or another
    // process's): there is nothing to rename over, so it is written in place.
    struct stat found {};
    if (stat(target->c_str(), &found) != 0 || !same_file(found, named)) {
      return write_in_place(path, contents);
    }
  }
  return replace_file(*target, contents, exists ? &named : nullptr);
}

std::optional<std::string> write_standard_output(const std::string& contents) {
  return write_standard_stream(stdout, STDOUT_FILENO, contents);
}

std::optional<std::string> write_standard_error(const std::string& contents) {
  return write_standard_stream(stderr, STDERR_FILENO, contents);
}

bool same_output_file(const std::string& one, const std::string& other) {
  struct stat one_status {};
  struct stat other_status {};
  const bool one_exists = stat(one.c_str(), &one_status) == 0;
  const bool other_exists = stat(other.c_str(), &other_status) == 0;
  if (one_exists || other_exists) {
    return one_exists && other_exists && same_file(one_status, other_status);
  }
  const std::optional<std::string> one_target = final_target(one);
  const std::optional<std::string> other_target = final_target(other);
  if (!one_target || !other_target) {
    return false;
  }
  const auto split = [](const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos
               ? std::pair<std::string, std::string>(".", path)
               : std::pair<std::string, std::string>(path.substr(0, slash + 1),
                                                     path.substr(slash + 1));
  };
  const auto [one_directory, one_name] = split(*one_target);
  const auto [other_directory, other_name] = split(*other_target);
  if (one_name != other_name) {
    return false;
  }
  if (stat(one_directory.c_str(), &one_status) == 0 &&
      stat(other_directory.c_str(), &other_status) == 0) {
    return same_file(one_status, other_status);
  }
  // Where neither directory exists, neither output can be written; the names decide.
  return one_directory == other_directory;
}

}  // namespace tally::process
