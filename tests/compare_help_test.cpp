// Tests tally_compare --help as a reader meets it: grouped, wrapped to the width the
// reader states, and saying of every option what docs/options.md says of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

using tally::testing::child_result;
using tally::testing::run_child;

// One option as the help or the docs' table gives it.
struct option_entry {
  std::string group;
  std::string names;         // as typed: "-r, --runs N"
  std::string default_text;  // empty when none is said
  std::string text;          // all it says
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The help's options: under a group's line ("How many:"), each entry's names start a
// line two columns in, its description after two spaces or on the lines below.
std::vector<option_entry> help_entries(const std::string& help) {
  std::vector<option_entry> entries;
  std::string group;
  for (const std::string& line : lines_of(help)) {
    if (!line.empty() && line[0] != ' ' && line.back() == ':') {
      group = line.substr(0, line.size() - 1);
    } else if (!group.empty() && line.starts_with("  -")) {
      const std::size_t gap = line.find("  ", 2);
      entries.push_back({group, line.substr(2, gap - 2), "",
                         gap == std::string::npos ? "" : line.substr(gap)});
    } else if (!entries.empty() && line.starts_with("    ")) {
      entries.back().text += " " + line;
    }
  }
  for (option_entry& entry : entries) {
    entry.text = tally::testing::as_said(entry.text);
    if (const std::size_t at = entry.text.find("; default "); at != std::string::npos) {
      entry.default_text = entry.text.substr(at + 10);
    }
  }
  return entries;
}

// The cells of a Markdown table's row, "\|" inside a cell kept as "|".
std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t at = 1; at < row.size(); ++at) {
    if (row[at] == '\\' && at + 1 < row.size() && row[at + 1] == '|') {
      cell += '|';
      ++at;
    } else if (row[at] == '|') {
      cells.push_back(cell.substr(1, cell.size() - 2));
      cell.clear();
    } else {
      cell += row[at];
    }
  }
  return cells;
}

// The options table of docs/options.md: a bold row names each group.
std::vector<option_entry> docs_entries() {
  const std::string docs = tally::testing::read_file(
      std::filesystem::path(tally::testing::source_directory) / "docs" / "options.md");
  std::vector<option_entry> entries;
  std::string group;
  const std::vector<std::string> lines = lines_of(docs);
  auto row = std::find(lines.begin(), lines.end(), "| Option | Default | What it does |");
  EXPECT_NE(row, lines.end());
  for (row += row == lines.end() ? 0 : 2; row != lines.end() && row->starts_with("|");
       ++row) {
    const std::vector<std::string> cells = cells_of(*row);
    if (cells.size() != 3) {
      ADD_FAILURE() << *row;
      continue;
    }
    if (cells[0].starts_with("**")) {
      group = cells[0].substr(2, cells[0].size() - 4);
      continue;
    }
    // "`-r`, `--runs N`" as typed: the code spans' texts, joined.
    std::string names;
    for (std::size_t at = cells[0].find('`'); at != std::string::npos;) {
      const std::size_t end = cells[0].find('`', at + 1);
      names += (names.empty() ? "" : ", ") + cells[0].substr(at + 1, end - at - 1);
      at = cells[0].find('`', end + 1);
    }
    std::string default_text = cells[1];
    std::erase(default_text, '`');
    entries.push_back({group, names,
                       default_text == "–" || default_text == "off" ? "" : default_text,
                       cells[2]});
  }
  return entries;
}

// The limits `text` states: "1 to 5000", "0.1 to 1000000 seconds", "80 bytes". (A
// hand scan: std::regex warns inside itself under GCC 12's sanitizers.)
std::vector<std::string> limits_in(const std::string& text) {
  const auto digit = [&text](std::size_t at) {
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0;
  };
  const auto number_end = [&text, &digit](std::size_t at) {
    while (digit(at) || (at < text.size() && text[at] == '.')) {
      ++at;
    }
    return at;
  };
  std::vector<std::string> limits;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!digit(at) || (at > 0 && (digit(at - 1) || text[at - 1] == '.'))) {
      continue;
    }
    std::size_t end = number_end(at);
    const bool whole = text.find('.', at) >= end;
    if (text.compare(end, 4, " to ") == 0 && digit(end + 4)) {
      end = number_end(end + 4);
      for (const char* unit : {" seconds", " percent"}) {
        if (text.compare(end, std::strlen(unit), unit) == 0) {
          end += std::strlen(unit);
        }
      }
    } else if (whole && text.compare(end, 6, " bytes") == 0) {
      end += 6;
    } else {
      at = end;
      continue;
    }
    limits.push_back(text.substr(at, end - at));
    at = end;
  }
  return limits;
}

