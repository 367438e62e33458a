// This run set against an earlier one read back from its export.
#pragma once

#include <vector>

#include "analysis/results.hpp"
#include "inputs/baseline_file.hpp"

namespace tally::compare {

// Throws `baseline_error` when `earlier` cannot gate every program: one of the five
// is missing from it or has fewer than `fewest_rounds_to_judge` runs.
void check_gateable(const earlier_run& earlier);

// Each program's change from `earlier` to `done`, and the fields of `now` (this run's
// own export, as `exported_fields` gives them) that differ from the earlier run's:
// settings, machine and compilers.
baseline_comparison compare_with_baseline(const comparison& done,
                                          const earlier_run& earlier,
                                          const std::vector<exported_field>& now);

// "slower", "faster", or "cannot_tell" when the interval of the change holds 0 or
// either run has fewer than `fewest_rounds_to_judge` runs.
const char* change_verdict(const baseline_change& change);

// The programs slower than their baseline by more than `percent` beyond the interval:
// those whose whole interval of change lies above `percent`, from enough runs to judge.
std::vector<baseline_change> slower_beyond(const baseline_comparison& against,
                                           double percent);

}  // namespace tally::compare
