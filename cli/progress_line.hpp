// The progress line tally_compare shows on standard error while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "process/terminal_width.hpp"

namespace tally::cli {

// One line on standard error that rewrites itself: only on a terminal, and never
// wider than it, since a line that wraps leaves its first rows behind each time it is
// rewritten.
class progress_line {
 public:
  progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  ~progress_line();

  // Shows `what`, the runs done of `total`, the time elapsed and the time left: that
  // of the runs to go at the pace so far, once one is done, and `seconds_after` for
  // what follows them.
  void update(const std::string& what, std::int32_t done, std::int32_t total,
              double seconds_after);
  // Takes the line away; nothing is shown after it.
  void clear();

 private:
  void show(const std::string& text);

  using clock = std::chrono::steady_clock;
  bool shown_;
  clock::time_point start_;
  process::terminal_width width_;
};

}  // namespace tally::cli
