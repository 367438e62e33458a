// Said as a column of the short report's one table; the explanation's table holds
// every state's figures with their intervals.
#include "report/state_text.hpp"

#include <cmath>

#include "analysis/confidence.hpp"
#include "report/report_parts.hpp"
#include "text/columns.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"

namespace tally::report {

// Fills a cell for each result, in the results' order, since results_table reads cells[at] for the
// program in row `at`. The cells are made before it is known whether they are wanted; when no
// program moved beyond the floor they are dropped at the end.
state_column state_cells(const analysis::comparison& done) {
  const analysis::machine_states& seen = done.states;
  state_column column;
  if (!states_differ(seen)) {
    return column;
  }
  const double floor = noise_floor_reach(done.floor);
  bool moved = false;
  for (std::size_t at = 0; at < seen.whole.size() && at < done.results.size(); ++at) {
    // The dash keeps the cells level with the results; without it every later program's figures
    // would stand one row too high.
    if (is_serial(done.results[at]) || seen.whole[at].speedup <= 0.0) {
      column.cells.push_back("–");
      continue;
    }
    // Zero stands for no state seen yet, so the first state's speed-up is taken as it is.
    double least = 0.0;
    double most = 0.0;
    std::string cell;
    for (const analysis::machine_state_figures& state : seen.states) {
      const double speedup = state.programs[at].speedup;
      least = least == 0.0 ? speedup : std::min(least, speedup);
      most = std::max(most, speedup);
      cell += (cell.empty() ? "" : " / ") + text::formatted("%.2f", speedup);
    }
    // The floor is in percent: 1.91 against 1.76 gives about 8.5, which passes a floor of 2 but
    // not one of 10. One such program keeps the whole column, and the test of `least` guards the
    // division.
    moved = moved || (least > 0.0 && (most / least - 1.0) * 100.0 > floor);
    column.cells.push_back(cell);
  }
  // A fresh column, because results_table goes by the empty cells to leave the column out.
  if (!moved) {
    return {};
  }
  for (const analysis::machine_state_figures& state : seen.states) {
    column.heading += (column.heading.empty() ? "" : " / ") + state.name;
  }
  // The states are named from the fastest transfer to the slowest: near, then far.
  column.legend = column.heading +
                  ": speed-ups in the rounds whose threads' cache line moved fast / slow";
  return column;
}

std::string states_detail(const analysis::comparison& done) {
  const analysis::machine_states& seen = done.states;
  if (!states_differ(seen)) {
    return "";
  }
  std::string text =
      "by the machine's state, from the cache line's transfer after each round:\n";
  for (const analysis::machine_state_figures& state : seen.states) {
    text += text::formatted(
        "  %s: %s, %s\n", state.name.c_str(),
        text::counted(state.rounds.size(), "round", "rounds").c_str(),
        text::time_range(state.transfer_least, state.transfer_most).c_str());
  }
  // The widths 12, 8, 21, 19 and 19 are those `row` pads to below; change both together.
  text += text::formatted("%-12s %-8s %21s %19s %19s\n", "program", "state", "median [s]",
                          "speed-up", "predicted");
  const auto row = [&text](const analysis::program_in_state& figures,
                           const std::string& state, bool decided) {
    const std::string speedup =
        figures.speedup > 0.0
            ? with_interval("%.2f", figures.speedup, figures.speedup_ci, decided)
            : "–";
    const std::string predicted = figures.predicted
                                      ? with_interval("%.2f", figures.prediction.value,
                                                      figures.prediction.range, decided)
                                      : "–";
    text += text::formatted("%-12s %-8s ", figures.name.c_str(), state.c_str()) +
            text::right_aligned(
                with_interval("%.3f", figures.median, figures.median_ci, decided), 21) +
            " " + text::right_aligned(speedup, 19) + " " +
            text::right_aligned(predicted, 19) + "\n";
  };
  // A program's rows stand together, the whole run's last. Each state's programs are read by their
  // place in `whole`, so both must hold the same programs in the same order.
  for (std::size_t at = 0; at < seen.whole.size(); ++at) {
    for (const analysis::machine_state_figures& state : seen.states) {
      row(state.programs[at], state.name, state.enough_rounds);
    }
    row(seen.whole[at], "run", seen.whole_enough_rounds);
  }
  return text;
}

}  // namespace tally::report
