// The CSV export: the summary, one row per program, for spreadsheets and scripts.
#include "compare/formatted.hpp"
#include "compare/report.hpp"

namespace tally::compare {

std::string csv_export(const comparison& done) {
  std::string text =
      "program,count,runs,median,min,max,mad,speedup,bound,efficiency,wall,cpu_use\n";
  for (const program_result& result : done.results) {
    text += formatted("%s,%d,%zu,%.3f,%.3f,%.3f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n",
                      result.name.c_str(), done.prime_count, result.seconds.size(),
                      result.median, result.min, result.max, result.mad, result.speedup,
                      result.bound, result.efficiency, result.wall_median,
                      result.cpu_use_median);
  }
  return text;
}

}  // namespace tally::compare
