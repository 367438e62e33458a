// A verdict as the report's sections show it, the same in every one. Private to
// tally::report.
#pragma once

#include <string>

namespace tally::compare {

// A verdict's word as the exports hold it ("faster", "slower", "cannot_tell") as a
// reader reads it: "cannot tell" spelt out.
inline std::string verdict_text(const std::string& verdict) {
  return verdict == "cannot_tell" ? "cannot tell" : verdict;
}

}  // namespace tally::compare
