// An output is written beside its path first and renamed over it, so that a reader
// never sees half of it.
#include "compare/output_file.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tally::compare {

std::optional<std::string> write_file_atomically(const std::string& path,
                                                 const std::string& contents) {
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    return std::string(std::strerror(errno));
  }
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t wrote = write(fd, contents.data() + written, contents.size() - written);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      const std::string reason = std::strerror(errno);
      close(fd);
      unlink(temporary.c_str());
      return reason;
    }
    written += static_cast<std::size_t>(wrote);
  }
  // mkstemp makes the file private; an export is an ordinary file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, static_cast<mode_t>(0666) & ~mask);
  if (close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    return reason;
  }
  return std::nullopt;
}

}  // namespace tally::compare
