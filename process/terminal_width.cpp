// The handler only records the change; the width is read in ordinary code. Its state
// is file-wide because a handler takes no argument.
#include "process/terminal_width.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string_view>

namespace tally::process {
namespace {

volatile std::sig_atomic_t resized = 0;
struct sigaction previous_action;

extern "C" void record_resize(int) { resized = 1; }

std::size_t read_columns(int fd) {
  winsize size{};
  return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// The columns of the terminal `fd` is now, 0 when it is none or does not say.
std::size_t terminal_columns(int fd) { return isatty(fd) == 1 ? read_columns(fd) : 0; }

}  // namespace

std::size_t stated_columns(const char* columns_setting, int fd) {
  const std::string_view stated = columns_setting == nullptr ? "" : columns_setting;
  std::size_t columns = 0;
  // Five digits at the most, so that the sum cannot overflow.
  const bool digits = !stated.empty() && stated.size() <= 5 &&
                      std::all_of(stated.begin(), stated.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  for (const char c : digits ? stated : std::string_view()) {
    columns = columns * 10 + static_cast<std::size_t>(c - '0');
  }
  return columns >= 1 && columns <= 10000 ? columns : terminal_columns(fd);
}

terminal_width::terminal_width(int fd) : fd_(fd) {
  if (isatty(fd) != 1) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = record_resize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  resized = 0;
  watched_ = sigaction(SIGWINCH, &action, &previous_action) == 0;
  columns_ = read_columns(fd);
}

terminal_width::~terminal_width() {
  if (watched_) {
    sigaction(SIGWINCH, &previous_action, nullptr);
  }
}

std::size_t terminal_width::columns() {
  if (resized != 0) {
    resized = 0;
    columns_ = read_columns(fd_);
  }
  return columns_;
}

}  // namespace tally::process
