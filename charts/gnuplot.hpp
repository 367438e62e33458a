// Drawing a chart with gnuplot from a script of our own, in a private directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tally::charts {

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
  // Why there is nothing to draw (the probe not read, no step seen), in one line;
  // empty when there is.
  std::string nothing_to_draw;
};

// Draws `chart` as SVG into `svg`, as draw_with_gnuplot draws it, for a page to hold.
// Returns why it could not (its `nothing_to_draw` among the reasons), or nothing.
std::optional<std::string> draw_svg(const gnuplot_chart& chart, std::string& svg);

// Draws `chart` into `path`, as SVG or PNG by the name's ending (.svg or .png).
// gnuplot runs without its initialisation files in a private temporary directory
// (under TMPDIR, or /tmp) that holds the script, the inputs and the chart it draws;
// the chart is then written to `path` as the exports are (write_output_file). Nothing
// from the environment or from `path` reaches the script. The directory is removed
// before this returns, also when an exception passes through. Returns why the chart
// could not be drawn (one line, its `nothing_to_draw` among the reasons), or nothing.
std::optional<std::string> draw_with_gnuplot(const gnuplot_chart& chart,
                                             const std::string& path);

// `text` for a chart's label or title: every character but letters, digits, '_',
// '-', '.', ' ', '(', ')' and ',' shown as '?', so that no quote ends gnuplot's string
// and no outside text reaches the drawing as markup.
std::string gnuplot_label(std::string_view text);

}  // namespace tally::charts
