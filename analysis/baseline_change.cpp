// A change is judged from both runs' seconds, each resampled on its own: the two runs
// were not interleaved, so no round of one pairs with a round of the other.
#include "analysis/baseline_change.hpp"

#include <algorithm>

#include "analysis/confidence.hpp"
#include "core/variants.hpp"
#include "statistics/summary.hpp"

namespace tally::compare {

baseline_comparison compare_with_baseline(const comparison& done,
                                          const earlier_run& earlier,
                                          const std::vector<exported_field>& now) {
  baseline_comparison against;
  against.path = earlier.path;
  for (const program_result& result : done.results) {
    const earlier_program* before = nullptr;
    for (const earlier_program& entry : earlier.results) {
      if (entry.name == result.name) {
        before = &entry;
      }
    }
    if (before == nullptr || result.seconds.empty()) {
      against.missing.push_back(result.name);
      continue;
    }
    const statistics::estimate ratio =
        statistics::independent_ratio(result.seconds, before->seconds);
    baseline_change change;
    change.name = result.name;
    change.median = statistics::median(result.seconds);
    change.earlier_median = statistics::median(before->seconds);
    change.change = (ratio.value - 1.0) * 100.0;
    change.ci = {(ratio.range.low - 1.0) * 100.0, (ratio.range.high - 1.0) * 100.0};
    change.runs = std::min(result.seconds.size(), before->seconds.size());
    against.changes.push_back(change);
  }

  // Both sides as the exports hold them, so that both are read one way.
  for (const exported_field& field : now) {
    for (const exported_field& then : earlier.fields) {
      if (then.key == field.key && then.value != field.value) {
        against.differences.push_back(field.key + ": " + then.shown + " then, " +
                                      field.shown + " now");
      }
    }
  }
  return against;
}

void check_gateable(const earlier_run& earlier) {
  for (const program_variant& listed : program_variants) {
    std::size_t runs = 0;
    for (const earlier_program& entry : earlier.results) {
      if (entry.name == listed.name) {
        runs = entry.seconds.size();
      }
    }
    if (runs == 0) {
      throw baseline_error(std::string("holds no runs of ") + listed.name +
                           ", so --fail-if-slower could not judge it");
    }
    if (runs < fewest_rounds_to_judge) {
      throw baseline_error(std::string("holds ") + std::to_string(runs) + " runs of " +
                           listed.name + ", fewer than the " +
                           std::to_string(fewest_rounds_to_judge) +
                           " --fail-if-slower judges from");
    }
  }
}

const char* change_verdict(const baseline_change& change) {
  if (change.runs < fewest_rounds_to_judge) {
    return "cannot_tell";
  }
  if (change.ci.low > 0.0) {
    return "slower";
  }
  if (change.ci.high < 0.0) {
    return "faster";
  }
  return "cannot_tell";
}

std::vector<baseline_change> slower_beyond(const baseline_comparison& against,
                                           double percent) {
  std::vector<baseline_change> slower;
  for (const baseline_change& change : against.changes) {
    if (change.runs >= fewest_rounds_to_judge && change.ci.low > percent) {
      slower.push_back(change);
    }
  }
  return slower;
}

}  // namespace tally::compare
