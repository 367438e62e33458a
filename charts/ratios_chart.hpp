// The chart of each program against its counterpart in the --against build, drawn
// through gnuplot.
#pragma once

#include "analysis/results.hpp"
#include "charts/gnuplot.hpp"

namespace tally::compare {

// For each program paired with --against: the other build's seconds over this one's,
// paired by round, with its 95% interval, against a line at 1 (the same). Nothing to
// draw without --against.
gnuplot_chart ratios_chart(const comparison& done);

}  // namespace tally::compare
