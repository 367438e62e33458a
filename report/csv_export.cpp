// The CSV export: the summary, one row per program, for spreadsheets and scripts.
#include "analysis/baseline_change.hpp"
#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"
#include "report/report.hpp"
#include "text/formatted.hpp"

namespace tally::compare {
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

const baseline_change* change_named(const baseline_comparison& against,
                                    const std::string& name) {
  for (const baseline_change& change : against.changes) {
    if (change.name == name) {
      return &change;
    }
  }
  return nullptr;
}

// Empty cells for a program the baseline does not have, and for the speed-up of one
// without (tally_serial's).
std::string baseline_cells(const baseline_change* change) {
  if (change == nullptr) {
    return ",,,,,,,,,,";
  }
  std::string cells =
      formatted(",%.4f,%.4f,%.4f,%.4f,%s", change->earlier_median, change->change,
                change->ci.low, change->ci.high, change_verdict(*change));
  if (change->speedup_runs == 0) {
    return cells + ",,,,,";
  }
  return cells + formatted(",%.4f,%.4f,%.4f,%.4f,%s", change->earlier_speedup,
                           change->speedup_change, change->speedup_ci.low,
                           change->speedup_ci.high, speedup_verdict(*change));
}

std::string against_cells(const comparison& done, const std::string& name) {
  const program_result* theirs = result_named(*done.against, name);
  const build_pair* paired = nullptr;
  for (const build_pair& pair : done.pairs) {
    if (pair.name == name) {
      paired = &pair;
    }
  }
  if (theirs == nullptr || paired == nullptr) {
    return ",,,,,,,,";
  }
  return formatted(",%.3f,", theirs->median) +
         (speedups_taken(*done.against) ? formatted("%.4f", theirs->speedup) : "") +
         formatted(",%.4f,%.4f,%.4f,%s,%.4f,", paired->ratio, paired->ci.low,
                   paired->ci.high, pair_verdict(*paired), paired->medians_quotient) +
         csv_cell(pair_disagreement(done, *paired));
}

}  // namespace

std::string csv_export(const comparison& done) {
  std::string text =
      "program,count,runs,median,min,max,mad,speedup,bound,efficiency,wall,cpu_use,"
      "median_low,median_high,speedup_low,speedup_high,load_balance,predicted_speedup";
  text += std::string(done.baseline ? baseline_header : "") +
          (done.against ? against_header : "") + "\n";
  // Over a reference that runs a team no speed-up is taken: empty, as the JSON's null.
  const bool taken = speedups_taken(done);
  for (const program_result& result : done.results) {
    text += formatted("%s,%d,%zu,%.3f,%.3f,%.3f,%.4f,", result.name.c_str(),
                      done.prime_count, result.seconds.size(), result.median, result.min,
                      result.max, result.mad) +
            (taken ? formatted("%.4f,%.4f,%.4f,", result.speedup, result.bound,
                               result.efficiency)
                   : formatted(",%.4f,,", result.bound)) +
            formatted("%.4f,%.4f,", result.wall_median, result.cpu_use_median);
    // Empty cells from fewer rounds than give an interval, as the JSON's nulls.
    const bool decided = rounds_decide(result.seconds.size());
    text += decided ? formatted("%.4f,%.4f,", result.median_ci.low, result.median_ci.high)
                    : std::string(",,");
    text += decided && taken
                ? formatted("%.4f,%.4f,", result.speedup_ci.low, result.speedup_ci.high)
                : std::string(",,");
    // Empty cells for the serial program and when the probe was not read.
    text += result.why ? formatted("%.4f,%.4f", result.why->load_balance,
                                   result.why->predicted.speedup)
                       : std::string(",");
    if (done.baseline) {
      text += baseline_cells(change_named(*done.baseline, result.name));
    }
    if (done.against) {
      text += against_cells(done, result.name);
    }
    text += "\n";
  }
  return text + what_if_measured_csv(done);
}

std::string saved_runs_csv(const comparison& done) {
  std::string text = std::string("program,median,speedup") + baseline_header + "\n";
  if (!done.baseline) {
    return text;
  }
  for (const baseline_change& change : done.baseline->changes) {
    text += change.name + formatted(",%.3f,", change.median) +
            (change.speedup_runs == 0 ? "" : formatted("%.4f", change.speedup)) +
            baseline_cells(&change) + "\n";
  }
  return text;
}

}  // namespace tally::compare
