// Said as one line per program moved by the states, so that the short report stays
// one table; the explanation's table holds every state's figures.
#include "report/state_text.hpp"

#include <cmath>

#include "analysis/confidence.hpp"
#include "text/columns.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"

namespace tally::compare {
namespace {

// "1.94 [1.91, 1.97]", or the figure alone from too few rounds.
std::string with_interval(double value, const statistics::interval& range,
                          std::size_t rounds, const char* format) {
  const std::string figure = formatted(format, value);
  if (!rounds_decide(rounds)) {
    return figure;
  }
  return figure + " [" + formatted(format, range.low) + ", " +
         formatted(format, range.high) + "]";
}

std::string rounds_text(std::size_t rounds) {
  return formatted("%zu %s", rounds, rounds == 1 ? "round" : "rounds");
}

}  // namespace

std::string state_lines(const comparison& done) {
  const machine_states& seen = done.states;
  if (!states_differ(seen)) {
    return "";
  }
  const double floor = noise_floor_reach(done.floor);
  std::string text;
  for (std::size_t at = 0; at < seen.whole.size(); ++at) {
    if (at >= done.results.size() || is_serial(done.results[at]) ||
        seen.whole[at].speedup <= 0.0) {
      continue;
    }
    double least = 0.0;
    double most = 0.0;
    for (const machine_state_figures& state : seen.states) {
      const double speedup = state.programs[at].speedup;
      least = least == 0.0 ? speedup : std::min(least, speedup);
      most = std::max(most, speedup);
    }
    if (least <= 0.0 || (most / least - 1.0) * 100.0 <= floor) {
      continue;
    }
    std::string line = done.results[at].name + "'s speed-up by the machine's state:";
    for (std::size_t state = 0; state < seen.states.size(); ++state) {
      const machine_state_figures& figures = seen.states[state];
      const std::size_t rounds = figures.rounds.size();
      line += formatted("%s %s in the %zu %s %s", state == 0 ? "" : ",",
                        with_interval(figures.programs[at].speedup,
                                      figures.programs[at].speedup_ci, rounds, "%.2f")
                            .c_str(),
                        rounds, figures.name.c_str(), rounds == 1 ? "round" : "rounds");
    }
    line += "; " +
            with_interval(seen.whole[at].speedup, seen.whole[at].speedup_ci,
                          seen.of_rounds.size(), "%.2f") +
            " over the run, weighted by their rounds\n";
    text += line;
  }
  return text;
}

std::string states_detail(const comparison& done) {
  const machine_states& seen = done.states;
  if (!states_differ(seen)) {
    return "";
  }
  std::string text =
      "by the machine's state, from the cache line's transfer after each round:\n";
  for (const machine_state_figures& state : seen.states) {
    text += formatted("  %s: %s, %s\n", state.name.c_str(),
                      rounds_text(state.rounds.size()).c_str(),
                      time_range(state.transfer_least, state.transfer_most).c_str());
  }
  text += formatted("%-12s %-8s %21s %19s %19s\n", "program", "state", "median [s]",
                    "speed-up", "predicted");
  const auto row = [&text](const program_in_state& figures, const std::string& state,
                           std::size_t rounds) {
    const std::string speedup =
        figures.speedup > 0.0
            ? with_interval(figures.speedup, figures.speedup_ci, rounds, "%.2f")
            : "–";
    const std::string predicted =
        figures.predicted ? with_interval(figures.prediction.value,
                                          figures.prediction.range, rounds, "%.2f")
                          : "–";
    text += formatted("%-12s %-8s ", figures.name.c_str(), state.c_str()) +
            right_aligned(
                with_interval(figures.median, figures.median_ci, rounds, "%.3f"), 21) +
            " " + right_aligned(speedup, 19) + " " + right_aligned(predicted, 19) + "\n";
  };
  for (std::size_t at = 0; at < seen.whole.size(); ++at) {
    for (const machine_state_figures& state : seen.states) {
      row(state.programs[at], state.name, state.rounds.size());
    }
    row(seen.whole[at], "run", seen.of_rounds.size());
  }
  return text;
}

}  // namespace tally::compare
