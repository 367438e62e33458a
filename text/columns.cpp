#include "text/columns.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <set>

#include "text/colour.hpp"

namespace tally::text {
namespace {

bool starts_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xc0u) != 0x80u;
}

// Whether `word` is a version or a figure with a decimal point: "12.2.0", "7.3.0-fc",
// "1.77".
bool is_version(std::string_view word) {
  return !word.empty() && std::isdigit(static_cast<unsigned char>(word.front())) &&
         word.find('.') != std::string_view::npos;
}

// Whether `word` is letters alone: a name, or the word a figure belongs to.
bool is_name(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c));
  });
}

// Whether a line may fold at a space between the words `before` and `after`: not
// after a sign alone ("<", "±", "–") nor before a unit, which would part a figure from
// what it says; not between a name and its version or number ("GCC 12.2.0", "CPU 0")
// or in "cannot tell", which read wrongly apart. Brackets are the fold's to check.
bool may_fold_between(std::string_view before, std::string_view after) {
  if (std::none_of(before.begin(), before.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
    return false;
  }
  while (!after.empty() &&
         std::string_view(",;:)]").find(after.back()) != std::string_view::npos) {
    after.remove_suffix(1);
  }
  for (const std::string_view unit : {"s", "ms", "µs", "ns", "%", "MHz", "GHz"}) {
    if (after == unit) {
      return false;
    }
  }
  // A name and the number it names ("CPU 0", "round 8") read wrongly apart too.
  const bool numbered = is_name(before) && !after.empty() &&
                        std::isdigit(static_cast<unsigned char>(after.front())) != 0;
  return !numbered && !(before == "cannot" && after == "tell") &&
         !(is_name(before) && is_version(after));
}

// `line` folded, with no '\n' in it, each part ended with one.
std::string folded_line(std::string_view line, std::size_t columns) {
  constexpr std::size_t none = std::string_view::npos;
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') {
    ++indent;
  }
  const std::string hanging(indent + 2, ' ');
  std::string text;
  std::string_view rest = line;
  std::size_t room = columns;  // for the first part, then less the hanging indent
  for (;;) {
    // The last space within the room past the indent (folding in the indent gains
    // nothing), the last of those after a "; " in the room's second half, and the
    // first space beyond the room. A part reads no further than the first fold it
    // could take beyond its room, and the next starts within what it read, so that
    // a line is read a few times over, however many parts it folds into.
    std::size_t last = none;
    std::size_t after_semicolon = none;
    std::size_t first_beyond = none;
    std::size_t column = 0;
    // Brackets opened and not closed since the part's start: no fold inside them.
    std::ptrdiff_t open = 0;
    std::size_t word_start = 0;
    for (std::size_t at = 0; at < rest.size(); ++at) {
      const char byte = rest[at];
      if (!starts_character(byte)) {
        continue;
      }
      if (column > room && (last != none || first_beyond != none)) {
        break;
      }
      if (byte == ' ') {
        if (at > 0 && rest[at - 1] != ' ' && open <= 0) {
          const std::string_view after = rest.substr(at + 1);
          if (may_fold_between(
                  rest.substr(word_start, at - word_start),
                  after.substr(0, std::min(after.find(' '), after.size())))) {
            if (column > room) {
              first_beyond = at;
            } else if (at > indent) {
              last = at;
              after_semicolon =
                  rest[at - 1] == ';' && column * 2 >= room ? at : after_semicolon;
            }
          }
        }
        word_start = at + 1;
      }
      open += byte == '[' ? 1 : byte == ']' ? -1 : 0;
      ++column;
    }
    if (column <= room) {
      return text + std::string(rest) + "\n";
    }
    std::size_t fold = after_semicolon != none ? after_semicolon : last;
    if (fold == none) {
      fold = first_beyond;
    }
    if (fold == none) {
      return text + std::string(rest) + "\n";
    }
    text += rest.substr(0, fold);
    text += '\n';
    std::size_t next = fold;
    while (next < rest.size() && rest[next] == ' ') {
      ++next;
    }
    if (next == rest.size()) {
      return text;
    }
    rest = rest.substr(next);
    text += hanging;
    room = columns > hanging.size() ? columns - hanging.size() : 1;
    indent = 0;
  }
}

