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
    std::size_t longest;
    std::string shown;
  };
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
    EXPECT_EQ(tally::text::displayed(c.text, c.longest), c.shown);
  }
}

// A bidirectional control reorders the text after it on a terminal or a page, so that
// "RTL\u202eevil" reads "RTLlive": each is shown as the other controls are, and its
// neighbours, which merely look alike, are kept.
TEST(Displayed, ReplacesBidirectionalControlsAsOtherControls) {
  struct bidi_case {
    const char* what;
    std::string text;
    std::string shown;
    std::string quoted;
  };
  const bidi_case cases[] = {
      {"arabic letter mark U+061C", "a\u061cb", "a?b", "\"a?b\""},
      {"left-to-right mark U+200E", "a\u200eb", "a?b", "\"a?b\""},
      {"right-to-left mark U+200F", "a\u200fb", "a?b", "\"a?b\""},
      {"left-to-right embedding U+202A", "a\u202ab", "a?b", "\"a?b\""},
      {"right-to-left embedding U+202B", "a\u202bb", "a?b", "\"a?b\""},
      {"pop directional formatting U+202C", "a\u202cb", "a?b", "\"a?b\""},
      {"left-to-right override U+202D", "a\u202db", "a?b", "\"a?b\""},
      {"right-to-left override U+202E", "RTL\u202eevil", "RTL?evil", "\"RTL?evil\""},
      {"left-to-right isolate U+2066", "a\u2066b", "a?b", "\"a?b\""},
      {"right-to-left isolate U+2067", "a\u2067b", "a?b", "\"a?b\""},
      {"first strong isolate U+2068", "a\u2068b", "a?b", "\"a?b\""},
      {"pop directional isolate U+2069", "a\u2069b", "a?b", "\"a?b\""},
      {"every one in a row", "\u202e\u2066\u200f\u061c", "????", "\"????\""},
      // The code points beside the ranges are ordinary text.
      {"U+061B, before the arabic letter mark", "\u061b", "\u061b", "\"\u061b\""},
      {"U+200D, before the marks", "a\u200db", "a\u200db", "\"a\u200db\""},
      {"U+2029, before the embeddings", "\u2029", "\u2029", "\"\u2029\""},
      {"U+202F, after the overrides", "\u202f", "\u202f", "\"\u202f\""},
      {"U+2065, before the isolates", "\u2065", "\u2065", "\"\u2065\""},
      {"U+206A, after the isolates", "\u206a", "\u206a", "\"\u206a\""},
  };
  for (const bidi_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tally::text::displayed(c.text, 80), c.shown);
    EXPECT_EQ(tally::text::quoted(c.text, 80), c.quoted);
  }
}

TEST(Quoted, EscapesQuotesBackslashesAndLineFeedsWithinTheRule) {
  EXPECT_EQ(tally::text::quoted("say \"hi\"\\\n\x1b", 80), "\"say \\\"hi\\\"\\\\\\n?\"");
  EXPECT_EQ(tally::text::quoted("abcdef", 4), "\"abcd\"...");
}

}  // namespace
