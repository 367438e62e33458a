// Speed-ups are over the sweep's one-thread step, the five's over tally_serial: the
// same workload from two references, marked apart in the key. The model's points sit
// a little right of the measured ones so that neither hides the other. A team beyond
// the usable CPUs is the model's alone, and its speed-ups, up to its size, would
// squeeze every measured line into the foot of the axis: it is left off, and the
// title says so, the report and the exports holding its figures.
#include <algorithm>

#include "charts/charts.hpp"
#include "text/formatted.hpp"

namespace tally::charts {
namespace {

// Where the static split is drawn: a decade right of the largest chunk.
constexpr double static_at = 10000.0;
constexpr double model_offset = 1.12;
constexpr const char* team_colours[] = {"#4477aa", "#ee6677", "#228833", "#aa7711"};

double chunk_at(const core::step_variant& step) {
  return step.schedule == core::schedule_kind::static_blocks ? static_at : step.chunk;
}

// Whether any step of the team of `threads` was measured.
bool team_measured(const analysis::what_if_measurement& swept, std::int32_t threads) {
  return std::any_of(swept.cells.begin(), swept.cells.end(),
                     [threads](const analysis::what_if_cell& cell) {
                       return cell.step.threads == threads && cell.measured;
                     });
}

// Whether the team of `threads` is drawn: when measured, or when no team was and the
// model is all there is to draw.
bool team_drawn(const analysis::what_if_measurement& swept, std::int32_t threads) {
  return team_measured(swept, threads) ||
         std::none_of(std::begin(core::sweep_teams), std::end(core::sweep_teams),
                      [&](std::int32_t team) { return team_measured(swept, team); });
}

// A raise's cells as gnuplot blocks: for each team, its dynamic chunks, then its
// static split; each row the chunk, the measured speed-up and its interval (NaN when
// not measured) and the model's. `most` takes the highest of the teams drawn.
std::string raise_data(const analysis::what_if_measurement& swept, core::raise_kind raise,
                       double& most) {
  std::string data;
  for (const std::int32_t team : core::sweep_teams) {
    const bool drawn = team_drawn(swept, team);
    for (const bool split : {false, true}) {
      for (const analysis::what_if_cell& cell : swept.cells) {
        const bool is_split = cell.step.schedule == core::schedule_kind::static_blocks;
        if (cell.step.threads != team || cell.step.raise != raise || is_split != split) {
          continue;
        }
        most = drawn ? std::max(most, cell.predicted.speedup) : most;
        if (cell.measured) {
          // From too few repetitions no interval is drawn: bars of no height.
          const statistics::interval range =
              swept.judged ? cell.speedup.range
                           : statistics::interval{cell.speedup.value, cell.speedup.value};
          most = std::max(most, range.high);
          data += text::formatted("%g %.4f %.4f %.4f %.4f\n", chunk_at(cell.step),
                                  cell.speedup.value, range.low, range.high,
                                  cell.predicted.speedup);
        } else {
          data += text::formatted("%g NaN NaN NaN %.4f\n", chunk_at(cell.step),
                                  cell.predicted.speedup);
        }
      }
      data += "\n\n";
    }
  }
  return data;
}

// The five's own speed-ups under `raise`, each at its step's chunk; the programs of
// one step (tally_par_a and tally_par_b) under one label, over the highest of them.
std::string programs_data(const analysis::comparison& done, core::raise_kind raise,
                          double& most) {
  std::string data;
  // Over a reference that runs a team the five have no speed-ups to draw.
  if (!speedups_taken(done)) {
    return data;
  }
  for (std::size_t at = 0; at < done.results.size(); ++at) {
    const analysis::program_result& result = done.results[at];
    if (is_serial(result) || !result.build.step || result.build.step->raise != raise) {
      continue;
    }
    most = std::max(most, result.speedup);
    std::string names;
    double highest = 0.0;
    bool first_of_its_step = true;
    for (std::size_t other = 0; other < done.results.size(); ++other) {
      const analysis::program_result& same = done.results[other];
      if (!is_serial(same) && same.build.step && *same.build.step == *result.build.step) {
        first_of_its_step = first_of_its_step && other >= at;
        names += (names.empty() ? "" : ", ") + same.name;
        highest = std::max(highest, same.speedup);
      }
    }
    data += text::formatted("%g %.4f %.4f \"%s\"\n", chunk_at(*result.build.step),
                            result.speedup, first_of_its_step ? highest : -1.0,
                            names.c_str());
  }
  return data;
}

std::string panel(const analysis::what_if_measurement& swept, const char* title,
                  const char* data, const char* programs, bool with_programs) {
  std::string plot = text::formatted("set title '%s'\nplot ", title);
  std::size_t block = 0;
  for (std::size_t team = 0; team < std::size(core::sweep_teams); ++team, block += 2) {
    const std::int32_t threads = core::sweep_teams[team];
    const char* colour = team_colours[team];
    if (!team_drawn(swept, threads)) {
      continue;
    }
    const bool measured = team_measured(swept, threads);
    const std::string name =
        text::formatted("%d thread%s%s", threads, threads == 1 ? "" : "s",
                        measured ? "" : ", model alone");
    if (measured) {
      plot += text::formatted(
          "'%s' index %zu using 1:2:3:4 with yerrorlines lw 2 pt 7 lc rgb '%s' "
          "title '%s', \\\n  '' index %zu using 1:2:3:4 with yerrorbars pt 13 ps 1.6 "
          "lc rgb '%s' notitle, \\\n  ",
          data, block, colour, name.c_str(), block + 1, colour);
    }
    plot += text::formatted(
        "'%s' index %zu using ($1*%g):5 with linespoints dt 2 pt 6 lc rgb '%s' %s, "
        "\\\n  '%s' index %zu using ($1*%g):5 with points pt 12 ps 1.6 lc rgb '%s' "
        "notitle, \\\n  ",
        data, block, model_offset, colour,
        measured ? "notitle" : ("title '" + name + "'").c_str(), data, block + 1,
        model_offset, colour);
  }
  plot += "NaN with lines dt 2 lc rgb 'black' title 'the model, dashed'";
  if (with_programs) {
    plot += text::formatted(
        ", \\\n  '%s' using 1:2 with points pt 3 ps 2.2 lc rgb 'black' "
        "title 'the five, over tally_serial', \\\n  '' using 1:($3 < 0 ? NaN : $3):4 "
        "with labels offset 0,1.2 notitle",
        programs);
  }
  return plot + "\n";
}

}  // namespace

gnuplot_chart what_if_chart(const analysis::comparison& done) {
  gnuplot_chart chart;
  if (!done.what_if_measured) {
    chart.nothing_to_draw =
        "tally_probe --sweep was not read, so there is no sweep to draw";
    return chart;
  }
  const analysis::what_if_measurement& swept = *done.what_if_measured;
  double most = 1.0;
  chart.width = 1200;
  chart.height = 640;
  chart.inputs.push_back(
      {"critical.dat", raise_data(swept, core::raise_kind::critical, most)});
  chart.inputs.push_back(
      {"atomic.dat", raise_data(swept, core::raise_kind::atomic, most)});
  const std::string critical_programs =
      programs_data(done, core::raise_kind::critical, most);
  const std::string atomic_programs = programs_data(done, core::raise_kind::atomic, most);
  chart.inputs.push_back({"critical_programs.dat", critical_programs});
  chart.inputs.push_back({"atomic_programs.dat", atomic_programs});
  std::vector<std::int32_t> off;
  for (const std::int32_t team : core::sweep_teams) {
    if (!team_drawn(swept, team)) {
      off.push_back(team);
    }
  }
  std::string left_off;
  for (std::size_t at = 0; at < off.size(); ++at) {
    left_off += text::formatted("%s%d",
                                at == 0               ? ""
                                : at + 1 < off.size() ? ", "
                                                      : " and ",
                                off[at]);
  }
  if (!left_off.empty()) {
    left_off = text::formatted(
        "\\nteams of %s threads, beyond the %d usable CPUs and by the "
        "model alone, left off: the report gives them",
        left_off.c_str(), swept.usable_cpus);
  }
  chart.commands =
      text::formatted(
          "set termoption noenhanced\n"
          "set multiplot layout 1,2 title \"Speed-up over the one-thread static split, "
          "measured in one process (%d repetition%s, %s), and the model from the "
          "costs at each team size%s\"\n",
          swept.repetitions, swept.repetitions == 1 ? "" : "s",
          swept.judged ? "95% intervals as bars" : "too few for intervals",
          left_off.c_str()) +
      "set logscale x 10\n"
      "set xrange [0.6:20000]\n"
      "set xtics ('1' 1, '10' 10, '100' 100, '1000' 1000, 'static' 10000)\n" +
      text::formatted("set yrange [0:%.2f]\n", most * 1.12) +
      "set grid ytics\n"
      "set key below horizontal maxrows 2 samplen 2\n"
      "set xlabel 'chunk of the dynamic schedule, in candidates'\n"
      "set ylabel 'speed-up'\n" +
      panel(swept, "critical sections", "critical.dat", "critical_programs.dat",
            !critical_programs.empty()) +
      panel(swept, "atomic updates", "atomic.dat", "atomic_programs.dat",
            !atomic_programs.empty()) +
      "unset multiplot\n";
  return chart;
}

std::optional<std::string> plot_what_if_chart(const analysis::comparison& done,
                                              const std::string& path) {
  return draw_with_gnuplot(what_if_chart(done), path);
}

}  // namespace tally::charts
