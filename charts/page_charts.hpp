// The charts of the HTML export, drawn as SVG for the page to hold.
#pragma once

#include <string>
#include <vector>

#include "analysis/results.hpp"
#include "report/html_export.hpp"

namespace tally::compare {

// Every chart the page shows of `done`, each with its title and how to read it:
// the rounds and the speed-ups always, the --against ratios with --against, the
// threads when the probe was read, the what-if sweep when it was asked for. Each one
// gnuplot could not draw holds why (gnuplot missing among the reasons), so that the
// page says it in the chart's place.
std::vector<page_chart> page_charts(const comparison& done);

// The HTML export of `done` with its charts drawn: html_export of page_charts. A
// chart that could not be drawn is said on the page, in its place.
std::string html_page(const comparison& done);

}  // namespace tally::compare
