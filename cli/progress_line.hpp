// The progress line tally_compare shows on standard error while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "process/terminal_width.hpp"

namespace tally::compare {

// One line on standard error that rewrites itself: only on a terminal, and never
// wider than it, since a line that wraps leaves its first rows behind each time it is
// rewritten.
class progress_line {
 public:
  progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  ~progress_line();

  // Shows `what`, the runs done of `total`, the time elapsed and, until the runs are
  // done, the time left.
  void update(const std::string& what, std::int32_t done, std::int32_t total);
  // Takes the line away; nothing is shown after it.
  void clear();

 private:
  void show(const std::string& text);

  using clock = std::chrono::steady_clock;
  bool shown_;
  clock::time_point start_;
  terminal_width width_;
};

}  // namespace tally::compare
