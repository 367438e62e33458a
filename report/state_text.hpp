// The machine's states as the report says them: each parallel program's speed-up in
// each, a column of the short report's table, and every state's figures, for the
// explanation. Private
// to tally::report.
#pragma once

#include <string>
#include <vector>

#include "analysis/results.hpp"

namespace tally::report {

// The default table's column of the states, when the rounds fell into more than one
// and some parallel program's speed-up in one differs from another's by more than the
// noise floor allows.
struct state_column {
  std::string heading;             // the states' names: "near / far"
  std::vector<std::string> cells;  // per result: "1.91 / 1.76"; "–" for tally_serial
  std::string legend;              // what the heading's names are, in one line
};

// The column, or none (empty cells) when the states do not differ or move no program
// beyond the noise floor.
state_column state_cells(const analysis::comparison& done);

// When the rounds fell into more than one state: each state's rounds and transfer,
// then every program's median, speed-up and prediction in each state and over the
// run. Intervals only from enough rounds to judge. Empty otherwise.
std::string states_detail(const analysis::comparison& done);

}  // namespace tally::report
