// Text cut or folded to the width of a terminal, and tables laid out for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tally::text {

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

// A column of a table laid out for a width. As designed, it takes at least `least`
// columns after `gap` spaces (none before the first column); a table short of room
// gives both up, then drops the columns of the lowest `dropped` rank first (0: never
// dropped; columns of one rank go together), then takes `short_heading` in place of
// `heading` (empty: none shorter). A name is aligned `left`, a figure right.
struct table_column {
  std::string heading;
  std::string short_heading;
  std::size_t least = 0;
  std::size_t gap = 2;
  bool left = false;
  std::int32_t dropped = 0;
};

// The narrowest a table's rows are laid out for: below it a table may be wider than its
// width, and the report's fold then breaks its rows.
inline constexpr std::size_t narrowest_table = 60;

// A heading line and a line per row of `rows` (a cell per column of `header` each,
// colour's escapes taking no column), each line ended by '\n' and no space before it,
// in at most `columns` columns: as designed when it fits; else, in turn, each column
// as wide as its widest cell or heading after one space, then without the columns of
// each rank to drop, as designed and so; then with the shorter headings, every column
// back, and without each rank again. The narrowest of those when none fits; as
// designed when `columns` is 0, a width not known.
std::string laid_out_table(const std::vector<table_column>& header,
                           const std::vector<std::vector<std::string>>& rows,
                           std::size_t columns);

// The columns of the widest line of `text`, lines ended by '\n', colour's escapes
// taking none.
std::size_t widest_line(std::string_view text);

}  // namespace tally::text
