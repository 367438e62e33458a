// The charts are drawn one after another, each in gnuplot's own private directory,
// before the page is rendered whole and written as every export is: a stop while
// drawing leaves no page.
#include "charts/charts.hpp"
#include "process/stop_signals.hpp"

namespace tally::charts {
namespace {

// Turns a failed drawing into text rather than an error, so one chart gnuplot cannot draw does not
// cost the page the others. Just one of `svg` and `not_drawn` is filled on return, since draw_svg
// succeeds only with a non-empty drawing.
page_chart drawn(const char* id, const char* title, const char* reading,
                 const gnuplot_chart& chart) {
  // Checked before each gnuplot run: the exception leaves page_charts too, so the charts already
  // drawn are dropped with its vector.
  process::throw_if_stopped();
  // Filled by position, and all five members are strings: reordering page_chart's fields would
  // still compile and swap the texts.
  page_chart shown{id, title, reading, "", ""};
  if (auto failure = draw_svg(chart, shown.svg)) {
    shown.svg.clear();
    shown.not_drawn = *failure;
  }
  return shown;
}

}  // namespace

// The number of entries follows from `done` alone, not from how drawing went: two with no
// --against, probe or sweep, five with all of them.
std::vector<page_chart> page_charts(const analysis::comparison& done) {
  std::vector<page_chart> charts;
  charts.push_back(drawn(
      "rounds", "Every run, round by round",
      "Each line is one program's own seconds in each recorded round, in the order they "
      "ran; the five took turns within a round, so a move of the machine shows in every "
      "line at once. A line that slopes drifted; a point far from its line is an "
      "outlier. Shaded rounds are those whose cache-line transfer between the threads "
      "fell in the slow, far group.",
      rounds_chart(done)));
  // The colours and marks named here are fixed text, so a change of style in speedups_chart must
  // be repeated in it.
  charts.push_back(drawn(
      "speedups", "Speed-ups against their limits",
      "Each dot is a parallel program's speed-up over tally_serial, the median of its "
      "rounds, with its 95% interval as a bar; the axis starts just below the lowest "
      "mark, not at 0, so that small differences show. The red mark is the most its "
      "schedule allows on "
      "this range, the dashed grey one its team's size, and the green diamond what "
      "tally_probe predicts from the work each thread got and the constructs' costs.",
      speedups_chart(done)));
  if (done.against) {
    charts.push_back(drawn(
        "ratios", "The --against build, program by program",
        "Each point is the median of each round's --against seconds over --dir's, with "
        "its 95% interval; below the dashed line at 1 the --against build ran faster. "
        "An interval across the line cannot tell the two builds apart.",
        ratios_chart(done)));
  }
  if (done.probe) {
    charts.push_back(drawn(
        "threads", "Each thread over its step's time",
        "Each lane is one thread of a parallel program's step, run again by tally_probe "
        "with its test instrumented: coloured where it was testing, by how far into the "
        "range it was, grey where it was idle. A lane that ends early is a thread left "
        "without work.",
        threads_chart(done)));
  }
  // Asks whether the sweep was requested, not whether it gave anything to draw: a requested one
  // keeps its place and says why it is blank.
  if (done.used.what_if_sweep) {
    charts.push_back(drawn(
        "what-if", "What if: every schedule, chunk, raise and team",
        "For each raise, each team's measured speed-up against the chunk, with its 95% "
        "interval as bars, and the model's beside it, dashed; the five programs' own "
        "speed-ups are marked where their steps sit.",
        what_if_chart(done)));
  }
  return charts;
}

}  // namespace tally::charts
