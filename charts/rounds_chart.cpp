// Rounds are numbered from 1 as the report's per-round table numbers them; a far
// round is shaded across the whole height, so that every program's run in it shows
// against it.
#include "charts/charts.hpp"
#include "text/formatted.hpp"

namespace tally::charts {
namespace {

constexpr const char* colours[] = {"#000000", "#4477aa", "#66ccee", "#228833",
                                   "#ccbb44", "#ee6677", "#aa3377"};

// One gnuplot data block per program of `results`, "round seconds" a line, after the
// `block` blocks already in `data`; the plot's clauses for them, dashed when `other`.
void add_programs(const std::vector<analysis::program_result>& results, bool other,
                  const std::string& suffix, std::string& data, std::size_t& block,
                  std::string& plot) {
  std::size_t colour = 0;
  for (const analysis::program_result& result : results) {
    const char* shade = colours[colour++ % std::size(colours)];
    if (result.seconds.empty()) {
      continue;
    }
    for (std::size_t round = 0; round < result.seconds.size(); ++round) {
      data += text::formatted("%zu %.6f\n", round + 1, result.seconds[round]);
    }
    data += "\n\n";
    plot += text::formatted(
        "%s'rounds.dat' index %zu using 1:2 with linespoints %s pt %d "
        "ps 0.8 lw 1.5 lc rgb '%s' title '%s'",
        plot.empty() ? "" : ", \\\n  ", block, other ? "dt 2" : "dt 1", other ? 6 : 7,
        shade, gnuplot_label(result.name + suffix).c_str());
    ++block;
  }
}

}  // namespace

gnuplot_chart rounds_chart(const analysis::comparison& done) {
  gnuplot_chart chart;
  std::size_t rounds = 0;
  for (const analysis::program_result& result : done.results) {
    rounds = std::max(rounds, result.seconds.size());
  }
  if (rounds == 0) {
    chart.nothing_to_draw = "no recorded run to draw";
    return chart;
  }
  std::string data;
  std::string plot;
  std::size_t block = 0;
  add_programs(done.results, false, "", data, block, plot);
  if (done.against) {
    add_programs(done.against->results, true, " (--against)", data, block, plot);
  }
  chart.inputs.push_back({"rounds.dat", data});
  chart.width = 1000;
  chart.height = 460;
  chart.commands =
      "set title 'Every recorded run: each program''s own seconds, round by round'\n"
      "set termoption noenhanced\n"
      "set xlabel 'round'\n"
      "set ylabel 'seconds'\n" +
      text::formatted("set xrange [0.5:%.1f]\n", static_cast<double>(rounds) + 0.5) +
      (rounds <= 30 ? "set xtics 1\n" : "") +
      "set yrange [0:*]\n"
      "set grid ytics\n"
      "set key outside right top vertical\n";
  std::string far_key;
  if (done.transfer_groups_seen && !done.transfer_groups_seen->far.empty()) {
    std::int32_t object = 1;
    for (const std::size_t round : done.transfer_groups_seen->far) {
      chart.commands += text::formatted(
          "set object %d rect from %.1f, graph 0 to %.1f, graph 1 fc rgb '#fbe3c8' "
          "fs solid 1.0 noborder behind\n",
          object++, static_cast<double>(round) + 0.5, static_cast<double>(round) + 1.5);
    }
    far_key =
        ", \\\n  NaN with boxes fs solid 1.0 noborder fc rgb '#fbe3c8' "
        "title 'far cache-line round'";
  }
  chart.commands += "plot " + plot + far_key + "\n";
  return chart;
}

}  // namespace tally::charts
