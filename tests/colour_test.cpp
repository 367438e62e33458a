// Tests when the report is coloured, and that colour changes none of its folds.
#include "text/colour.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "text/columns.hpp"

namespace {

using tally::text::colour_choice;
using tally::text::colour_wanted;
using tally::text::folded_keeping_tones;
using tally::text::tone;
using tally::text::toned;
using tally::text::without_tones;

TEST(Colour, ColoursATerminalUnlessTheReaderSaysNot) {
  struct decision_case {
    const char* what;
    colour_choice choice;
    bool terminal;
    const char* no_color;
    const char* term;
    bool coloured;
  };
  // An explicit choice outweighs the surroundings: `always` colours a pipe even with NO_COLOR set
  // and a dumb terminal. Under `automatic`, a NO_COLOR of "0" still turns colour off, since its
  // being set counts and not its meaning, and a null TERM does not.
  const decision_case cases[] = {
      {"a terminal", colour_choice::automatic, true, nullptr, "xterm", true},
      {"a terminal with NO_COLOR empty", colour_choice::automatic, true, "", nullptr,
       true},
      {"a terminal with NO_COLOR set", colour_choice::automatic, true, "0", "xterm",
       false},
      {"a dumb terminal", colour_choice::automatic, true, nullptr, "dumb", false},
      {"a pipe", colour_choice::automatic, false, nullptr, "xterm", false},
      {"a pipe, always", colour_choice::always, false, "1", "dumb", true},
      {"a terminal, never", colour_choice::never, true, nullptr, "xterm", false},
  };
  for (const decision_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(colour_wanted(c.choice, c.terminal, c.no_color, c.term), c.coloured);
  }
}

TEST(Colour, TonesOnlyWhenOn) {
  EXPECT_EQ(toned("faster", tone::better, true), "\033[32mfaster\033[0m");
  EXPECT_EQ(toned("slower", tone::worse, false), "slower");
  EXPECT_EQ(without_tones(toned("note:", tone::note, true) + " " +
                          toned("cannot tell", tone::unsure, true)),
            "note: cannot tell");
}

// A coloured report folds where the plain one does, each escape kept beside the
// characters it stood beside.
TEST(Colour, FoldsAsThePlainTextFolds) {
  const std::string note = toned("note:", tone::note, true);
  const std::string slower = toned("slower", tone::worse, true);
  struct fold_case {
    const char* what;
    std::string text;
    std::size_t columns;
    std::string folded;
  };
  // Widths count visible characters only. In the first case "note: aaaa bbbb cccc" fills exactly
  // 20 columns, so counting the escapes would fold it too early. Continuation lines start with two
  // spaces: at 12 columns "  cccc dddd" takes 11, which sends "eeee" to a third line. The colour
  // stays open across that fold, and its reset stays right after "dddd".
  const fold_case cases[] = {
      {"a label before the fold", note + " aaaa bbbb cccc dddd eeee\n", 20,
       note + " aaaa bbbb cccc\n  dddd eeee\n"},
      {"a word that the fold moves to the next line",
       "aaaa bbbb cccc " + slower + " eeee\n", 16,
       "aaaa bbbb cccc\n  " + slower + " eeee\n"},
      {"a colour across the fold",
       "aaaa " + toned("bbbb cccc dddd", tone::better, true) + " eeee\n", 12,
       "aaaa \033[32mbbbb\n  cccc dddd\033[0m\n  eeee\n"},
      {"spaces that end a folded line", "aaaa bbbb " + slower + "   \nnext", 10,
       "aaaa bbbb\n  " + slower + "\nnext"},
      {"a line that fits", note + " short\n", 80, note + " short\n"},
  };
  for (const fold_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folded = folded_keeping_tones(c.text, c.columns);
    EXPECT_EQ(folded, c.folded);
    // Folding and then stripping must equal stripping and then folding, which ties the expected
    // text above to the plain folder as well.
    EXPECT_EQ(without_tones(folded),
              tally::text::folded_to_columns(without_tones(c.text), c.columns));
  }
}

// A long coloured line, at any width, folds as the plain one does, every coloured word
// whole within its escapes, and lines of their own kept apart.
TEST(Colour, FoldsALongColouredLineAsThePlainOne) {
  std::string text;
  std::size_t coloured = 0;
  for (std::size_t at = 0; at < 20000; ++at) {
    // Lengths run through 1 to 9 and letters through a to r, so neighbouring words differ. Word 3,
    // for instance, is "ddddddd", and is coloured because 3 % 7 is 3.
    const std::string word(1 + (at * 5) % 9, "abcdefghijklmnopqr"[at % 18]);
    const bool toned_word = at % 7 == 3;
    coloured += toned_word ? 1 : 0;
    text +=
        (at == 0          ? ""
         : at % 1000 == 0 ? "\n"
                          : " ") +
        (toned_word ? toned(word, at % 2 == 0 ? tone::better : tone::worse, true) : word);
  }
  text += "\n";
  // Widths 1 and 2 are narrower than most of the words, so these words overrun the line; the check
  // on whole words below requires that they are not split.
  for (const std::size_t columns : {1U, 2U, 9U, 80U, 100U}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    const std::string folded = folded_keeping_tones(text, columns);
    EXPECT_EQ(without_tones(folded),
              tally::text::folded_to_columns(without_tones(text), columns));
    // Each coloured word with its colour before it and its reset after it.
    std::size_t whole = 0;
    // Only an opening colour matches this prefix, as the reset has a 0 where the colour has a 3.
    for (std::size_t at = folded.find("\033[3"); at != std::string::npos;
         at = folded.find("\033[3", at + 1)) {
      // An opening escape such as "\033[32m" is five characters long, so the word starts at `at +
      // 5`. With "faster" coloured at 0, the reset is at 11 and the length is 11 - 0 - 5 = 6.
      const std::size_t reset = folded.find("\033[0m", at);
      const std::string_view inside =
          std::string_view(folded).substr(at + 5, reset - at - 5);
      // An escape inside the span would mean that the reset found belongs to a later word, and a
      // space or newline that the colour reaches past its own word.
      if (reset != std::string::npos &&
          inside.find_first_of(" \n\033") == std::string_view::npos) {
        ++whole;
      }
    }
    EXPECT_EQ(whole, coloured);
  }
}

}  // namespace
