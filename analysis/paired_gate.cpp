// Two builds run in the same rounds share each round's machine, so the gate judges
// their seconds directly, every program tally_serial included, where a gate across two
// sessions can judge only the speed-ups.
#include "analysis/paired_gate.hpp"

#include <algorithm>
#include <string_view>

#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"

namespace tally::analysis {

double paired_gate_threshold(double percent) { return 1.0 + percent / 100.0; }

bool fails_paired_gate(const build_pair& pair, double percent) {
  // The pairs' own verdict first, so that the gate never fails what the report's table
  // does not call slower.
  return std::string_view(pair_verdict(pair)) == "slower" &&
         pair.ci.low > paired_gate_threshold(percent);
}

std::vector<build_pair> pairs_slower_beyond(const std::vector<build_pair>& pairs,
                                            double percent) {
  std::vector<build_pair> slower;
  for (const build_pair& pair : pairs) {
    if (fails_paired_gate(pair, percent)) {
      slower.push_back(pair);
    }
  }
  return slower;
}

const build_pair* nearest_pair_to_gate(const std::vector<build_pair>& pairs) {
  const build_pair* nearest = nullptr;
  for (const build_pair& pair : pairs) {
    if (rounds_decide(pair.rounds) &&
        (nearest == nullptr || pair.ci.low > nearest->ci.low)) {
      nearest = &pair;
    }
  }
  return nearest;
}

std::vector<gate_look> paired_gate_looks(const comparison& done, double percent) {
  std::vector<gate_look> looks;
  if (!done.against) {
    return looks;
  }
  for (const build_pair& first : pairs_slower_beyond(done.pairs, percent)) {
    gate_look look{first, std::nullopt, true};
    if (done.second_look) {
      const auto again = std::find_if(
          done.second_look->begin(), done.second_look->end(),
          [&first](const build_pair& pair) { return pair.name == first.name; });
      if (again != done.second_look->end()) {
        look.second = *again;
        look.failed = fails_paired_gate(*again, percent);
      }
    }
    looks.push_back(look);
  }
  return looks;
}

std::vector<std::string> paired_gate_slower(const std::vector<gate_look>& looks) {
  std::vector<std::string> slower;
  for (const gate_look& look : looks) {
    if (look.failed) {
      slower.push_back(look.first.name);
    }
  }
  return slower;
}

void record_paired_gate(comparison& done, double percent) {
  const std::vector<gate_look> looks = paired_gate_looks(done, percent);
  done.record.gate_percent = percent;
  done.record.gate_paired = true;
  done.record.gate_slower = paired_gate_slower(looks);
  done.record.gate_confirmed.reset();
  if (done.second_look && !looks.empty()) {
    done.record.gate_confirmed = !done.record.gate_slower.empty();
  }
}

}  // namespace tally::analysis
