// /proc is outside input even of this process's own threads: a file may be short or
// of another layout on another kernel, and is then taken for no wait.
#include "core/schedstat.hpp"

#include <charconv>
#include <cstdint>

namespace tally::core {
namespace {

// Takes a whole number, then the spaces and line feed after it, off the front of
// `text`.
bool take_number(std::string_view& text, std::uint64_t& number) {
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  return true;
}

}  // namespace

double waited_seconds_of(std::string_view schedstat) {
  std::uint64_t on_cpu = 0;
  std::uint64_t waited = 0;
  std::uint64_t slices = 0;
  if (!take_number(schedstat, on_cpu) || !take_number(schedstat, waited) ||
      !take_number(schedstat, slices) || !schedstat.empty()) {
    return 0.0;
  }
  const double seconds = static_cast<double>(waited) * 1e-9;
  return seconds <= most_waited_seconds ? seconds : 0.0;
}

}  // namespace tally::core
