// A construct's cost over rounds or repetitions as the report and the JSON show it,
// the same in every section: its median and interval, or what this machine cannot
// tell it from. Private to tally::report.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "analysis/round_prediction.hpp"

namespace tally::report {

// From fewer repetitions than judge anything, the median alone, never below 0; a cost
// whose interval is not wholly above 0, "below what this machine can tell (< X)", X
// its interval's top; otherwise "M [L, H]".
std::string cost_text(const analysis::cost_over_rounds& cost);

// The same for a line of many costs, whose heading says what "<" means: "M", or
// "< X" for a cost that cannot be told from none.
std::string short_cost_text(const analysis::cost_over_rounds& cost);

// {"median", "ci" (null from too few to judge), "resolved", "least", "most"}.
nlohmann::ordered_json cost_entry(const analysis::cost_over_rounds& cost);

}  // namespace tally::report
