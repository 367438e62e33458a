// The what-if sweep's part of the JSON export, for json_export. Private to
// tally::report.
#pragma once

#include <nlohmann/json.hpp>

#include "analysis/results.hpp"

namespace tally::compare {

// Null when the sweep was not asked for; otherwise its failure (null when none) and,
// when it was read, every step measured or modelled, the costs at each team's size,
// the best on each team and the model's line.
nlohmann::ordered_json what_if_measured_entry(const comparison& done);

}  // namespace tally::compare
