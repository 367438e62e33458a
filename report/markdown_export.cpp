// The Markdown export: the summary as a table to paste into a document or a pull
// request's comment.
#include "analysis/baseline_change.hpp"
#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"
#include "report/report.hpp"
#include "report/report_parts.hpp"
#include "report/verdict_text.hpp"
#include "text/formatted.hpp"
#include "text/step_text.hpp"

namespace tally::report {
namespace {

// Each program against the baseline, its seconds and its speed-up, `now` naming the
// later of the two.
std::string baseline_table(const analysis::baseline_comparison& against,
                           const char* now) {
  std::string text = text::formatted(
      "| Program | Earlier [s] | %s [s] | Change | 95%% interval | Verdict | Earlier "
      "speed-up | %s speed-up | Change | 95%% interval | Verdict |\n"
      "|:---|---:|---:|---:|---:|:---|---:|---:|---:|---:|:---|\n",
      now, now);
  for (const analysis::baseline_change& change : against.changes) {
    text += text::formatted("| `%s` | %.3f | %.3f | %+.1f%% | [%+.1f%%, %+.1f%%] | %s | ",
                            change.name.c_str(), change.earlier_median, change.median,
                            change.change, change.ci.low, change.ci.high,
                            verdict_text(change_verdict(change)).c_str());
    text += change.speedup_runs == 0
                ? "– | – | – | – | – |\n"
                : text::formatted("%.2f | %.2f | %+.1f%% | [%+.1f%%, %+.1f%%] | %s |\n",
                                  change.earlier_speedup, change.speedup,
                                  change.speedup_change, change.speedup_ci.low,
                                  change.speedup_ci.high,
                                  verdict_text(speedup_verdict(change)).c_str());
  }
  return text;
}

// Each program against its counterpart in the --against build, then what the ratio
// is and each pair whose medians' quotient parts from it, so that a table pasted alone
// still says both.
std::string against_table(const analysis::comparison& done) {
  std::string text =
      "| Program | --dir [s] | --against [s] | Ratio by round | 95% interval | Verdict | "
      "Speed-up --dir | Speed-up --against |\n"
      "|:---|---:|---:|---:|---:|:---|---:|---:|\n";
  std::string differed;
  for (const analysis::build_pair& pair : done.pairs) {
    const analysis::program_result* mine = result_named(done, pair.name);
    const analysis::program_result* theirs = result_named(*done.against, pair.name);
    if (mine == nullptr || theirs == nullptr) {
      continue;
    }
    // Over a reference that runs a team, a build's speed-ups are none.
    const auto speedup = [](const analysis::comparison& build,
                            const analysis::program_result& result) {
      return speedups_taken(build) ? text::formatted("%.2f", result.speedup)
                                   : std::string("–");
    };
    text += text::formatted(
        "| `%s` | %.3f | %.3f | %.3f | [%.3f, %.3f] | %s | %s | %s |\n",
        pair.name.c_str(), mine->median, theirs->median, pair.ratio, pair.ci.low,
        pair.ci.high, verdict_text(pair_verdict(pair)).c_str(),
        speedup(done, *mine).c_str(), speedup(*done.against, *theirs).c_str());
    if (const std::string line = pair_disagreement(done, pair); !line.empty()) {
      differed += "- " + line + "\n";
    }
  }
  return text +
         "\nThe ratio by round is the median of each round's `--against` seconds over "
         "`--dir`'s, not the medians' quotient.\n" +
         (differed.empty() ? "" : "\n" + differed);
}

// "[low, high]", or "–" from fewer rounds than give an interval.
std::string interval_cell(const statistics::interval& range, bool decided,
                          const char* format) {
  return decided ? text::formatted("[%s, %s]", text::formatted(format, range.low).c_str(),
                                   text::formatted(format, range.high).c_str())
                 : "–";
}

// The verdicts that decided, the slower's seconds over the faster's, paired by round.
std::string verdicts_table(const analysis::comparison& done) {
  std::string rows;
  for (const analysis::verdict& judged : done.verdicts) {
    if (judged.decided) {
      rows += text::formatted("| `%s` faster than `%s` | %.3f | [%.3f, %.3f] |\n",
                              judged.faster.c_str(), judged.slower.c_str(), judged.ratio,
                              judged.ci.low, judged.ci.high);
    }
  }
  if (rows.empty()) {
    return "No two parallel programs could be told apart.\n";
  }
  return "| Verdict | Ratio | 95% interval |\n|:---|---:|---:|\n" + rows;
}

// Every program's figures in each state and over the run, when the rounds fell into
// more than one state; empty otherwise.
std::string states_table(const analysis::comparison& done) {
  const analysis::machine_states& seen = done.states;
  if (!states_differ(seen)) {
    return "";
  }
  std::string text =
      "| Program | State | Rounds | Median [s] | 95% interval | Speed-up | 95% interval "
      "| Predicted | 95% interval |\n"
      "|:---|:---|---:|---:|---:|---:|---:|---:|---:|\n";
  const auto row = [&text](const analysis::program_in_state& figures,
                           const std::string& state, std::size_t rounds, bool decided) {
    text += text::formatted("| `%s` | %s | %zu | %.3f | ", figures.name.c_str(),
                            state.c_str(), rounds, figures.median) +
            interval_cell(figures.median_ci, decided, "%.3f") + " | ";
    text += figures.speedup > 0.0
                ? text::formatted("%.2f | ", figures.speedup) +
                      interval_cell(figures.speedup_ci, decided, "%.2f") + " | "
                : std::string("– | – | ");
    text += figures.predicted
                ? text::formatted("%.2f | ", figures.prediction.value) +
                      interval_cell(figures.prediction.range, decided, "%.2f") + " |\n"
                : std::string("– | – |\n");
  };
  for (std::size_t at = 0; at < seen.whole.size(); ++at) {
    for (const analysis::machine_state_figures& state : seen.states) {
      row(state.programs[at], state.name, state.rounds.size(), state.enough_rounds);
    }
    row(seen.whole[at], "run", seen.of_rounds.size(), seen.whole_enough_rounds);
  }
  return text;
}

// The sweep's steps as a table after an empty line, to follow the summary's; empty
// when the sweep was not read.
std::string what_if_table(const analysis::comparison& done) {
  if (!done.what_if_measured) {
    return "";
  }
  std::string text =
      "\n| Threads | Schedule | Raise | Speed-up | 95% interval | Model | Error |\n"
      "|---:|:---|:---|---:|---:|---:|---:|\n";
  const bool judged = done.what_if_measured->judged;
  for (const analysis::what_if_cell& cell : done.what_if_measured->cells) {
    text += text::formatted("| %d | %s | %s | ", cell.step.threads,
                            text::schedule_text(cell.step).c_str(),
                            text::raise_text(cell.step.raise));
    text += cell.measured && judged
                ? text::formatted("%.2f | [%.2f, %.2f] | ", cell.speedup.value,
                                  cell.speedup.range.low, cell.speedup.range.high)
                : swept_speedup_text(cell, judged) + " | – | ";
    text += text::formatted("%.2f | %s |\n", cell.predicted.speedup,
                            swept_error_text(cell).c_str());
  }
  return text;
}

}  // namespace

std::string markdown_export(const analysis::comparison& done) {
  std::string text =
      "| Program | Median [s] | Min [s] | Max [s] | ± MAD [s] | Speed-up | 95% interval "
      "| Bound | Efficiency | Load balance | Predicted |\n"
      "|:---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  const bool decided = done.rounds.enough;
  // Over a reference that runs a team no speed-up is taken: its note says why.
  const bool taken = speedups_taken(done);
  for (const analysis::program_result& result : done.results) {
    text += text::formatted("| `%s` | %.3f | %.3f | %.3f | %.3f | ", result.name.c_str(),
                            result.median, result.min, result.max, result.mad) +
            (!taken    ? std::string("– | – | ")
             : decided ? text::formatted("%.2f | [%.2f, %.2f] | ", result.speedup,
                                         result.speedup_ci.low, result.speedup_ci.high)
                       : text::formatted("%.2f | – | ", result.speedup));
    text += is_serial(result) ? "– | – | "
            : taken           ? text::formatted("%.2f | %.0f%% | ", result.bound,
                                                result.efficiency * 100.0)
                              : text::formatted("%.2f | – | ", result.bound);
    text += result.why
                ? text::formatted("%.0f%% | %.2f |\n", result.why->load_balance * 100.0,
                                  prediction_shown(*result.why).speedup)
                : std::string("– | – |\n");
  }
  // A table pasted alone must still say why its intervals are missing. Each line feed
  // is added on its own: GCC 12 warns of an overlapping copy where a literal is joined
  // to a temporary.
  text += '\n';
  text += decided ? verdicts_table(done)
                  : done.rounds.lacking + "`" + done.rounds.more_runs +
                        "` or more gives them\n";
  if (const std::string states = states_table(done); !states.empty()) {
    text += "\n" + states;
  }
  if (done.baseline) {
    text += '\n';
    text += baseline_table(*done.baseline, "Now");
  }
  if (done.against) {
    text += '\n';
    text += against_table(done);
  }
  return text + what_if_table(done);
}

std::string saved_runs_markdown(const analysis::comparison& done) {
  return done.baseline ? baseline_table(*done.baseline, "Later") : std::string();
}

}  // namespace tally::report
