// Colour on a terminal: whether the report is coloured, and the one way a verdict or a
// note is coloured in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tally::text {

// --color: colour on a terminal only (automatic), always, or never.
enum class colour_choice { automatic, always, never };

// Whether the report is coloured. `always` and `never` say so whatever else does;
// `automatic` colours only a terminal (`terminal`), and not when NO_COLOR (`no_color`,
// nullptr when unset) holds anything or TERM (`term`, nullptr when unset) is "dumb".
bool colour_wanted(colour_choice choice, bool terminal, const char* no_color,
                   const char* term);

// What a coloured word says: better (faster), worse (slower), unsure (cannot tell), or
// a note's label.
enum class tone { better, worse, unsure, note };

// `text` in `kind`'s colour and reset after it when `on`; `text` as it is otherwise.
// Give it a finished cell, padded as its column wants: the escapes take no column on
// a terminal, but text/columns.hpp counts them as it counts any character.
std::string toned(std::string_view text, tone kind, bool on);

// `text` without the escapes `toned` writes.
std::string without_tones(std::string_view text);

// `text` folded as folded_to_columns folds it without its escapes, each escape kept
// between the characters it stood between: colour changes no fold. One pass over
// each, as long as folded_to_columns takes.
std::string folded_keeping_tones(std::string_view text, std::size_t columns);

}  // namespace tally::text