// The columns `cell` takes on a terminal, its colour's escapes none.
std::size_t shown_columns(std::string_view cell) {
  return columns_of(without_tones(cell));
}

// How a table is laid out: as designed or snug, which columns it keeps (those of no
// rank to drop or above `dropped_through`), and with which headings.
struct table_style {
  bool designed = true;
  std::int32_t dropped_through = 0;
  bool short_headings = false;
};

std::string table_in_style(const std::vector<table_column>& header,
                           const std::vector<std::vector<std::string>>& rows,
                           const table_style& style) {
  std::vector<std::size_t> kept;
  std::vector<std::string> headings;
  std::vector<std::size_t> widths;
  for (std::size_t at = 0; at < header.size(); ++at) {
    const table_column& column = header[at];
    if (column.dropped != 0 && column.dropped <= style.dropped_through) {
      continue;
    }
    kept.push_back(at);
    headings.push_back(style.short_headings && !column.short_heading.empty()
                           ? column.short_heading
                           : column.heading);
    std::size_t width =
        std::max(style.designed ? column.least : 0, shown_columns(headings.back()));
    for (const auto& row : rows) {
      width = at < row.size() ? std::max(width, shown_columns(row[at])) : width;
    }
    widths.push_back(width);
  }
  std::string text;
  const auto add_line = [&](const auto& cell_of) {
    std::string line;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const table_column& column = header[kept[k]];
      if (k > 0) {
        line += std::string(style.designed ? column.gap : 1, ' ');
      }
      const std::string cell = cell_of(k);
      const std::string pad(widths[k] - std::min(widths[k], shown_columns(cell)), ' ');
      line += column.left ? cell + pad : pad + cell;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  };
  add_line([&](std::size_t k) { return headings[k]; });
  for (const auto& row : rows) {
    add_line([&](std::size_t k) {
      return kept[k] < row.size() ? row[kept[k]] : std::string();
    });
  }
  return text;
}

}  // namespace

std::string cut_to_columns(std::string_view text, std::size_t columns) {
  std::size_t characters = 0;
  std::size_t kept = 0;  // the bytes of the first `columns - 1` characters
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A continuation byte belongs to the character before it.
    if (!starts_character(text[at])) {
      continue;
    }
    if (characters + 1 == columns) {
      kept = at;
    }
    if (++characters > columns && columns > 0) {
      return std::string(text.substr(0, kept)) + "…";
    }
  }
  return std::string(text);
}

std::size_t columns_of(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return starts_character(c); }));
}

std::string right_aligned(std::string_view cell, std::size_t columns) {
  const std::size_t width = columns_of(cell);
  return std::string(columns > width ? columns - width : 0, ' ') + std::string(cell);
}

std::string folded_to_columns(std::string_view text, std::size_t columns) {
  if (columns == 0) {
    return std::string(text);
  }
  std::string folded;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    folded += folded_line(text.substr(0, end), columns);
    if (end == std::string_view::npos) {
      // A last line without its '\n' keeps none.
      folded.pop_back();
      break;
    }
    text.remove_prefix(end + 1);
  }
  return folded;
}

std::string laid_out_table(const std::vector<table_column>& header,
                           const std::vector<std::vector<std::string>>& rows,
                           std::size_t columns) {
  std::set<std::int32_t> ranks = {0};
  for (const table_column& column : header) {
    ranks.insert(column.dropped);
  }
  std::vector<table_style> styles;
  for (const std::int32_t rank : ranks) {
    styles.push_back({true, rank, false});
    styles.push_back({false, rank, false});
  }
  for (const std::int32_t rank : ranks) {
    styles.push_back({false, rank, true});
  }
  std::string narrowest;
  for (const table_style& style : styles) {
    std::string text = table_in_style(header, rows, style);
    if (columns == 0 || widest_line(text) <= columns) {
      return text;
    }
    if (narrowest.empty() || widest_line(text) < widest_line(narrowest)) {
      narrowest = std::move(text);
    }
  }
  return narrowest;
}

std::size_t widest_line(std::string_view text) {
  std::size_t widest = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    widest = std::max(widest, shown_columns(text.substr(0, end)));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return widest;
}

}  // namespace tally::text
