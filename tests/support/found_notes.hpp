// A comparison's notes picked out by what they are about, for tests that check the
// notes as data rather than search the report's text.
#pragma once

#include <string>
#include <vector>

#include "analysis/results.hpp"

namespace tally::testing {

// The notes of `done` of `kind` about `program` ("" for the machine or the run), in
// their order.
inline std::vector<analysis::note> notes_of(const analysis::comparison& done,
                                            const std::string& kind,
                                            const std::string& program) {
  std::vector<analysis::note> found;
  for (const analysis::note& noted : done.notes) {
    if (noted.kind == kind && noted.program == program) {
      found.push_back(noted);
    }
  }
  return found;
}

// Whether `done` has any note of `kind`, about whatever it is.
inline bool has_kind(const analysis::comparison& done, const std::string& kind) {
  for (const analysis::note& noted : done.notes) {
    if (noted.kind == kind) {
      return true;
    }
  }
  return false;
}

}  // namespace tally::testing
