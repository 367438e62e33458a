#include "cli/progress_line.hpp"

#include <unistd.h>

#include <cstdio>

#include "text/columns.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::cli {

progress_line::progress_line()
    : shown_(isatty(STDERR_FILENO) == 1), start_(clock::now()), width_(STDERR_FILENO) {}

progress_line::~progress_line() { clear(); }

void progress_line::update(const std::string& what, std::int32_t done, std::int32_t total,
                           double seconds_after) {
  if (!shown_) {
    return;
  }
  const double elapsed = std::chrono::duration<double>(clock::now() - start_).count();
  const auto left_text = [](double seconds) {
    return ", about " + std::to_string(static_cast<int>(seconds + 0.5)) + " s left";
  };
  if (done >= total) {
    show(text::formatted("%s, %.0f s elapsed%s", what.c_str(), elapsed,
                         seconds_after > 0.0 ? left_text(seconds_after).c_str() : ""));
    return;
  }
  std::string left = "";
  if (done > 0) {
    left = left_text(elapsed / done * (total - done) + seconds_after);
  }
  show(text::formatted("%s (%d of %d), %.0f s elapsed%s", what.c_str(), done + 1, total,
                       elapsed, left.c_str()));
}

void progress_line::show(const std::string& text) {
  // A column short of the width: a terminal that wraps as soon as the last column is
  // written would start a row the carriage return cannot take back.
  const std::size_t columns = width_.columns();
  // The line names the runs by their directories, which may hold escape codes.
  const std::string line =
      "\r\033[K" + text::cut_to_columns(text::displayed(text, 1000),
                                        columns > 1 ? columns - 1 : columns);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void progress_line::clear() {
  if (shown_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }
}

}  // namespace tally::cli
