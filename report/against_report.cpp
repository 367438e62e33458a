// The terminal's sections on a second build run in the same rounds: the programs
// paired with their counterparts and the other build's own "why".
#include <algorithm>

#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"
#include "report/report.hpp"
#include "report/report_parts.hpp"
#include "report/verdict_text.hpp"
#include "text/columns.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::report {
namespace {

// A directory as the report names it: outside text, on one line.
std::string directory_text(const std::string& directory) {
  return text::displayed(directory, 200);
}

}  // namespace

std::string against_report(const analysis::comparison& done, bool brief,
                           std::size_t columns, bool coloured) {
  if (!done.against) {
    return "";
  }
  const analysis::comparison& other = *done.against;
  std::string text =
      brief ? "\n--against, each program against its counterpart (ratio by round: "
              "--against's seconds over --dir's):\n"
            : "\n--against " + directory_text(other.used.directory) +
                  ", run in the same rounds: the ratio by round is " + pair_ratio +
                  ", not the medians' quotient; the verdict is the --against build's:\n";
  const bool decided = done.rounds.enough;
  // Short of room, the speed-ups go first, which the table above gives, then each
  // build's median, which the ratio by round sets side by side.
  const std::vector<text::table_column> header = {
      {"program", "", 12, 1, true, 0},
      {"--dir [s]", "--dir", 9, 1, false, 2},
      {"--against [s]", "--against", 13, 1, false, 2},
      {decided ? "ratio by round [95%]" : "ratio by round", "ratio", 21, 1},
      {decided ? "verdict" : "", "", 11, 2, true, 0},
      {"speed-up --dir", "--dir", 14, 1, false, 1},
      {"--against", "", 12, 1, false, 1}};
  std::vector<std::vector<std::string>> rows;
  std::string disagreements;
  for (const analysis::build_pair& pair : done.pairs) {
    const analysis::program_result* mine = result_named(done, pair.name);
    const analysis::program_result* theirs = result_named(other, pair.name);
    if (mine == nullptr || theirs == nullptr) {
      continue;
    }
    // From too few rounds, the ratio alone: the report's line above says why.
    const std::string verdict = decided ? pair_verdict(pair) : "";
    const std::string ratio = decided ? text::formatted("%.3f [%.3f, %.3f]", pair.ratio,
                                                        pair.ci.low, pair.ci.high)
                                      : text::formatted("%.3f", pair.ratio);
    rows.push_back({pair.name, text::formatted("%.3f", mine->median),
                    text::formatted("%.3f", theirs->median), ratio,
                    toned_verdict(verdict_text(verdict), verdict, coloured),
                    speedup_cell(done, *mine, decided),
                    speedup_cell(other, *theirs, decided)});
    // The default report ranks these among its notes.
    if (const std::string line = pair_disagreement(done, pair); !brief && !line.empty()) {
      disagreements += note_label(coloured) + " " + line + "\n";
    }
  }
  text += laid_out_table(header, rows, columns);
  // Every pair takes the same rounds: said once.
  const auto within =
      std::find_if(done.pairs.begin(), done.pairs.end(),
                   [](const analysis::build_pair& pair) { return pair.same_state; });
  if (within != done.pairs.end()) {
    text += text::formatted(
        "ratios by round over the %zu of %zu rounds both builds ran in a like state of "
        "the machine, by the cache line's transfer; the others left out\n",
        within->rounds, rounds_of(done));
  }
  return text + disagreements;
}

std::string dir_why_heading(const analysis::comparison& done) {
  if (!done.against || !done.probe) {
    return "";
  }
  return "\n--dir " + directory_text(done.used.directory) + ", by its own tally_probe:\n";
}

std::string against_why_report(const analysis::comparison& done, bool show_what_if) {
  if (!done.against || !done.against->probe) {
    return "";
  }
  const analysis::comparison& other = *done.against;
  std::string text = "\n--against " + directory_text(other.used.directory) +
                     ", by its own tally_probe:\n" + why_report(other);
  if (show_what_if) {
    text += what_if_report(other);
  }
  return text;
}

}  // namespace tally::report
