// The width of a terminal, read again when the terminal says it has changed.
#pragma once

#include <cstddef>

namespace tally::process {

// The columns a reader states in `columns_setting` (COLUMNS' value, nullptr when
// unset) when it is a whole number of plain digits from 1 to 10000; else the
// terminal's `fd` is, 0 when it is none or does not say. Anything else in the setting
// (a sign, a space, a unit, more digits) is no width and is passed over.
std::size_t stated_columns(const char* columns_setting, int fd);

// While an object lives, SIGWINCH is recorded, so that the width is read again only
// after a change. One object at a time; the disposition before it is restored when
// it goes.
class terminal_width {
 public:
  explicit terminal_width(int fd);
  terminal_width(const terminal_width&) = delete;
  terminal_width& operator=(const terminal_width&) = delete;
  ~terminal_width();

  // The columns of the terminal `fd` is, 0 when it is none or does not say.
  std::size_t columns();

 private:
  int fd_;
  bool watched_ = false;
  std::size_t columns_ = 0;
};

}  // namespace tally::process
