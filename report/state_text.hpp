// The machine's states as the report says them: a line per program that the states
// move, for the short report, and every state's figures, for the explanation. Private
// to tally::report.
#pragma once

#include <string>

#include "analysis/results.hpp"

namespace tally::compare {

// When the rounds fell into more than one state: for each parallel program whose
// speed-up in one state differs from another's by more than the noise floor allows,
// one line with its speed-up in each state and over the run, weighted by the rounds
// each had. Empty otherwise.
std::string state_lines(const comparison& done);

// When the rounds fell into more than one state: each state's rounds and transfer,
// then every program's median, speed-up and prediction in each state and over the
// run. Intervals only from enough rounds to judge. Empty otherwise.
std::string states_detail(const comparison& done);

}  // namespace tally::compare
