// An earlier run read back from its JSON export, and this run set against it.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare/comparison.hpp"

namespace tally::compare {

// An earlier run: its checked export, every field this runner uses verified.
struct earlier_run {
  std::string path;
  nlohmann::json document;
};

// A file that cannot serve as a baseline; the message says why.
struct baseline_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads `path` as a JSON export of this format version. Throws `baseline_error` when
// it is not a readable regular file, not JSON, not an export, an export of another
// version, or a field this runner reads is missing or out of range ("results", each
// with a known "program" once and "seconds", no more than `most_runs`, each one the
// programs could print and a run accept; "settings" and "machine" objects; the
// programs' own "range").
earlier_run read_baseline(const std::string& path);

// Throws `baseline_error` when `earlier` cannot gate every program: one of the five
// is missing from it or has fewer than `fewest_rounds_to_judge` runs.
void check_gateable(const earlier_run& earlier);

// Each program's change from `earlier` to `done`, with the differences of settings,
// machine and compilers between the two.
baseline_comparison compare_with_baseline(const comparison& done,
                                          const earlier_run& earlier);

// "slower", "faster", or "cannot_tell" when the interval of the change holds 0 or
// either run has fewer than `fewest_rounds_to_judge` runs.
const char* change_verdict(const baseline_change& change);

// The programs slower than their baseline by more than `percent` beyond the interval:
// those whose whole interval of change lies above `percent`, from enough runs to judge.
std::vector<baseline_change> slower_beyond(const baseline_comparison& against,
                                           double percent);

}  // namespace tally::compare
