// What a comparison shows: the terminal report, the exports and the chart.
#pragma once

#include <optional>
#include <string>

#include "compare/comparison.hpp"

namespace tally::compare {

// The report for the terminal: settings and machine, the agreed count, one row per
// program with a bar for its speed-up, and notes on figures that look suspect.
std::string terminal_report(const comparison& done);

// A top-level object with "settings", "machine", "range", "count" and "results",
// one object per program.
std::string json_export(const comparison& done);

// A header and one row per program.
std::string csv_export(const comparison& done);

// A Markdown table, one row per program.
std::string markdown_export(const comparison& done);

// Writes `contents` to `path` through a temporary file beside it, so that `path`
// holds either its old contents or all of the new ones. Returns the system's reason
// when it fails.
std::optional<std::string> write_file_atomically(const std::string& path,
                                                 const std::string& contents);

// Draws the medians with min-max whiskers, the speed-ups and the bounds into `path`
// (.svg or .png) through gnuplot. Returns why it could not, or nothing.
std::optional<std::string> plot_chart(const comparison& done, const std::string& path);

}  // namespace tally::compare
