// Tests the cut of a line to a terminal's width: whole characters only, and a mark
// where it was cut.
#include "text/columns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tally::text::cut_to_columns;

TEST(CutToColumns, KeepsWholeCharactersWithinTheWidth) {
  struct cut_case {
    const char* text;
    std::size_t columns;
    const char* cut;
  };
  const cut_case cases[] = {
      {"tally_par_a, run 1", 20, "tally_par_a, run 1"},
      {"tally_par_a, run 10", 19, "tally_par_a, run 10"},
      {"tally_par_a, run 10", 18, "tally_par_a, run …"},
      {"tally_par_a, run 10", 1, "…"},
      // "±" is two bytes and "…" three, each one column.
      {"widest ±13.53%", 9, "widest ±…"},
      {"widest ±13.53%", 8, "widest …"},
      {"±±±", 3, "±±±"},
      {"±±±±", 3, "±±…"},
      {"", 5, ""},
      // A width that is not known cuts nothing.
      {"tally_par_a, run 10", 0, "tally_par_a, run 10"},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.columns));
    EXPECT_EQ(cut_to_columns(c.text, c.columns), c.cut);
  }
}

}  // namespace

namespace {

using tally::text::folded_to_columns;

TEST(FoldToColumns, FoldsWideLinesAtSpacesUnderAHangingIndent) {
  struct fold_case {
    const char* text;
    std::size_t columns;
    const char* folded;
  };
  const fold_case cases[] = {
      {"a line that fits\n", 16, "a line that fits\n"},
      {"a line that fits\n", 15, "a line that\n  fits\n"},
      // After a "; " in the line's second half, rather than at the last space.
      {"one two three; four five six\n", 22, "one two three;\n  four five six\n"},
      {"one; two three four five\n", 22, "one; two three four\n  five\n"},
      // Each part within the width, under the line's own indent and two more.
      {"  one two three four five six\n", 12,
       "  one two\n    three\n    four\n    five six\n"},
      // Columns are characters, not bytes: "±" and "…" are one each.
      {"a±±± a±±± a±±±\n", 9, "a±±± a±±±\n  a±±±\n"},
      // A word wider than the room stays whole, on its own line.
      {"in /a/very/long/path/to/a/build now\n", 10,
       "in\n  /a/very/long/path/to/a/build\n  now\n"},
      {"/a/very/long/path\n", 5, "/a/very/long/path\n"},
      // Never between a sign and its figure, nor between a figure and its unit.
      {"costs (< 111 ns): 0.027 s\n", 13, "costs\n  (< 111 ns):\n  0.027 s\n"},
      {"spread ± 0.3 µs now\n", 14, "spread\n  ± 0.3 µs now\n"},
      // Nor inside an interval, between a name and its version, or in "cannot tell".
      {"ratio 1.109× [1.079, 1.130] here\n", 20,
       "ratio 1.109×\n  [1.079, 1.130]\n  here\n"},
      {"built with GCC 12.2.0 here\n", 18, "built with\n  GCC 12.2.0 here\n"},
      {"a ~ b   cannot tell\n", 15, "a ~ b\n  cannot tell\n"},
      {"seen on CPU 0 as bound\n", 12, "seen on\n  CPU 0 as\n  bound\n"},
      // Only wide lines are touched; a table's runs of spaces fold at their first.
      {"short\nname      1.00      2.00\nend", 14, "short\nname      1.00\n  2.00\nend"},
      {"\n\n", 3, "\n\n"},
      {"a line of any width\n", 0, "a line of any width\n"},
  };
  for (const fold_case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.columns));
    EXPECT_EQ(folded_to_columns(c.text, c.columns), c.folded);
  }
}

// A line of `count` units the fold may not part, words of one to twelve letters and
// intervals, one space between each. The letters stop before "s", a unit that keeps
// to the figure before it.
std::vector<std::string> units_of_a_long_line(std::size_t count) {
  const std::string letters = "abcdefghijklmnopqr";
  std::vector<std::string> units;
  for (std::size_t at = 0; at < count; ++at) {
    units.push_back(at % 11 == 5
                        ? "[1.0, 2.5]"
                        : std::string(1 + (at * 7) % 12, letters[at % letters.size()]));
  }
  return units;
}

