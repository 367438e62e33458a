// The chart of the parallel programs' threads as tally_probe saw them, drawn through
// gnuplot.
#pragma once

#include <optional>
#include <string>

#include "analysis/results.hpp"
#include "charts/gnuplot.hpp"

namespace tally::compare {

// The threads chart's script and data, as plot_threads_chart draws them.
gnuplot_chart threads_chart(const comparison& done);

// Draws, for each parallel program, each of its threads as a lane over its step's time:
// when each was testing, coloured by the part of the range it was at (from the
// range's start to its end), and when it was idle. Into `path` (.svg or .png)
// through gnuplot. Returns why it could not (the probe not read among the reasons),
// or nothing.
std::optional<std::string> plot_threads_chart(const comparison& done,
                                              const std::string& path);

}  // namespace tally::compare
