// The chart of every recorded run, round by round, drawn through gnuplot.
#pragma once

#include "analysis/results.hpp"
#include "charts/gnuplot.hpp"

namespace tally::compare {

// Each program's seconds in each recorded round, one line per program (and, with
// --against, one dashed line per program of the other build, run in the same
// rounds), so that drift and outliers show; the rounds whose cache-line transfer fell
// in the far group shaded behind them. Nothing to draw without a recorded run.
gnuplot_chart rounds_chart(const comparison& done);

}  // namespace tally::compare
