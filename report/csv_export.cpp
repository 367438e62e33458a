// The CSV export: the summary, one row per program, for spreadsheets and scripts.
#include "analysis/confidence.hpp"
#include "report/report.hpp"
#include "text/formatted.hpp"

namespace tally::compare {

std::string csv_export(const comparison& done) {
  std::string text =
      "program,count,runs,median,min,max,mad,speedup,bound,efficiency,wall,cpu_use,"
      "median_low,median_high,speedup_low,speedup_high,load_balance,predicted_speedup\n";
  for (const program_result& result : done.results) {
    text += formatted("%s,%d,%zu,%.3f,%.3f,%.3f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,",
                      result.name.c_str(), done.prime_count, result.seconds.size(),
                      result.median, result.min, result.max, result.mad, result.speedup,
                      result.bound, result.efficiency, result.wall_median,
                      result.cpu_use_median);
    // Empty cells from fewer rounds than give an interval, as the JSON's nulls.
    text += rounds_decide(result.seconds.size())
                ? formatted("%.4f,%.4f,%.4f,%.4f,", result.median_ci.low,
                            result.median_ci.high, result.speedup_ci.low,
                            result.speedup_ci.high)
                : std::string(",,,,");
    // Empty cells for the serial program and when the probe was not read.
    text += result.why ? formatted("%.4f,%.4f\n", result.why->load_balance,
                                   result.why->predicted.speedup)
                       : std::string(",\n");
  }
  return text + what_if_measured_csv(done);
}

}  // namespace tally::compare
