// Outside text may hold escape sequences that retitle or clear a terminal, or bytes
// that are not text at all; one rule for all of it keeps every message alike.
#include "text/display.hpp"

#include <cstdint>

namespace tally::text {

std::size_t character_at(std::string_view text, std::uint32_t& code) {
  const auto byte = [&text](std::size_t at) {
    return static_cast<unsigned char>(text[at]);
  };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
    least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
    least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t at = 1; at < length; ++at) {
    if ((byte(at) & 0xc0u) != 0x80u) {
      return 0;
    }
    code = (code << 6) | (byte(at) & 0x3fu);
  }
  // Overlong forms, surrogates and code points past Unicode's are not well formed.
  if (code < least || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
    return 0;
  }
  return length;
}

namespace {

// Unicode's bidirectional controls count as controls: they reorder what follows them on
// a terminal or a page, so that a name can read as another.
bool is_bidirectional_control(std::uint32_t code) {
  return code == 0x061c || code == 0x200e || code == 0x200f ||
         (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

bool is_control(std::uint32_t code) {
  return code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f) ||
         is_bidirectional_control(code);
}

// Appends `text` by the rule, an escape `escaped(code)` for the characters it names.
template <typename Escape>
bool append_shown(std::string& shown, std::string_view text, std::size_t longest,
                  Escape escaped) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::uint32_t code = 0;
    const std::size_t length = character_at(text.substr(at), code);
    const std::string_view character =
        length == 0 ? std::string_view("?") : text.substr(at, length);
    if (at + (length == 0 ? 1 : length) > longest) {
      return false;
    }
    const char* escape = length == 0 ? nullptr : escaped(code);
    if (escape != nullptr) {
      shown += escape;
    } else if (length == 0 || is_control(code)) {
      shown += '?';
    } else {
      shown += character;
    }
    at += length == 0 ? 1 : length;
  }
  return true;
}

}  // namespace

std::string displayed(std::string_view text, std::size_t longest) {
  std::string shown;
  const bool whole = append_shown(shown, text, longest,
                                  [](std::uint32_t) -> const char* { return nullptr; });
  return whole ? shown : shown + "...";
}

std::string quoted(std::string_view text, std::size_t longest) {
  std::string shown = "\"";
  const bool whole =
      append_shown(shown, text, longest, [](std::uint32_t code) -> const char* {
        switch (code) {
          case '\n':
            return "\\n";
          case '"':
            return "\\\"";
          case '\\':
            return "\\\\";
          default:
            return nullptr;
        }
      });
  return shown + (whole ? "\"" : "\"...");
}

}  // namespace tally::text
