// Text cut or folded to the width of a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tally::compare {

// `text` in at most `columns` columns, each UTF-8 character taking one (the text is
// our own, with no wide characters): whole when it fits, else cut after a whole
// character and ended with "…". Whole when `columns` is 0, a width not known.
std::string cut_to_columns(std::string_view text, std::size_t columns);

// The columns `text` takes on one line, each UTF-8 character taking one.
std::size_t columns_of(std::string_view text);

// `cell` right-aligned in `columns` columns, each UTF-8 character taking one ("±",
// "–" and "µ" are one column in two bytes, which printf's widths count as two); as
// it is when it is wider.
std::string right_aligned(std::string_view cell, std::size_t columns);

// `text`, lines ended by '\n', with each line wider than `columns` folded at spaces,
// after a "; " when one lies in the line's second half, and each part after the
// first indented two columns beyond the line's own indent. A line never folds where
// it would part a figure from its unit or sign, an interval's brackets, a name from
// its version or "cannot tell". A word wider than the room
// left stays whole on a line of its own, since cutting a path or a figure would lose
// what it says. Whole when `columns` is 0. Each line is read a few times over at
// most, whatever the width, so that a fold takes time in proportion to the text and
// what it folds into.
std::string folded_to_columns(std::string_view text, std::size_t columns);

}  // namespace tally::compare