// Every option the help lists is in the docs' table, in the same group and order, by
// the same names, with the same default and the same limits; and the docs list no
// other.
TEST(CompareHelp, SaysOfEveryOptionWhatTheDocsSay) {
  const child_result result =
      run_child(tally::testing::tally_compare_path, {"--help"}, {"COLUMNS=100"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::vector<option_entry> help = help_entries(result.out);
  const std::vector<option_entry> docs = docs_entries();
  std::vector<std::string> help_names;
  std::vector<std::string> docs_names;
  for (const option_entry& entry : help) {
    help_names.push_back(entry.group + ": " + entry.names);
  }
  for (const option_entry& entry : docs) {
    docs_names.push_back(entry.group + ": " + entry.names);
  }
  EXPECT_EQ(help_names, docs_names);
  EXPECT_GE(help.size(), 20U);
  std::size_t limits_seen = 0;
  for (const option_entry& entry : help) {
    SCOPED_TRACE(entry.names);
    const auto in_docs =
        std::find_if(docs.begin(), docs.end(),
                     [&](const option_entry& row) { return row.names == entry.names; });
    if (in_docs == docs.end()) {
      continue;
    }
    // The docs' default may stand for what only the run knows (its own directory's
    // path), given after it.
    EXPECT_TRUE(entry.default_text.starts_with(in_docs->default_text) &&
                entry.default_text.empty() == in_docs->default_text.empty())
        << "help: " << entry.default_text << "; docs: " << in_docs->default_text;
    const std::vector<std::string> limits = limits_in(entry.text);
    limits_seen += limits.size();
    for (const std::string& limit : limits) {
      EXPECT_NE(in_docs->text.find(limit), std::string::npos)
          << limit << " is not in the docs: " << in_docs->text;
    }
  }
  // The runs', the timeout's, the precision's and the name's limits at least.
  EXPECT_GE(limits_seen, 5U);
}

// COLUMNS is outside text: a width it states is taken from 40 to 100 columns; anything
// else in it is passed over for the widest, as for a pipe.
TEST(CompareHelp, WrapsToTheWidthTheReaderStates) {
  struct width_case {
    const char* columns;
    std::size_t widest;
  };
  const width_case cases[] = {{"60", 60},
                              {"100", 100},
                              {"200", 100},
                              {"12", 40},
                              {"abc", 100},
                              {"-60", 100},
                              {"60x", 100},
                              {" 60", 100},
                              {"0", 100},
                              {"", 100},
                              {"99999999999999999999", 100}};
  for (const width_case& c : cases) {
    SCOPED_TRACE(std::string("COLUMNS=") + c.columns);
    const child_result result = run_child(tally::testing::tally_compare_path, {"--help"},
                                          {std::string("COLUMNS=") + c.columns});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // A word wider than the room (the directory's path) keeps a line of its own.
    std::size_t widest = 0;
    for (const std::string& line : lines_of(result.out)) {
      const std::size_t words_start = line.find_first_not_of(' ');
      if (words_start != std::string::npos &&
          line.find(' ', words_start) != std::string::npos) {
        widest = std::max(
            widest, static_cast<std::size_t>(
                        std::count_if(line.begin(), line.end(), [](char byte) {
                          return (static_cast<unsigned char>(byte) & 0xc0U) != 0x80U;
                        })));
      }
    }
    EXPECT_LE(widest, c.widest) << result.out;
    EXPECT_GT(widest, c.widest - 10) << result.out;
  }
}

// The help ends with the exit statuses, each said as docs/options.md's line of them
// says it, in its order.
TEST(CompareHelp, ListsTheExitStatusesAsTheDocsSayThem) {
  const child_result result =
      run_child(tally::testing::tally_compare_path, {"--help"}, {"COLUMNS=60"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  auto line = std::find(lines.begin(), lines.end(), "Exit statuses:");
  ASSERT_NE(line, lines.end()) << result.out;
  // Each status two columns in, its meaning after two spaces and on the lines below.
  std::string help;
  for (++line; line != lines.end() && line->starts_with("  "); ++line) {
    const std::size_t words = line->find_first_not_of(' ');
    if (words == 2) {
      const std::size_t gap = line->find("  ", 2);
      ASSERT_NE(gap, std::string::npos) << *line;
      help.append(help.empty() ? "" : "; ").append(*line, 2, gap - 2).append(" ");
      help.append(*line, line->find_first_not_of(' ', gap));
    } else {
      help.append(" ").append(*line, words);
    }
  }
  EXPECT_EQ(line, lines.end()) << "after the exit statuses: " << *line;

  const std::string docs = tally::testing::read_file(
      std::filesystem::path(tally::testing::source_directory) / "docs" / "options.md");
  const std::string lead = "Exit statuses, as `--help` lists them: ";
  const std::size_t start = docs.find(lead);
  ASSERT_NE(start, std::string::npos);
  std::string said =
      docs.substr(start + lead.size(), docs.find(".\n\n", start) - start - lead.size());
  std::replace(said.begin(), said.end(), '\n', ' ');
  std::erase(said, '`');
  EXPECT_EQ(help, said);
}

}  // namespace
