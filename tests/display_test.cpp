// Tests the one rule for showing outside text: nothing in it can drive a terminal,
// and a cut never splits a character.
#include "text/display.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Displayed, ReplacesControlsAndBrokenBytesAndKeepsText) {
  struct display_case {
    const char* what;
    std::string text;
    // Counts bytes of kept text, the dots not included: the dash fills bytes 3 to 5 of its text,
    // so a limit of 3 keeps 2.
    std::size_t longest;
    std::string shown;
  };
  // A well-formed control becomes one mark, even C1's two bytes; broken UTF-8 gets one per byte.
  // The C1 literal is split because \x9b would otherwise take in the digits 31.
  const display_case cases[] = {
      {"plain", "GCC 12.2.0", 80, "GCC 12.2.0"},
      {"an escape sequence", "\x1b]0;PWNED\x07\x1b[2J", 80, "?]0;PWNED??[2J"},
      {"a line feed, a tab and DEL", "a\nb\tc\x7f", 80, "a?b?c?"},
      {"C1 controls in UTF-8",
       "x\xc2\x9b"
       "31my",
       80, "x?31my"},
      {"UTF-8 kept", "Ryzen™ µs – ok", 80, "Ryzen™ µs – ok"},
      {"a lone continuation byte", "a\x80z", 80, "a?z"},
      {"an overlong slash", "\xc0\xaf", 80, "??"},
      {"a surrogate", "\xed\xa0\x80", 80, "???"},
      {"cut on a boundary", "abcdef", 3, "abc..."},
      {"cut before a character it would split", "ab\xe2\x80\x93z", 3, "ab..."},
      {"exactly the length", "abc", 3, "abc"},
      {"empty", "", 3, ""},
  };
  for (const display_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tally::compare::displayed(c.text, c.longest), c.shown);
  }
}

TEST(Quoted, EscapesQuotesBackslashesAndLineFeedsWithinTheRule) {
  // The line feed survives as an escape here, where displayed puts a question mark.
  EXPECT_EQ(tally::compare::quoted("say \"hi\"\\\n\x1b", 80),
            "\"say \\\"hi\\\"\\\\\\n?\"");
  // The dots follow the closing quote, outside the quoted text.
  EXPECT_EQ(tally::compare::quoted("abcdef", 4), "\"abcd\"...");
}

}  // namespace
