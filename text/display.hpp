// The one rule for showing outside text (a child's output, a file's field, the
// machine's names) in a message or a report: nothing in it can drive the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tally::text {

// `text` safe to show on one line: every control character (C0, DEL, the C1 range
// U+0080 to U+009F and the bidirectional controls U+061C, U+200E, U+200F, U+202A to
// U+202E and U+2066 to U+2069) and every byte that is not part of well-formed UTF-8
// is shown as '?'. At most `longest` bytes of it are kept, never half a character,
// followed by "..." when some were left out.
std::string displayed(std::string_view text, std::size_t longest);

// `text` as `displayed` shows it, in double quotes, with line feeds shown as \n and
// quotes and backslashes escaped; the "..." of a cut text follows the closing quote.
std::string quoted(std::string_view text, std::size_t longest);

// The length of the well-formed UTF-8 character at the start of `text` (not empty), 0
// when it does not start with one, and the character's code point in `code`.
std::size_t character_at(std::string_view text, std::uint32_t& code);

}  // namespace tally::text
