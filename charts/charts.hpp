// The charts of a comparison, each drawn through gnuplot from a file of its own:
// alone into a file, or as SVG for the HTML page to hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/results.hpp"
#include "charts/gnuplot.hpp"

namespace tally::charts {

// The scripts and data of the page's charts, each with nothing to draw (and why)
// when `done` lacks what it shows:
// - every recorded run, round by round: each program's seconds, one line per program
//   (and, with --against, one dashed line per program of the other build, run in the
//   same rounds), the rounds whose cache-line transfer fell in the far group shaded;
gnuplot_chart rounds_chart(const analysis::comparison& done);
// - each parallel program's speed-up over tally_serial with its 95% interval, the
//   bound its schedule allows, its team's size (the most any team can give), and,
//   when the probe explained it, the predicted speed-up with its interval beside it;
gnuplot_chart speedups_chart(const analysis::comparison& done);
// - for each program paired with --against, the other build's seconds over this
//   one's, paired by round, with its 95% interval, against a line at 1 (the same);
gnuplot_chart ratios_chart(const analysis::comparison& done);
// - each thread of each parallel program as a lane over its step's time: when it was
//   testing, coloured by the part of the range it was at, and when it was idle;
gnuplot_chart threads_chart(const analysis::comparison& done);
// - for each raise, the sweep's speed-ups against the chunk on a log axis, the static
//   split as a mark of its own: one line per team with its 95% intervals as bars, the
//   model's dashed beside it (alone for a team beyond the usable CPUs), and the five
//   programs' own speed-ups where their steps sit.
gnuplot_chart what_if_chart(const analysis::comparison& done);

// Each draws into `path` (.svg or .png) and returns why it could not, or nothing:
// the medians with min-max whiskers, the speed-ups and the bounds; the threads chart;
// the what-if chart.
std::optional<std::string> plot_chart(const analysis::comparison& done,
                                      const std::string& path);
std::optional<std::string> plot_threads_chart(const analysis::comparison& done,
                                              const std::string& path);
std::optional<std::string> plot_what_if_chart(const analysis::comparison& done,
                                              const std::string& path);

// A chart for the page, drawn before it is written: its place on the page is its id.
struct page_chart {
  // "rounds", "speedups", "ratios", "threads" or "what-if": where the page puts it,
  // and the prefix of every id inside it. A chart of another id is not shown.
  std::string id;
  std::string title;
  std::string reading;    // how to read it, a sentence or two
  std::string svg;        // as gnuplot drew it; empty when it was not drawn
  std::string not_drawn;  // why it was not, in one line; empty when it was
};

// Every chart the page shows of `done`, each with its title and how to read it:
// the rounds and the speed-ups always, the --against ratios with --against, the
// threads when the probe was read, the what-if sweep when it was asked for. Each one
// gnuplot could not draw holds why (gnuplot missing among the reasons), so that the
// page says it in the chart's place.
std::vector<page_chart> page_charts(const analysis::comparison& done);

}  // namespace tally::charts
