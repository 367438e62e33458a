// The Markdown export: the summary as a table to paste into a document.
#include "report/report.hpp"
#include "text/formatted.hpp"

namespace tally::compare {

std::string markdown_export(const comparison& done) {
  std::string text =
      "| Program | Median [s] | Min [s] | Max [s] | ± MAD [s] | Speed-up | 95% interval "
      "| "
      "Bound | Efficiency | Load balance | Predicted |\n"
      "|:---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const program_result& result : done.results) {
    text +=
        formatted("| `%s` | %.3f | %.3f | %.3f | %.3f | %.2f | [%.2f, %.2f] | ",
                  result.name.c_str(), result.median, result.min, result.max, result.mad,
                  result.speedup, result.speedup_ci.low, result.speedup_ci.high);
    text += is_serial(result)
                ? "– | – | "
                : formatted("%.2f | %.0f%% | ", result.bound, result.efficiency * 100.0);
    text += result.why ? formatted("%.0f%% | %.2f |\n", result.why->load_balance * 100.0,
                                   result.why->predicted.speedup)
                       : std::string("– | – |\n");
  }
  return text + what_if_measured_markdown(done);
}

}  // namespace tally::compare
