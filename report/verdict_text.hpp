// A verdict as the report's sections show it, the same in every one. Private to
// tally::report.
#pragma once

#include <string>

#include "text/colour.hpp"

namespace tally::report {

// What a verdict's ratio is, and what the ratio by round of a program and its
// counterpart in the other build is, as every section that shows one says it.
inline constexpr const char* verdict_ratio =
    "the slower's seconds over the faster's, paired by round";
inline constexpr const char* pair_ratio =
    "the median of each round's --against seconds over --dir's";

// A verdict's word as the exports hold it ("faster", "slower", "cannot_tell") as a
// reader reads it: "cannot tell" spelt out.
inline std::string verdict_text(const std::string& verdict) {
  return verdict == "cannot_tell" ? "cannot tell" : verdict;
}

// `cell`, a verdict as the report shows it, in that verdict's colour when `on`:
// faster better, slower worse, anything else unsure.
inline std::string toned_verdict(const std::string& cell, const std::string& verdict,
                                 bool on) {
  const text::tone kind = verdict == "faster"   ? text::tone::better
                          : verdict == "slower" ? text::tone::worse
                                                : text::tone::unsure;
  return toned(cell, kind, on);
}

// A note's label, "note:", coloured as the report colours notes when `on`.
inline std::string note_label(bool on) { return toned("note:", text::tone::note, on); }

}  // namespace tally::report
