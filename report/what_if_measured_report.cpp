// The what-if sweep as the report and the exports show it: each step's measured
// speed-up with its interval beside the model's and the model's error, the best on
// each team with its verdict, and where the model holds. A team larger than the
// usable CPUs is shown by the model alone, and says so wherever it appears.
#include <cmath>

#include "analysis/confidence.hpp"
#include "report/cost_text.hpp"
#include "report/report.hpp"
#include "report/verdict_text.hpp"
#include "report/what_if_entry.hpp"
#include "text/columns.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"
#include "text/step_text.hpp"

namespace tally::compare {
namespace {

using json = nlohmann::ordered_json;

// "static split with atomic updates": the reference, as a sentence names it.
std::string reference_name(const step_variant& step) {
  const std::string steps = step_text(step);
  return step.schedule == schedule_kind::static_blocks
             ? "static split" + steps.substr(steps.find(' '))
             : steps;
}

// What stands in a cell's measured column: its speed-up and interval, the speed-up
// alone from too few repetitions, or why none.
std::string measured_text(const what_if_cell& cell, bool judged) {
  if (cell.measured && !judged) {
    return formatted("%.2f", cell.speedup.value);
  }
  if (cell.measured) {
    return formatted("%.2f [%.2f, %.2f]", cell.speedup.value, cell.speedup.range.low,
                     cell.speedup.range.high);
  }
  if (cell.team_seen > 0) {
    return "got " + threads_counted(cell.team_seen);
  }
  return "(model alone)";
}

std::string error_text(const what_if_cell& cell) {
  return cell.measured ? formatted("%+.1f%%", cell.error_percent) : std::string("–");
}

const what_if_cell* cell_of(const what_if_measurement& swept, std::int32_t threads,
                            std::int32_t chunk, raise_kind raise) {
  for (const what_if_cell& cell : swept.cells) {
    if (cell.step.threads == threads && cell.step.chunk == chunk &&
        cell.step.raise == raise) {
      return &cell;
    }
  }
  return nullptr;
}

std::string best_line(const what_if_measurement& swept, const what_if_best& best,
                      bool coloured) {
  const what_if_cell& first = swept.cells[best.best];
  const what_if_cell& second = swept.cells[best.runner_up];
  if (!best.measured && !best.told) {
    return formatted(
        "best on %s, by the model alone (more threads than the %s): cannot "
        "tell: %s, %.2f, and %s, %.2f, while the costs below what this machine can tell "
        "are none, %.2f and %.2f with them at their most (< X below): what would rank "
        "them is what the machine cannot tell\n",
        threads_counted(best.threads).c_str(),
        counted(swept.usable_cpus, "usable CPU", "usable CPUs").c_str(),
        step_text(first.step).c_str(), first.predicted.speedup,
        step_text(second.step).c_str(), second.predicted.speedup, first.predicted_at_most,
        second.predicted_at_most);
  }
  if (!best.measured) {
    return formatted(
        "best on %s, by the model alone (more threads than the %s): %s, %.2f\n",
        threads_counted(best.threads).c_str(),
        counted(swept.usable_cpus, "usable CPU", "usable CPUs").c_str(),
        step_text(first.step).c_str(), first.predicted.speedup);
  }
  std::string line =
      formatted("best on %s: %s, %.2f", threads_counted(best.threads).c_str(),
                step_text(first.step).c_str(), first.speedup.value);
  if (best.best == best.runner_up) {
    return line + "\n";
  }
  if (!swept.judged) {
    return line + formatted("; against %s: %.3f\n", step_text(second.step).c_str(),
                            best.verdict.ratio);
  }
  const std::string verdict = best.verdict.decided ? "faster" : "cannot_tell";
  return line +
         formatted("; against %s: %.3f [%.3f, %.3f], ", step_text(second.step).c_str(),
                   best.verdict.ratio, best.verdict.ci.low, best.verdict.ci.high) +
         toned_verdict(verdict_text(verdict), verdict, coloured) + "\n";
}

std::string costs_lines(const what_if_measurement& swept) {
  std::string text =
      "costs timed at each team's size, per event of one thread (< X: below what this "
      "machine can tell, at most X):\n";
  for (const team_costs_seen& team : swept.costs) {
    std::string handouts;
    for (const auto& [chunk, cost] : team.handouts) {
      handouts += (handouts.empty() ? "" : ", ") + formatted("%d ", chunk) +
                  short_cost_text(cost);
    }
    text += formatted("  %s: critical section %s, atomic update %s; hand-out of ",
                      threads_counted(team.threads).c_str(),
                      short_cost_text(team.critical).c_str(),
                      short_cost_text(team.atomic).c_str()) +
            handouts + "; region " + short_time(team.region_seconds) + "\n";
  }
  return text;
}

json pair(const statistics::interval& range) {
  return json::array({range.low, range.high});
}

json cell_entry(const what_if_cell& cell, bool judged) {
  const auto each = [&cell](auto value) {
    json values = json::array();
    for (const views::thread_view& thread : cell.threads) {
      values.push_back(value(thread));
    }
    return values;
  };
  const prediction& predicted = cell.predicted;
  const char* miss = nullptr;
  switch (cell.miss) {
    case model_miss::team_start:
      miss = "team_start";
      break;
    case model_miss::load_balance:
      miss = "load_balance";
      break;
    case model_miss::contention:
      miss = "contention";
      break;
    case model_miss::other_load:
      miss = "other_load";
      break;
    case model_miss::unmeasured:
      miss = "unmeasured";
      break;
    case model_miss::unresolved:
      miss = "unresolved";
      break;
    case model_miss::unjudged:
      miss = "not_judged";
      break;
    case model_miss::none:
      break;
  }
  return {
      {"schedule", schedule_text(cell.step)},
      {"raise", raise_text(cell.step.raise)},
      {"threads", cell.step.threads},
      {"measured", cell.measured},
      {"team_seen", cell.team_seen},
      {"seconds", cell.repetition_seconds},
      {"speedup", cell.measured ? json(cell.speedup.value) : json()},
      {"speedup_ci", cell.measured && judged ? pair(cell.speedup.range) : json()},
      {"predicted_speedup", predicted.speedup},
      {"prediction",
       {{"seconds", predicted.seconds},
        {"even_share_seconds", predicted.even_share_seconds},
        {"uneven_seconds", predicted.uneven_seconds},
        {"handout_seconds", predicted.handout_seconds},
        {"raise_seconds", predicted.raise_seconds},
        {"team_start_seconds", predicted.team_start_seconds}}},
      {"error_percent", cell.measured ? json(cell.error_percent) : json()},
      {"miss", miss == nullptr ? json() : json(miss)},
      {"load_balance", cell.threads.empty() ? json() : json(cell.load_balance)},
      {"waited_seconds", cell.measured ? json(cell.waited_seconds) : json()},
      {"threads_view",
       cell.threads.empty()
           ? json()
           : json{{"candidates",
                   each([](const views::thread_view& t) { return t.candidates; })},
                  {"work", each([](const views::thread_view& t) { return t.work; })},
                  {"handouts",
                   each([](const views::thread_view& t) { return t.handouts; })},
                  {"raises", each([](const views::thread_view& t) { return t.raises; })},
                  {"busy_seconds",
                   each([](const views::thread_view& t) { return t.busy_seconds; })},
                  {"idle_seconds",
                   each([](const views::thread_view& t) { return t.idle_seconds; })},
                  {"cpus", each([](const views::thread_view& t) { return t.cpu; })}}},
  };
}

// The steps, a row per team and schedule, each raise's measured speed-up, the
// model's and its error side by side; short of room, a table for each raise in turn.
std::string steps_table(const what_if_measurement& swept, std::size_t columns) {
  const auto raise_columns = [&swept](const char* raise) {
    const std::string heading = std::string(raise) + (swept.judged ? " [95%]" : "");
    return std::vector<table_column>{
        {heading, raise, 20, 1}, {"model", "", 6, 1}, {"error", "", 7, 1}};
  };
  const auto raise_cells = [&swept](const what_if_cell& cell) {
    return std::vector<std::string>{measured_text(cell, swept.judged),
                                    formatted("%.2f", cell.predicted.speedup),
                                    error_text(cell)};
  };
  // Each team and schedule with its critical and atomic cells.
  std::vector<std::pair<const what_if_cell*, const what_if_cell*>> steps;
  for (const std::int32_t threads : sweep_teams) {
    for (const std::int32_t chunk : sweep_chunks) {
      const what_if_cell* critical = cell_of(swept, threads, chunk, raise_kind::critical);
      const what_if_cell* atomic = cell_of(swept, threads, chunk, raise_kind::atomic);
      if (critical != nullptr && atomic != nullptr) {
        steps.emplace_back(critical, atomic);
      }
    }
  }
  const auto table = [&](bool critical, bool atomic) {
    std::vector<table_column> header = {{"threads", "team", 7, 0, true, 0},
                                        {"schedule", "", 12, 1, true, 0}};
    std::vector<std::vector<std::string>> rows;
    for (const auto& [critical_cell, atomic_cell] : steps) {
      rows.push_back({std::to_string(critical_cell->step.threads),
                      schedule_text(critical_cell->step)});
      for (const auto& [shown, cell] :
           {std::pair{critical, critical_cell}, std::pair{atomic, atomic_cell}}) {
        if (shown) {
          const std::vector<std::string> cells = raise_cells(*cell);
          rows.back().insert(rows.back().end(), cells.begin(), cells.end());
        }
      }
    }
    for (const auto& [shown, raise] :
         {std::pair{critical, "critical"}, std::pair{atomic, "atomic"}}) {
      if (shown) {
        const std::vector<table_column> more = raise_columns(raise);
        header.insert(header.end(), more.begin(), more.end());
      }
    }
    return laid_out_table(header, rows, columns);
  };
  const std::string both = table(true, true);
  if (columns == 0 || widest_line(both) <= columns) {
    return both;
  }
  return table(true, false) + table(false, true);
}

}  // namespace

std::string what_if_measured_report(const comparison& done, std::size_t columns,
                                    bool coloured) {
  if (!done.what_if_measured) {
    return "";
  }
  const what_if_measurement& swept = *done.what_if_measured;
  const what_if_cell& reference = swept.cells[swept.reference];
  std::string text = formatted(
      "\nwhat if, measured by tally_probe --sweep (every step in one process, %d "
      "repetition%s interleaved, %d usable CPU%s): the speed-up over the one-thread %s "
      "(%.3f s), paired by repetition,%s beside the model's from the costs timed at "
      "each team's size:\n",
      swept.repetitions, swept.repetitions == 1 ? "" : "s", swept.usable_cpus,
      swept.usable_cpus == 1 ? "" : "s", reference_name(reference.step).c_str(),
      swept.reference_seconds, swept.judged ? " with its 95% interval," : "");
  if (!swept.judged) {
    text += swept.unjudged_line + "\n";
  }
  text += steps_table(swept, columns);
  if (!swept.beyond_team_line.empty()) {
    text += note_label(coloured) + " " + swept.beyond_team_line + "\n";
  }
  if (!swept.predicted_beyond_team_line.empty()) {
    text += note_label(coloured) + " " + swept.predicted_beyond_team_line + "\n";
  }
  for (const what_if_best& best : swept.best) {
    text += best_line(swept, best, coloured);
  }
  text += costs_lines(swept);
  if (!swept.model_line.empty()) {
    text += "model: " + swept.model_line + "\n";
  }
  return text;
}

std::string what_if_measured_markdown(const comparison& done) {
  if (!done.what_if_measured) {
    return "";
  }
  std::string text =
      "\n| Threads | Schedule | Raise | Speed-up | 95% interval | Model | Error |\n"
      "|---:|:---|:---|---:|---:|---:|---:|\n";
  const bool judged = done.what_if_measured->judged;
  for (const what_if_cell& cell : done.what_if_measured->cells) {
    text += formatted("| %d | %s | %s | ", cell.step.threads,
                      schedule_text(cell.step).c_str(), raise_text(cell.step.raise));
    text += cell.measured && judged
                ? formatted("%.2f | [%.2f, %.2f] | ", cell.speedup.value,
                            cell.speedup.range.low, cell.speedup.range.high)
                : measured_text(cell, judged) + " | – | ";
    text += formatted("%.2f | %s |\n", cell.predicted.speedup, error_text(cell).c_str());
  }
  return text;
}

json what_if_measured_entry(const comparison& done) {
  if (!done.used.what_if_sweep) {
    return nullptr;
  }
  if (!done.what_if_measured) {
    return {
        {"failure", done.what_if_failure.empty() ? json() : json(done.what_if_failure)},
        {"repetitions", nullptr},
        {"usable_cpus", nullptr},
        {"reference_seconds", nullptr},
        {"cells", nullptr},
        {"costs", nullptr},
        {"best", nullptr},
        {"model", nullptr},
        {"beyond_team", nullptr},
        {"predicted_beyond_team", nullptr}};
  }
  const what_if_measurement& swept = *done.what_if_measured;
  json cells = json::array();
  for (const what_if_cell& cell : swept.cells) {
    cells.push_back(cell_entry(cell, swept.judged));
  }
  json costs = json::array();
  for (const team_costs_seen& team : swept.costs) {
    json handouts = json::object();
    for (const auto& [chunk, cost] : team.handouts) {
      handouts[std::to_string(chunk)] = cost_entry(cost);
    }
    costs.push_back({{"threads", team.threads},
                     {"team", team.team},
                     {"region_seconds", team.region_seconds},
                     {"critical_seconds", cost_entry(team.critical)},
                     {"atomic_seconds", cost_entry(team.atomic)},
                     {"handout_seconds", handouts}});
  }
  json best = json::array();
  for (const what_if_best& team : swept.best) {
    const what_if_cell& first = swept.cells[team.best];
    const what_if_cell& second = swept.cells[team.runner_up];
    const bool judged = team.measured && team.best != team.runner_up;
    // A model that cannot rank the two names neither best.
    const bool named = team.measured || team.told;
    best.push_back(
        {{"threads", team.threads},
         {"measured", team.measured},
         {"best", named ? json(step_text(first.step)) : json()},
         {"runner_up",
          team.best == team.runner_up || !named ? json() : json(step_text(second.step))},
         {"cannot_tell",
          named ? json() : json::array({step_text(first.step), step_text(second.step)})},
         {"ratio", judged ? json(team.verdict.ratio) : json()},
         {"ci", judged && swept.judged ? pair(team.verdict.ci) : json()},
         {"decided", judged ? json(team.verdict.decided) : json()}});
  }
  return {{"failure", nullptr},
          {"repetitions", swept.repetitions},
          {"usable_cpus", swept.usable_cpus},
          {"reference_seconds", swept.reference_seconds},
          {"cells", cells},
          {"costs", costs},
          {"best", best},
          {"model", swept.model_line.empty() ? json() : json(swept.model_line)},
          {"beyond_team",
           swept.beyond_team_line.empty() ? json() : json(swept.beyond_team_line)},
          {"predicted_beyond_team", swept.predicted_beyond_team_line.empty()
                                        ? json()
                                        : json(swept.predicted_beyond_team_line)}};
}

}  // namespace tally::compare
