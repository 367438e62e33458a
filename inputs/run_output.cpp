// Parsing is loose and the check strict: the values read are printed again with the
// programs' own formats, and only an exact match counts as their output.
#include "inputs/run_output.hpp"

#include <charconv>
#include <string>

#include "core/count_run.hpp"
#include "text/formatted.hpp"

namespace tally::inputs {
namespace {

bool take(std::string_view& text, std::string_view literal) {
  if (text.substr(0, literal.size()) != literal) {
    return false;
  }
  text.remove_prefix(literal.size());
  return true;
}

template <typename Number>
bool take_number(std::string_view& text, Number& value) {
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

std::optional<run_output> parse_run_output(std::string_view text) {
  run_output output;
  std::string_view rest = text;
  if (!take(rest, "Range to check for Primes: ") ||
      !take_number(rest, output.range_start) || !take(rest, " - ") ||
      !take_number(rest, output.range_end) || !take(rest, "\n\n\nFound ") ||
      !take_number(rest, output.prime_count) || !take(rest, " primes in ") ||
      !take_number(rest, output.seconds) || !take(rest, " seconds\n") || !rest.empty()) {
    return std::nullopt;
  }
  const std::string rendered =
      text::formatted(core::range_line_format, output.range_start, output.range_end) +
      text::formatted(core::result_line_format, output.prime_count, output.seconds);
  if (rendered != text) {
    return std::nullopt;
  }
  return output;
}

}  // namespace tally::inputs
