// The chart of a comparison, drawn through gnuplot.
#pragma once

#include <optional>
#include <string>

#include "analysis/results.hpp"

namespace tally::compare {

// Draws the medians with min-max whiskers, the speed-ups and the bounds into `path`
// (.svg or .png) through gnuplot. Returns why it could not, or nothing.
std::optional<std::string> plot_chart(const comparison& done, const std::string& path);

}  // namespace tally::compare
