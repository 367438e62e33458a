// printf-style formatting into a std::string, for the runner's messages and reports.
#pragma once

#include <cstdio>
#include <string>

namespace tally::text {

// `format` applied to `values` as std::snprintf applies it, however long the text.
std::string formatted(const char* format, auto... values) {
  const int size = std::snprintf(nullptr, 0, format, values...);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, values...);
  return text;
}

}  // namespace tally::text
