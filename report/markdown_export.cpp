// The Markdown export: the summary as a table to paste into a document.
#include "analysis/confidence.hpp"
#include "report/report.hpp"
#include "text/formatted.hpp"

namespace tally::compare {

std::string markdown_export(const comparison& done) {
  std::string text =
      "| Program | Median [s] | Min [s] | Max [s] | ± MAD [s] | Speed-up | 95% interval "
      "| "
      "Bound | Efficiency | Load balance | Predicted |\n"
      "|:---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  const bool decided = rounds_decide(rounds_of(done));
  for (const program_result& result : done.results) {
    text += formatted("| `%s` | %.3f | %.3f | %.3f | %.3f | %.2f | ", result.name.c_str(),
                      result.median, result.min, result.max, result.mad, result.speedup) +
            (decided ? formatted("[%.2f, %.2f] | ", result.speedup_ci.low,
                                 result.speedup_ci.high)
                     : std::string("– | "));
    text += is_serial(result)
                ? "– | – | "
                : formatted("%.2f | %.0f%% | ", result.bound, result.efficiency * 100.0);
    text += result.why ? formatted("%.0f%% | %.2f |\n", result.why->load_balance * 100.0,
                                   result.why->predicted.speedup)
                       : std::string("– | – |\n");
  }
  // A table pasted alone must still say why its intervals are missing.
  if (!decided) {
    text += "\n";
    text += undecided_line(rounds_of(done), formatted("`--runs %zu` or more gives them",
                                                      fewest_rounds_to_judge));
  }
  return text + what_if_measured_markdown(done);
}

}  // namespace tally::compare
