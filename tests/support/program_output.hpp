// What one of the five prints when it runs, checked exactly.
#pragma once

#include <cstdint>
#include <string>

namespace tally::testing {

// Whether `out` is exactly the four lines of a run that found `primes`, with any
// seconds of the form digits, point, three digits.
inline bool is_run_output(const std::string& out, std::int32_t primes) {
  const std::string head = "Range to check for Primes: 1000001 - 4000000\n\n\nFound " +
                           std::to_string(primes) + " primes in ";
  const std::string tail = " seconds\n";
  if (out.size() < head.size() + tail.size() || out.compare(0, head.size(), head) != 0 ||
      out.compare(out.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string seconds =
      out.substr(head.size(), out.size() - head.size() - tail.size());
  const std::size_t point = seconds.find('.');
  const auto all_digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  return point != std::string::npos && all_digits(seconds.substr(0, point)) &&
         seconds.size() - point - 1 == 3 && all_digits(seconds.substr(point + 1));
}

}  // namespace tally::testing
