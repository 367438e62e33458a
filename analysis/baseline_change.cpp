// A change is judged from both runs' seconds, each resampled on its own: the two runs
// were not interleaved, so no round of one pairs with a round of the other. Within
// each run, the speed-ups are ratios within its rounds, where the machine cancels.
#include "analysis/baseline_change.hpp"

#include <algorithm>
#include <span>

#include "analysis/confidence.hpp"
#include "core/variants.hpp"
#include "statistics/summary.hpp"

namespace tally::compare {
namespace {

// `serial[i]` over `program[i]`, for each round both hold.
std::vector<double> round_speedups(std::span<const double> serial,
                                   std::span<const double> program) {
  std::vector<double> speedups;
  const std::size_t rounds = std::min(serial.size(), program.size());
  for (std::size_t round = 0; round < rounds; ++round) {
    if (program[round] > 0.0) {
      speedups.push_back(serial[round] / program[round]);
    }
  }
  return speedups;
}

const std::vector<double>* earlier_seconds(const earlier_run& earlier,
                                           const std::string& name) {
  for (const earlier_program& entry : earlier.results) {
    if (entry.name == name) {
      return &entry.seconds;
    }
  }
  return nullptr;
}

// The change in a parallel program's speed-up, from both runs' round by round.
void add_speedup_change(baseline_change& change, std::span<const double> serial,
                        std::span<const double> program,
                        const std::vector<double>* earlier_serial,
                        std::span<const double> earlier_program) {
  if (earlier_serial == nullptr) {
    return;
  }
  const std::vector<double> now = round_speedups(serial, program);
  const std::vector<double> then = round_speedups(*earlier_serial, earlier_program);
  if (now.empty() || then.empty()) {
    return;
  }
  const statistics::estimate ratio = statistics::independent_ratio(now, then);
  change.speedup = statistics::median(now);
  change.earlier_speedup = statistics::median(then);
  change.speedup_change = (ratio.value - 1.0) * 100.0;
  change.speedup_ci = {(ratio.range.low - 1.0) * 100.0, (ratio.range.high - 1.0) * 100.0};
  change.speedup_runs = std::min(now.size(), then.size());
}

// Of a change in speed, in percent: "slower" when its whole interval lies below 0.
const char* verdict_of(const statistics::interval& range, std::size_t runs) {
  if (runs < fewest_rounds_to_judge) {
    return "cannot_tell";
  }
  if (range.high < 0.0) {
    return "slower";
  }
  if (range.low > 0.0) {
    return "faster";
  }
  return "cannot_tell";
}

}  // namespace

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
    const std::vector<double>& serial = done.results.front().seconds;
    const std::vector<double>* earlier_serial =
        earlier_seconds(earlier, program_variants[0].name);
    if (is_serial(result)) {
      // The one program both runs share unchanged: how far the machine moved.
      const statistics::estimate speed =
          statistics::independent_ratio(before->seconds, result.seconds);
      against.machine_faster = (speed.value - 1.0) * 100.0;
      against.machine_ci = {(speed.range.low - 1.0) * 100.0,
                            (speed.range.high - 1.0) * 100.0};
      against.machine_runs = change.runs;
    } else {
      add_speedup_change(change, serial, result.seconds, earlier_serial, before->seconds);
    }
    against.changes.push_back(change);
  }

  // Both sides as the exports hold them, so that both are read one way.
  for (const exported_field& field : now) {
    for (const exported_field& then : earlier.fields) {
      if (then.key == field.key && then.value != field.value) {
        against.differences.push_back(field.key + ": " + then.shown + " then, " +
                                      field.shown + " now");
        against.changed_fields.push_back({then, field});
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

const char* speedup_verdict(const baseline_change& change) {
  return verdict_of(change.speedup_ci, change.speedup_runs);
}

const char* machine_verdict(const baseline_comparison& against) {
  // Its speed, as a speed-up's: above 0 when faster now.
  return verdict_of(against.machine_ci, against.machine_runs);
}

std::vector<baseline_change> slower_beyond(const baseline_comparison& against,
                                           double percent) {
  std::vector<baseline_change> slower;
  for (const baseline_change& change : against.changes) {
    if (change.speedup_runs >= fewest_rounds_to_judge &&
        change.speedup_ci.high < -percent) {
      slower.push_back(change);
    }
  }
  return slower;
}

}  // namespace tally::compare
