// The terminal report put together from its sections, as the options ask for them.
#include "report/report.hpp"
#include "report/report_parts.hpp"
#include "text/colour.hpp"

namespace tally::report {

std::string composed_report(const analysis::comparison& done,
                            const report_settings& how) {
  const std::size_t columns = how.columns;
  if (!done.record.saved_path.empty()) {
    return text::folded_keeping_tones(saved_runs_report(done, columns, how.coloured),
                                      columns);
  }
  std::string text = how.full ? terminal_report(done, columns, how.coloured) +
                                    dir_why_heading(done) + why_report(done)
                              : summary_report(done, columns, how.coloured);
  if (how.what_if) {
    // The measured steps hold the model's too; without them, the model alone.
    text += done.what_if_measured ? what_if_measured_report(done, columns, how.coloured)
                                  : what_if_report(done);
  }
  text += how.full ? against_why_report(done, how.what_if) : "";
  return text::folded_keeping_tones(text, columns);
}

}  // namespace tally::report
