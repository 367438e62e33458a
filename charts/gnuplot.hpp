// Drawing a chart with gnuplot from a script of our own, in a private directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tally::compare {

// A file gnuplot reads, under a fixed name of our own ("medians.dat"): letters,
// digits, '_' and '.' only, never a path.
struct gnuplot_input {
  std::string name;
  std::string contents;
};

struct gnuplot_chart {
  // What to draw. The terminal and the output are set before these commands, so they
  // set neither; they read their data by the names in `inputs` and never hold a path.
  std::string commands;
  std::vector<gnuplot_input> inputs;
  std::int32_t width = 900;
  std::int32_t height = 520;
};

// Draws `chart` into `path`, as SVG or PNG by the name's ending (.svg or .png).
// gnuplot runs without its initialisation files in a private temporary directory
// (under TMPDIR, or /tmp) that holds the script, the inputs and the chart it draws;
// the chart is then written to `path` as the exports are (write_output_file). Nothing
// from the environment or from `path` reaches the script. The directory is removed
// before this returns, also when an exception passes through. Returns why the chart
// could not be drawn (one line), or nothing.
std::optional<std::string> draw_with_gnuplot(const gnuplot_chart& chart,
                                             const std::string& path);

}  // namespace tally::compare