// However long the line, at any width: every unit kept whole and in order, each part
// within its room unless it holds one unit wider, and each part as full as the room
// lets it be.
TEST(FoldToColumns, FoldsALongLineIntoFullPartsKeepingEveryWordInOrder) {
  const std::vector<std::string> units = units_of_a_long_line(20000);
  std::string line;
  for (const std::string& unit : units) {
    line += (line.empty() ? "" : " ") + unit;
  }
  for (const std::size_t columns : {1U, 2U, 3U, 7U, 40U, 100U, 1000U}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    const std::string folded = folded_to_columns(line + "\n", columns);
    ASSERT_TRUE(folded.ends_with('\n'));
    std::size_t next = 0;  // the first unit not yet found
    std::vector<std::size_t> firsts;
    std::vector<std::size_t> widths;
    std::size_t start = 0;
    while (start < folded.size()) {
      const std::size_t end = folded.find('\n', start);
      std::string_view part = std::string_view(folded).substr(start, end - start);
      start = end + 1;
      const std::size_t indent = firsts.empty() ? 0 : 2;
      ASSERT_TRUE(part.substr(0, indent) == std::string(indent, ' ')) << part;
      part.remove_prefix(indent);
      firsts.push_back(next);
      widths.push_back(tally::text::columns_of(part));
      const std::size_t room =
          indent == 0 ? columns : std::max<std::size_t>(columns, 3) - 2;
      // The units this part holds, one space between each.
      while (!part.empty()) {
        ASSERT_LT(next, units.size()) << part;
        ASSERT_TRUE(part.starts_with(units[next])) << part << " at unit " << next;
        part.remove_prefix(units[next].size());
        ++next;
        if (!part.empty()) {
          ASSERT_EQ(part.front(), ' ');
          part.remove_prefix(1);
        }
      }
      ASSERT_GT(next, firsts.back()) << "an empty part";
      EXPECT_TRUE(widths.back() <= room || next == firsts.back() + 1)
          << "part " << firsts.size() << " is " << widths.back() << " wide";
    }
    EXPECT_EQ(next, units.size());
    for (std::size_t part = 0; part + 1 < firsts.size(); ++part) {
      const std::size_t room =
          part == 0 ? columns : std::max<std::size_t>(columns, 3) - 2;
      EXPECT_GT(widths[part] + 1 + tally::text::columns_of(units[firsts[part + 1]]), room)
          << "part " << part + 1 << " had room for the next one's first unit";
    }
  }
}

}  // namespace

namespace {

TEST(RightAligned, CountsColumnsNotBytes) {
  EXPECT_EQ(tally::text::right_aligned("1.70 ± 0.02", 13), "  1.70 ± 0.02");
  EXPECT_EQ(tally::text::right_aligned("–", 3), "  –");
  EXPECT_EQ(tally::text::right_aligned("wider", 3), "wider");
}

}  // namespace

namespace {

using tally::text::laid_out_table;
using tally::text::table_column;

// A table is laid out as designed where it fits, and narrowed in turn where it does
// not: snug gaps, then columns dropped by rank, then shorter headings.
TEST(LaidOutTable, NarrowsInTurnUntilItFits) {
  const std::vector<table_column> header = {{"program", "", 12, 1, true, 0},
                                            {"median [s]", "median", 0, 2, false, 0},
                                            {"efficiency", "eff.", 0, 2, false, 2},
                                            {"min", "", 6, 1, false, 1},
                                            {"max", "", 6, 1, false, 1}};
  const std::vector<std::vector<std::string>> rows = {
      {"tally_par_a", "0.254", "88%", "0.251", "0.262"}};
  struct table_case {
    std::size_t columns;
    const char* table;
  };
  const table_case cases[] = {
      {0,
       "program       median [s]  efficiency    min    max\n"
       "tally_par_a        0.254         88%  0.251  0.262\n"},
      {50,
       "program       median [s]  efficiency    min    max\n"
       "tally_par_a        0.254         88%  0.251  0.262\n"},
      // Each column as wide as its widest cell or heading, one space apart.
      {49,
       "program     median [s] efficiency   min   max\n"
       "tally_par_a      0.254        88% 0.251 0.262\n"},
      // Both columns of the first rank go together, and the rest as designed.
      {44,
       "program       median [s]  efficiency\n"
       "tally_par_a        0.254         88%\n"},
      {35, "program     median [s] efficiency\ntally_par_a      0.254        88%\n"},
      {32, "program       median [s]\ntally_par_a        0.254\n"},
      {23, "program     median [s]\ntally_par_a      0.254\n"},
      // Then the shorter headings, every column back and dropped again in turn.
      {21, "program     median\ntally_par_a  0.254\n"},
      // Narrower than any: the narrowest, for the fold to take.
      {10, "program     median\ntally_par_a  0.254\n"},
  };
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(laid_out_table(header, rows, c.columns), c.table);
  }
}

// A cell's colour takes no column, and the padding lies outside it.
TEST(LaidOutTable, CountsNoColumnForColour) {
  const std::vector<table_column> header = {{"program", "", 0, 1, true, 0},
                                            {"verdict", "", 0, 2, true, 0},
                                            {"ratio", "", 0, 1, false, 1}};
  const std::string faster = "\x1b[32mfaster\x1b[0m";
  const std::vector<std::vector<std::string>> rows = {
      {"tally_par_a", faster, "1.021"}, {"tally_par_b", "cannot tell", "1.001"}};
  EXPECT_EQ(laid_out_table(header, rows, 31),
            "program      verdict     ratio\n"
            "tally_par_a  " +
                faster +
                "      1.021\n"
                "tally_par_b  cannot tell 1.001\n");
  EXPECT_EQ(tally::text::widest_line(laid_out_table(header, rows, 31)), 30u);
}

}  // namespace
