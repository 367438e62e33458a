// Written from CLI11's own record of the options rather than by its formatter, whose
// artefacts ("x 2", "Needs:", "=10", "...") are its syntax and not a reader's.
#include "cli/help_text.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "cli/exit_status.hpp"
#include "text/columns.hpp"

namespace tally::cli {
namespace {

// Columns the names of an option take at most before its description moves below
// them.
constexpr std::size_t widest_names = 30;

// `word` without the punctuation that may follow it.
std::string_view bare(std::string_view word) {
  while (!word.empty() &&
         std::string_view(",;:.").find(word.back()) != std::string_view::npos) {
    word.remove_suffix(1);
  }
  return word;
}

// Whether a line may break between `before` and `word`: never inside a default
// ("default 10") or a range and its unit ("0.1 to 1000000 seconds").
bool may_break(std::string_view before, std::string_view word) {
  before = bare(before);
  word = bare(word);
  return before != "default" && before != "to" && word != "to" && word != "seconds" &&
         word != "percent" && word != "bytes";
}

// `text`'s words in lines of at most `room` columns, each after `indent` spaces but
// the first, which starts where the caller left off. A word wider than the room keeps
// a line of its own, and words that may not part move on together.
std::string wrapped(std::string_view text, std::size_t room, std::size_t indent) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    if (end > 0) {
      words.push_back(text.substr(0, end));
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  std::string lines;
  std::size_t column = 0;
  for (std::size_t at = 0; at < words.size();) {
    // The words that go together from here, and the columns they take.
    std::size_t end = at + 1;
    std::size_t width = text::columns_of(words[at]);
    for (; end < words.size() && !may_break(words[end - 1], words[end]); ++end) {
      width += 1 + text::columns_of(words[end]);
    }
    if (column > 0 && column + 1 + width > room) {
      lines += "\n" + std::string(indent, ' ');
      column = 0;
    } else if (column > 0) {
      lines += ' ';
      ++column;
    }
    for (std::size_t word = at; word < end; ++word) {
      lines += std::string(word > at ? " " : "") + std::string(words[word]);
    }
    column += width;
    at = end;
  }
  return lines + "\n";
}

// "-r, --runs N", as a reader types it.
std::string names_of(const CLI::Option& option) {
  std::string names;
  for (const std::string& name : option.get_snames()) {
    names += (names.empty() ? "-" : ", -") + name;
  }
  for (const std::string& name : option.get_lnames()) {
    names += (names.empty() ? "--" : ", --") + name;
  }
  const std::string type = option.get_type_name();
  return type.empty() ? names : names + " " + type;
}

// What the option does, and its default when it has one.
std::string described(const CLI::Option& option) {
  const std::string value = option.get_default_str();
  return option.get_description() + (value.empty() ? "" : "; default " + value);
}

}  // namespace

std::string help_text(const CLI::App& app, std::size_t columns) {
  columns = std::clamp(columns, narrowest_help, widest_help);
  const std::vector<const CLI::Option*> options = app.get_options(
      [](const CLI::Option* option) { return !option->get_lnames().empty(); });
  std::vector<std::string> groups(std::begin(help_groups), std::end(help_groups));
  for (const CLI::Option* option : options) {
    if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end()) {
      groups.push_back(option->get_group());
    }
  }
  std::size_t name_width = 0;
  for (const CLI::Option* option : options) {
    const std::size_t width = text::columns_of(names_of(*option));
    name_width = width <= widest_names ? std::max(name_width, width) : name_width;
  }
  // Descriptions start past the names and a gap of two; in a narrow width, below them.
  std::size_t indent = 2 + name_width + 2;
  if (columns < indent + 30) {
    indent = 6;
  }
  std::string text = "Usage: " + app.get_name() + " [OPTION]...\n\n" +
                     wrapped(app.get_description(), columns, 0);
  for (const std::string& group : groups) {
    std::string entries;
    for (const CLI::Option* option : options) {
      if (option->get_group() != group) {
        continue;
      }
      const std::string names = "  " + names_of(*option);
      const std::size_t width = text::columns_of(names);
      entries += names;
      if (width + 2 <= indent) {
        entries += std::string(indent - width, ' ');
      } else {
        entries += "\n" + std::string(indent, ' ');
      }
      entries += wrapped(described(*option), columns - indent, indent);
    }
    if (!entries.empty()) {
      text += "\n" + group + ":\n" + entries;
    }
  }
  text += "\nExit statuses:\n";
  for (const exit_status_meaning& listed : exit_statuses) {
    const std::string status = "  " + status_shown(listed) + "  ";
    const std::size_t width = text::columns_of(status);
    text += status + wrapped(listed.meaning, columns - width, width);
  }
  return text;
}

}  // namespace tally::cli
