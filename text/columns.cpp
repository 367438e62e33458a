#include "text/columns.hpp"

namespace tally::compare {

std::string cut_to_columns(std::string_view text, std::size_t columns) {
  std::size_t characters = 0;
  std::size_t kept = 0;  // the bytes of the first `columns - 1` characters
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A continuation byte belongs to the character before it.
    if ((static_cast<unsigned char>(text[at]) & 0xc0u) == 0x80u) {
      continue;
    }
    if (characters + 1 == columns) {
      kept = at;
    }
    if (++characters > columns && columns > 0) {
      return std::string(text.substr(0, kept)) + "…";
    }
  }
  return std::string(text);
}

}  // namespace tally::compare
