// Tests the cut of a line to a terminal's width: whole characters only, and a mark
// where it was cut.
#include "text/columns.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tally::compare::cut_to_columns;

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
