// The chart of the what-if sweep, drawn through gnuplot.
#pragma once

#include <optional>
#include <string>

#include "analysis/results.hpp"
#include "charts/gnuplot.hpp"

namespace tally::compare {

// The what-if chart's script and data, as plot_what_if_chart draws them.
gnuplot_chart what_if_chart(const comparison& done);

// Draws, for each raise, the sweep's speed-ups against the chunk on a log axis, the
// static split as a mark of its own: one line per team with its 95% intervals as
// bars, the model's dashed beside it (alone for a team beyond the usable CPUs), and
// the five programs' own speed-ups where their steps sit. Into `path` (.svg or
// .png) through gnuplot. Returns why it could not (the sweep not read among the
// reasons), or nothing.
std::optional<std::string> plot_what_if_chart(const comparison& done,
                                              const std::string& path);

}  // namespace tally::compare
