// Each lane is drawn from the probe's samples: between two samples of a thread it
// was testing, at about the place in the range of the first; before its first
// candidate and after its last it was idle. tally_par_a and tally_par_b are one build
// and one step, seen once and drawn for both.
#include "charts/charts.hpp"
#include "core/candidates.hpp"
#include "text/formatted.hpp"

namespace tally::charts {
namespace {

constexpr std::size_t stretches_per_lane = 60;

// A lane's stretch: from `from` for `length` milliseconds on lane `lane`, at the
// fraction `place` of the range (testing) or idle.
void add_stretch(std::string& data, double from, double length, double lane,
                 double place) {
  if (length > 0.0) {
    data +=
        text::formatted("%.4f %.2f %.4f 0 %.4f\n", from * 1e3, lane, length * 1e3, place);
  }
}

}  // namespace

gnuplot_chart threads_chart(const analysis::comparison& done) {
  gnuplot_chart chart;
  if (!done.probe) {
    chart.nothing_to_draw = "tally_probe was not read, so there are no threads to draw";
    return chart;
  }
  // At least one, as the chart's axis divides by it.
  const auto candidates = static_cast<double>(
      std::max(core::candidate_count(done.range_start, done.range_end), std::int32_t{1}));
  std::string testing;
  std::string idle;
  std::string tics;
  double lane = 0.0;
  // From the top down, in program order, thread 0 above the others.
  for (auto result = done.results.rbegin(); result != done.results.rend(); ++result) {
    if (!result->why) {
      continue;
    }
    const views::step_view& step = done.probe->steps[result->why->step].view;
    for (std::size_t thread = step.threads.size(); thread-- > 0;) {
      const views::thread_view& part = step.threads[thread];
      tics += text::formatted("%s'%s thread %zu' %.1f", tics.empty() ? "" : ", ",
                              result->name.c_str(), thread, lane);
      add_stretch(idle, 0.0, part.first_start_seconds, lane, 0.0);
      add_stretch(idle, part.last_end_seconds, step.seconds - part.last_end_seconds, lane,
                  0.0);
      double from = part.first_start_seconds;
      double place = part.samples.empty() ? 0.0 : part.samples.front().index / candidates;
      // Every so many samples, enough for the eye and a file of a sensible size.
      const std::size_t every = part.samples.size() / stretches_per_lane + 1;
      for (std::size_t at = every; at < part.samples.size(); at += every) {
        const views::probe_sample& sample = part.samples[at];
        add_stretch(testing, from, sample.seconds - from, lane, place);
        from = sample.seconds;
        place = sample.index / candidates;
      }
      add_stretch(testing, from, part.last_end_seconds - from, lane, place);
      lane += 1.0;
    }
    lane += 0.6;
  }
  if (testing.empty()) {
    chart.nothing_to_draw = "tally_probe saw no thread testing";
    return chart;
  }

  chart.inputs.push_back({"testing.dat", testing});
  chart.inputs.push_back({"idle.dat", idle.empty() ? "0 0 0 0 0\n" : idle});
  chart.height = 120 + static_cast<std::int32_t>(lane * 34.0);
  chart.commands =
      "set title 'Each thread of each parallel step, as tally_probe saw it (its test "
      "instrumented)'\n"
      "set termoption noenhanced\n"
      "set xlabel 'milliseconds after the step was called'\n"
      "set xrange [0:*]\n" +
      text::formatted("set yrange [-0.8:%.1f]\n", lane - 0.6 + 0.2) + "set ytics (" +
      tics +
      ")\n"
      "set grid xtics\n"
      "set key outside bottom center horizontal\n"
      "set palette defined (0 '#313695', 0.25 '#74add1', 0.5 '#fee090', 0.75 "
      "'#f46d43', 1 '#a50026')\n"
      "set cbrange [0:1]\n"
      "set cbtics ('start' 0, 'middle' 0.5, 'end' 1)\n"
      "set cblabel 'where in the range'\n"
      "plot 'testing.dat' using 1:2:3:4:5 with vectors nohead lw 14 lc palette "
      "title 'testing', \\\n"
      "  'idle.dat' using 1:2:3:4 with vectors nohead lw 14 lc rgb '#bbbbbb' "
      "title 'idle'\n";
  return chart;
}

std::optional<std::string> plot_threads_chart(const analysis::comparison& done,
                                              const std::string& path) {
  return draw_with_gnuplot(threads_chart(done), path);
}

}  // namespace tally::charts
