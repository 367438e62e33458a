// The chart of the parallel programs' speed-ups against what limits them, drawn
// through gnuplot.
#pragma once

#include "analysis/results.hpp"
#include "charts/gnuplot.hpp"

namespace tally::compare {

// For each parallel program: its speed-up over tally_serial with its 95% interval,
// the bound its schedule allows on this range, its team's size (the most any team
// can give), and, when the probe explained it, the predicted speed-up with its
// interval over the rounds, beside it. Nothing to draw without a parallel program
// that has a speed-up.
gnuplot_chart speedups_chart(const comparison& done);

}  // namespace tally::compare
