// Select Graphic Rendition escapes, the one kind every colour terminal takes; the
// fold is made on the text without them, so that a coloured report folds as a plain
// one does.
#include "text/colour.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "text/columns.hpp"

namespace tally::text {
namespace {

constexpr std::string_view reset = "\033[0m";

std::string_view colour_of(tone kind) {
  switch (kind) {
    case tone::better:
      return "\033[32m";
    case tone::worse:
      return "\033[31m";
    case tone::unsure:
      return "\033[33m";
    case tone::note:
      return "\033[1;36m";
  }
  return "";
}

// The length of the escape `toned` writes that starts at `at` in `text`, 0 for none.
std::size_t escape_at(std::string_view text, std::size_t at) {
  if (text[at] != '\033' || at + 1 >= text.size() || text[at + 1] != '[') {
    return 0;
  }
  std::size_t end = at + 2;
  while (end < text.size() &&
         ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) {
    ++end;
  }
  return end < text.size() && text[end] == 'm' ? end + 1 - at : 0;
}

// `text` without its escapes, each escape with the plain character it came before
// into `escapes` when given.
std::string plain_of(std::string_view text,
                     std::vector<std::pair<std::size_t, std::string_view>>* escapes) {
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (const std::size_t length = escape_at(text, at); length > 0) {
      if (escapes != nullptr) {
        escapes->emplace_back(plain.size(), text.substr(at, length));
      }
      at += length - 1;
    } else {
      plain += text[at];
    }
  }
  return plain;
}

}  // namespace

bool colour_wanted(colour_choice choice, bool terminal, const char* no_color,
                   const char* term) {
  if (choice != colour_choice::automatic) {
    return choice == colour_choice::always;
  }
  const bool refused = no_color != nullptr && *no_color != '\0';
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  return terminal && !refused && !dumb;
}

std::string toned(std::string_view text, tone kind, bool on) {
  if (!on || text.empty()) {
    return std::string(text);
  }
  return std::string(colour_of(kind)) + std::string(text) + std::string(reset);
}

std::string without_tones(std::string_view text) { return plain_of(text, nullptr); }

std::string folded_keeping_tones(std::string_view text, std::size_t columns) {
  std::vector<std::pair<std::size_t, std::string_view>> escapes;
  const std::string plain = plain_of(text, &escapes);
  const std::string folded = folded_to_columns(plain, columns);
  if (escapes.empty()) {
    return folded;
  }
  // The fold only turns a run of spaces into a line feed and a hanging indent: walk
  // both, putting each escape back before the plain character it came before.
  std::string kept;
  std::size_t next_escape = 0;
  // Every escape not yet kept that came before the plain character at `end`.
  const auto escapes_before = [&](std::size_t end) {
    for (; next_escape < escapes.size() && escapes[next_escape].first < end;
         ++next_escape) {
      kept += escapes[next_escape].second;
    }
  };
  std::size_t at = 0;
  for (std::size_t out = 0; out < folded.size(); ++out) {
    if (at < plain.size() && folded[out] == plain[at]) {
      escapes_before(at + 1);
      kept += plain[at++];
      continue;
    }
    // A fold: the line feed for the spaces it took, then the indent it gave, before
    // which nothing of the next word's is put.
    if (folded[out] == '\n') {
      escapes_before(at + 1);
      while (at < plain.size() && plain[at] == ' ') {
        ++at;
      }
      escapes_before(at);
      // Spaces that ended their line went with it, and so did its line feed.
      if (at < plain.size() && plain[at] == '\n') {
        escapes_before(++at);
      }
    }
    kept += folded[out];
  }
  escapes_before(plain.size() + 1);
  return kept;
}

}  // namespace tally::text
