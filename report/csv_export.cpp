// The CSV export: the summary, one row per program, for spreadsheets and scripts.
#include <algorithm>
#include <string_view>

#include "analysis/baseline_change.hpp"
#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"
#include "report/report.hpp"
#include "text/formatted.hpp"
#include "text/step_text.hpp"

namespace tally::report {
namespace {

// A program against the baseline: its seconds then and the change, then its speed-up
// then and the change, each change with its interval and verdict.
constexpr const char* baseline_header =
    ",earlier_median,change,change_low,change_high,verdict,earlier_speedup,"
    "speedup_change,speedup_change_low,speedup_change_high,speedup_verdict";

// A program against its counterpart in the --against build: the ratio by round (the
// median of the rounds' own quotients), the medians' quotient, and the line that says
// when they part, or an empty cell.
constexpr const char* against_header =
    ",against_median,against_speedup,ratio_by_round,ratio_by_round_low,"
    "ratio_by_round_high,pair_verdict,medians_quotient,rounds_differed";

// `text` as one CSV cell: quoted, its quotes doubled, when it holds what would end one.
std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) {
    return text;
  }
  std::string cell = "\"";
  for (const char c : text) {
    cell += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return cell + "\"";
}

// The entry of `name` among `entries`, or none.
template <typename Entry>
const Entry* named_in(const std::vector<Entry>& entries, const std::string& name) {
  const auto found =
      std::find_if(entries.begin(), entries.end(),
                   [&name](const Entry& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

// Empty cells for a program the baseline does not have, and for the speed-up of one
// without (tally_serial's).
std::string baseline_cells(const analysis::baseline_change* change) {
  if (change == nullptr) {
    return ",,,,,,,,,,";
  }
  std::string cells =
      text::formatted(",%.4f,%.4f,%.4f,%.4f,%s", change->earlier_median, change->change,
                      change->ci.low, change->ci.high, change_verdict(*change));
  if (change->speedup_runs == 0) {
    return cells + ",,,,,";
  }
  return cells + text::formatted(",%.4f,%.4f,%.4f,%.4f,%s", change->earlier_speedup,
                                 change->speedup_change, change->speedup_ci.low,
                                 change->speedup_ci.high, speedup_verdict(*change));
}

std::string against_cells(const analysis::comparison& done, const std::string& name) {
  const analysis::program_result* theirs = result_named(*done.against, name);
  const analysis::build_pair* paired = named_in(done.pairs, name);
  if (theirs == nullptr || paired == nullptr) {
    return ",,,,,,,,";
  }
  return text::formatted(",%.4f,", theirs->median) +
         (speedups_taken(*done.against) ? text::formatted("%.4f", theirs->speedup) : "") +
         text::formatted(",%.4f,%.4f,%.4f,%s,%.4f,", paired->ratio, paired->ci.low,
                         paired->ci.high, pair_verdict(*paired),
                         paired->medians_quotient) +
         csv_cell(pair_disagreement(done, *paired));
}

// The verdicts in which `name` is the faster, each the slower's name, ratio and
// interval, "; " between them: the last column of a program's row.
std::string faster_than(const analysis::comparison& done, const std::string& name) {
  std::string cell;
  for (const analysis::verdict& judged : done.verdicts) {
    if (judged.decided && judged.faster == name) {
      cell += (cell.empty() ? "" : "; ") + judged.slower +
              text::formatted(" %.3f [%.3f, %.3f]", judged.ratio, judged.ci.low,
                              judged.ci.high);
    }
  }
  return csv_cell(cell);
}

// The sweep's own columns, after the summary's; its steps share the summary's speed-up
// columns, each speed-up over its own reference.
constexpr const char* what_if_header = ",threads,schedule,raise,measured,error_percent";

// Each step of the sweep as a row of the one table: its speed-up in the summary's
// columns (program to cpu_use empty but speedup, then median_low and median_high
// empty), `skipped` empty cells for the baseline's and --against's columns, then its
// own, then `after` empty cells for the states' columns.
std::string what_if_rows(const analysis::what_if_measurement& swept, std::size_t skipped,
                         std::size_t after) {
  std::string rows;
  for (const analysis::what_if_cell& cell : swept.cells) {
    rows += "what_if,,,,,,,,";
    rows += cell.measured ? text::formatted("%.4f", cell.speedup.value) : std::string();
    rows += ",,,,,,,";
    rows += cell.measured && swept.judged
                ? text::formatted("%.4f,%.4f,", cell.speedup.range.low,
                                  cell.speedup.range.high)
                : std::string(",,");
    rows += cell.threads.empty() ? std::string(",")
                                 : text::formatted("%.4f,", cell.load_balance);
    rows += text::formatted("%.4f", cell.predicted.speedup) + std::string(skipped, ',');
    rows += text::formatted(",%d,%s,%s,%s,", cell.step.threads,
                            csv_cell(text::schedule_text(cell.step)).c_str(),
                            text::raise_text(cell.step.raise),
                            cell.measured ? "true" : "false");
    rows += cell.measured ? text::formatted("%.2f", cell.error_percent) : std::string();
    rows += std::string(after, ',') + ",\n";
  }
  return rows;
}

// "low,high", or empty cells from fewer rounds than give an interval.
std::string interval_cells(const statistics::interval& range, bool decided) {
  return decided ? text::formatted("%.4f,%.4f", range.low, range.high) : std::string(",");
}

// The states' own columns, after the sweep's when it ran.
constexpr const char* state_header =
    ",state,transfer_seconds,predicted_low,predicted_high";

// Every program's figures in each state as rows of the one table, when the rounds fell
// into more than one: its median and speed-up in the summary's columns (its rounds as
// runs), `skipped` empty cells for the baseline's, --against's and the sweep's columns,
// then its own. The summary's rows are the run's, weighted by the states.
std::string state_rows(const analysis::comparison& done, std::size_t skipped) {
  const analysis::machine_states& seen = done.states;
  std::string rows;
  for (std::size_t at = 0; at < seen.whole.size(); ++at) {
    for (const analysis::machine_state_figures& state : seen.states) {
      const analysis::program_in_state& figures = state.programs[at];
      const std::size_t rounds = state.rounds.size();
      const bool decided = state.enough_rounds;
      rows += "state," + figures.name +
              text::formatted(",,%zu,%.4f,,,,", rounds, figures.median);
      rows += figures.speedup > 0.0 ? text::formatted("%.4f", figures.speedup)
                                    : std::string();
      rows += ",,,,," + interval_cells(figures.median_ci, decided) + ",";
      rows += figures.speedup > 0.0 ? interval_cells(figures.speedup_ci, decided)
                                    : std::string(",");
      rows += ",,";
      rows += figures.predicted ? text::formatted("%.4f", figures.prediction.value)
                                : std::string();
      rows += std::string(skipped, ',');
      rows += "," + state.name + text::formatted(",%.3e,", state.transfer_seconds);
      rows += figures.predicted ? interval_cells(figures.prediction.range, decided)
                                : std::string(",");
      rows += ",\n";
    }
  }
  return rows;
}

}  // namespace

std::string csv_export(const analysis::comparison& done) {
  // Under the sweep or the machine's states, one table: each row says which it is
  // from.
  const bool swept = done.what_if_measured.has_value();
  const bool states = states_differ(done.states);
  const bool tabled = swept || states;
  std::string text =
      std::string(tabled ? "table," : "") +
      "program,count,runs,median,min,max,mad,speedup,bound,efficiency,wall,"
      "cpu_use,median_low,median_high,speedup_low,speedup_high,load_balance,"
      "predicted_speedup";
  text += std::string(done.baseline ? baseline_header : "") +
          (done.against ? against_header : "") + (swept ? what_if_header : "") +
          (states ? state_header : "") + ",faster_than\n";
  // Over a reference that runs a team no speed-up is taken: empty, as the JSON's null.
  const bool taken = speedups_taken(done);
  for (const analysis::program_result& result : done.results) {
    text += tabled ? "summary," : "";
    // Seconds to 4 places in every column, as the intervals' bounds have them.
    text += text::formatted("%s,%d,%zu,%.4f,%.4f,%.4f,%.4f,", result.name.c_str(),
                            done.prime_count, result.seconds.size(), result.median,
                            result.min, result.max, result.mad) +
            (taken ? text::formatted("%.4f,%.4f,%.4f,", result.speedup, result.bound,
                                     result.efficiency)
                   : text::formatted(",%.4f,,", result.bound)) +
            text::formatted("%.4f,%.4f,", result.wall_median, result.cpu_use_median);
    // Empty cells from fewer rounds than give an interval, as the JSON's nulls.
    const bool decided = done.rounds.enough;
    text += decided ? text::formatted("%.4f,%.4f,", result.median_ci.low,
                                      result.median_ci.high)
                    : std::string(",,");
    text += decided && taken ? text::formatted("%.4f,%.4f,", result.speedup_ci.low,
                                               result.speedup_ci.high)
                             : std::string(",,");
    // Empty cells for the serial program and when the probe was not read.
    text += result.why ? text::formatted("%.4f,%.4f", result.why->load_balance,
                                         prediction_shown(*result.why).speedup)
                       : std::string(",");
    if (done.baseline) {
      text += baseline_cells(named_in(done.baseline->changes, result.name));
    }
    if (done.against) {
      text += against_cells(done, result.name);
    }
    text += std::string(swept ? 5 : 0, ',') + std::string(states ? 4 : 0, ',') + "," +
            faster_than(done, result.name) + "\n";
  }
  // The baseline's and --against's columns, and the sweep's for a state's row, empty
  // in the rows of another table.
  const auto cells_in = [](std::string_view header) {
    return static_cast<std::size_t>(std::count(header.begin(), header.end(), ','));
  };
  const std::size_t skipped = (done.baseline ? cells_in(baseline_header) : 0) +
                              (done.against ? cells_in(against_header) : 0);
  if (swept) {
    text += what_if_rows(*done.what_if_measured, skipped,
                         states ? cells_in(state_header) : 0);
  }
  if (states) {
    text += state_rows(done, skipped + (swept ? cells_in(what_if_header) : 0));
  }
  return text;
}

std::string saved_runs_csv(const analysis::comparison& done) {
  std::string text = std::string("program,median,speedup") + baseline_header + "\n";
  if (!done.baseline) {
    return text;
  }
  for (const analysis::baseline_change& change : done.baseline->changes) {
    text += change.name + text::formatted(",%.4f,", change.median) +
            (change.speedup_runs == 0 ? "" : text::formatted("%.4f", change.speedup)) +
            baseline_cells(&change) + "\n";
  }
  return text;
}

}  // namespace tally::report
