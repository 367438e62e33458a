// A figure that is not known (a bound of 0, a team not known, a program the probe did
// not explain) is NaN, which gnuplot leaves out, rather than a mark at 0.
#include <algorithm>

#include "analysis/confidence.hpp"
#include "charts/charts.hpp"
#include "text/formatted.hpp"

namespace tally::charts {
namespace {

std::string figure(double value, bool known) {
  return known ? text::formatted("%.4f", value) : std::string("NaN");
}

}  // namespace

gnuplot_chart speedups_chart(const analysis::comparison& done) {
  gnuplot_chart chart;
  const bool decided = done.rounds.enough;
  std::string data;
  std::size_t slot = 0;
  // The lowest and highest marks drawn, which the axis spans.
  double lowest = 0.0;
  double highest = 0.0;
  bool any = false;
  const auto drawn = [&lowest, &highest, &any](double value, bool known) {
    if (known) {
      lowest = any ? std::min(lowest, value) : value;
      highest = any ? std::max(highest, value) : value;
      any = true;
    }
  };
  for (const analysis::program_result& result : done.results) {
    if (is_serial(result) || result.seconds.empty() || result.speedup <= 0.0) {
      continue;
    }
    // The interval over the rounds' predictions where enough rounds were timed, else
    // the full probe's prediction alone.
    const bool predicted = result.why.has_value();
    const analysis::shown_prediction shown =
        predicted ? prediction_shown(*result.why) : analysis::shown_prediction{};
    const double prediction = shown.speedup;
    const statistics::interval predicted_range =
        shown.range.value_or(statistics::interval{prediction, prediction});
    const statistics::interval measured =
        decided ? result.speedup_ci
                : statistics::interval{result.speedup, result.speedup};
    for (const double value : {result.speedup, measured.low, measured.high}) {
      drawn(value, true);
    }
    drawn(result.bound, result.bound > 0.0);
    drawn(result.threads, result.threads > 0);
    for (const double value : {prediction, predicted_range.low, predicted_range.high}) {
      drawn(value, predicted);
    }
    data +=
        text::formatted("%zu %s %.4f %.4f %.4f %s %s %s %s %s\n", slot,
                        gnuplot_label(result.name).c_str(), result.speedup, measured.low,
                        measured.high, figure(result.bound, result.bound > 0.0).c_str(),
                        figure(result.threads, result.threads > 0).c_str(),
                        figure(prediction, predicted).c_str(),
                        figure(predicted_range.low, predicted).c_str(),
                        figure(predicted_range.high, predicted).c_str());
    ++slot;
  }
  if (slot == 0) {
    chart.nothing_to_draw = "no parallel program has a speed-up to draw";
    return chart;
  }
  chart.inputs.push_back({"speedups.dat", data});
  // From a little below the lowest mark, not from 0: speed-ups of 1.77 and 1.84 on an
  // axis from 0 look alike. A little room above the highest, often the bound or the
  // team at the top.
  const double margin =
      highest > lowest ? (highest - lowest) * 0.08 : std::max(highest, 1.0) * 0.05;
  chart.width = 1000;
  chart.height = 460;
  chart.commands =
      text::formatted(
          "set title 'Speed-up over tally_serial, %s, against what limits it'\n",
          decided ? "with its 95% interval" : "too few rounds for an interval") +
      "set termoption noenhanced\n"
      "set ylabel 'speed-up'\n" +
      text::formatted("set yrange [%.4f:%.4f]\n", std::max(lowest - margin, 0.0),
                      highest + margin) +
      text::formatted("set xrange [-0.6:%.1f]\n", static_cast<double>(slot) - 0.4) +
      "set grid ytics\n"
      "set key outside right top vertical\n"
      // A point, not a bar: a bar's length would be read from 0, which is not drawn.
      "plot 'speedups.dat' using ($1-0.1):3:4:5:xtic(2) with yerrorbars lc rgb '#4477aa' "
      "pt 7 ps 1.4 lw 1.5 title 'speed-up, with its 95% interval', \\\n"
      "  '' using ($1+0.2):8:9:10 with yerrorbars lc rgb '#228833' pt 13 ps 1.2 lw 1.5 "
      "title 'predicted by the probe', \\\n"
      "  '' using 1:6:(0.32) with xerrorbars lc rgb '#cc3311' lw 2.5 pt -1 "
      "title 'what the schedule allows', \\\n"
      "  '' using 1:7:(0.32) with xerrorbars lc rgb '#777777' lw 2 dt 2 pt -1 "
      "title 'the team''s size'\n";
  return chart;
}

}  // namespace tally::charts
