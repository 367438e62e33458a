// Reading a program's standard output back into the values it printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tally::inputs {

struct run_output {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  double seconds = 0.0;
};

// The values of a run's output when `text` is exactly the four lines the programs
// print, byte for byte as their two formats render those values; nothing otherwise
// (another layout, extra text, a number out of range or written another way).
std::optional<run_output> parse_run_output(std::string_view text);

}  // namespace tally::inputs
