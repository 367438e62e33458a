// Below the line at 1 the --against build ran faster, above it slower; an interval
// across the line is a pair that cannot be told apart.
#include "analysis/confidence.hpp"
#include "charts/charts.hpp"
#include "text/formatted.hpp"

namespace tally::charts {

// Builds one data row per pair and the script that plots them by column number, so the row format
// and the using clause must change together.
gnuplot_chart ratios_chart(const analysis::comparison& done) {
  gnuplot_chart chart;
  if (!done.against || done.pairs.empty()) {
    chart.nothing_to_draw = "no --against build to set beside this one";
    return chart;
  }
  std::string data;
  std::size_t slot = 0;
  for (const analysis::build_pair& pair : done.pairs) {
    // With too few rounds both ends of the interval are the ratio itself, so the row keeps its
    // five columns and the bar has no height.
    const bool decided = pair.enough_rounds;
    data += text::formatted(
        "%zu %s %.4f %.4f %.4f\n", slot++, gnuplot_label(pair.name).c_str(), pair.ratio,
        decided ? pair.ci.low : pair.ratio, decided ? pair.ci.high : pair.ratio);
  }
  chart.inputs.push_back({"ratios.dat", data});
  chart.width = 1000;
  chart.height = 400;
  // After the loop `slot` is the number of pairs: three sit at 0, 1 and 2, and the x range runs
  // from -0.6 to 2.6, 0.6 clear on either side.
  chart.commands =
      "set title '--against seconds over --dir seconds, paired by round, with the 95% "
      "interval'\n"
      "set termoption noenhanced\n"
      "set ylabel 'ratio (below 1: --against faster)'\n" +
      text::formatted("set xrange [-0.6:%.1f]\n", static_cast<double>(slot) - 0.4) +
      "set offsets 0, 0, graph 0.1, graph 0.1\n"
      "set grid ytics\n"
      "set key outside right top vertical\n"
      "plot 1 with lines lc rgb '#777777' dt 2 title 'the same', \\\n"
      "  'ratios.dat' using 1:3:4:5:xtic(2) with yerrorbars lc rgb '#4477aa' pt 7 "
      "ps 1.2 lw 2 title 'ratio by round'\n";
  return chart;
}

}  // namespace tally::charts
