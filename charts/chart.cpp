// The chart of the medians, speed-ups and bounds, drawn by gnuplot.
#include "charts/charts.hpp"
#include "text/formatted.hpp"

namespace tally::charts {

std::optional<std::string> plot_chart(const analysis::comparison& done,
                                      const std::string& path) {
  gnuplot_chart chart;
  std::string data;
  const double serial_median = done.results.front().median;
  // Over a reference that runs a team there is no serial count to take speed-ups or
  // the bound's seconds from: the medians alone are drawn.
  const bool taken = speedups_taken(done);
  for (std::size_t slot = 0; slot < done.results.size(); ++slot) {
    const analysis::program_result& result = done.results[slot];
    // The seconds the bound would allow, drawn as a mark over each parallel bar.
    const std::string bound_seconds =
        is_serial(result) || result.bound <= 0.0 || !taken
            ? "NaN"
            : text::formatted("%.4f", serial_median / result.bound);
    data += text::formatted("%zu %s %.4f %.4f %.4f %.2f %s\n", slot, result.name.c_str(),
                            result.median, result.min, result.max, result.speedup,
                            bound_seconds.c_str());
  }
  chart.inputs.push_back({"medians.dat", data});
  // The runs drawn, which a precision may have raised past those asked for.
  const std::size_t runs = done.results.front().seconds.size();
  chart.commands = text::formatted(
      "set title 'Seconds of the count: median of %zu %s, whiskers from min to max'\n",
      runs, runs == 1 ? "run" : "runs");
  chart.commands +=
      "set termoption noenhanced\n"
      "set ylabel 'seconds'\n"
      "set yrange [0:*]\n"
      "set offsets 0.5, 0.5, graph 0.08, 0\n"
      "set boxwidth 0.6\n"
      "set style fill solid 0.5 border -1\n"
      "set key top right\n"
      "set grid ytics\n"
      "plot 'medians.dat' using 1:3:xtic(2) with boxes lc rgb '#4477aa' title 'median', "
      "\\\n"
      "  '' using 1:3:4:5 with yerrorbars lc rgb 'black' pt -1 title 'min to max'";
  chart.commands += taken ? ", \\\n"
                            "  '' using 1:7:(0.3) with xerrorbars lc rgb '#cc3311' lw 2 "
                            "pt -1 title 'what the schedule allows', \\\n"
                            "  '' using 1:5:(sprintf('%.2f×', $6)) with labels offset "
                            "0,1 notitle\n"
                          : "\n";
  return draw_with_gnuplot(chart, path);
}

}  // namespace tally::charts
