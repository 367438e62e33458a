// What a comparison shows, as text: the terminal report and the exports, each
// rendered from the finished comparison in a file of its own.
#pragma once

#include <cstddef>
#include <string>

#include "analysis/results.hpp"

namespace tally::report {

// The widest the report's tables are laid out for, and its lines are folded to.
inline constexpr std::size_t report_columns = 100;

// How the terminal report is written: for which width, whether coloured (for the
// stream it is written to, never for an export), and which sections it holds.
struct report_settings {
  std::size_t columns = report_columns;
  bool coloured = false;
  bool full = false;     // the full report (--why) in place of the summary
  bool what_if = false;  // the what-if after it (--what-if)
};

// The terminal report as tally_compare prints it, its lines folded to `how.columns`:
// the summary or the full report with the other build's "why" beside this one's, then
// the what-if, measured when the sweep was read and else the model's alone. Under
// --compare (`done.record.saved_path` set), the two exports' report, whatever else.
std::string composed_report(const analysis::comparison& done, const report_settings& how);

// Each section's tables are laid out for `columns` as text/columns.hpp
// `laid_out_table` lays them out, down to `narrowest_table`; `coloured` colours its
// verdicts and notes.

// The default report, the answer first: what ran where, one row per program with
// its intervals, the verdicts beyond the noise floor, a line per parallel program on
// its largest loss, the weightiest notes each said once, and a line on what more
// there is. With --against and a baseline, their tables too.
std::string summary_report(const analysis::comparison& done,
                           std::size_t columns = report_columns, bool coloured = false);

// The full report for the terminal (--why): settings and machine, the agreed count,
// one row per program, every verdict and every note, each as it is.
std::string terminal_report(const analysis::comparison& done,
                            std::size_t columns = report_columns, bool coloured = false);

// Under a precision that was not reached, or could not be judged from as few rounds as
// ran, one line saying so, with the rounds it would take at the spread seen; empty
// without a precision or when it was reached.
std::string precision_missed(const analysis::comparison& done);

// Why each parallel program's speed-up is what it is, from tally_probe: measured and
// predicted speed-ups side by side with each thread's share, a line per program
// naming its largest losses in seconds, the constructs' costs and the
// instrumentation's overhead. Empty when the probe was not read.
std::string why_report(const analysis::comparison& done);

// The model's predicted speed-ups for other chunks and team sizes, labelled as a
// model. Empty when the probe was not read.
std::string what_if_report(const analysis::comparison& done);

// The what-if sweep's steps, measured with their intervals beside the model's and its
// error, the best on each team with its verdict, the costs at each team's size and
// where the model holds and breaks. Empty when the sweep was not read.
std::string what_if_measured_report(const analysis::comparison& done,
                                    std::size_t columns = report_columns,
                                    bool coloured = false);

// A top-level object with "format_version", "settings", "machine", "range", "count",
// "results" (one object per program, every run and its intervals), "noise_floor",
// "verdicts" and "notes".
std::string json_export(const analysis::comparison& done);

// The section on an earlier run given as a baseline, part of the terminal report;
// empty without one.
std::string baseline_report(const analysis::comparison& done,
                            std::size_t columns = report_columns, bool coloured = false);

// What --fail-if-slower `percent` found, in one line whether it passed or failed:
// the threshold, what it set side by side, and each program beyond it or else the one
// nearest to it. Against a baseline, that it set two separate runs side by side, and
// each program's change in speed-up with its interval; with --against, each program's
// ratio in the same rounds as a change in percent with its interval, and after a
// second look at the rounds (`second_look`) that look's beside it and whether it
// confirmed the first. Empty without a gate (`percent` below 0), or without a baseline
// and another build.
std::string gate_line(const analysis::comparison& done, double percent);

// With --against, the table of each program against its counterpart in the other
// build, with both builds' speed-ups and a verdict; part of the terminal report, its
// heading shorter when `brief`. Empty without --against.
std::string against_report(const analysis::comparison& done, bool brief = false,
                           std::size_t columns = report_columns, bool coloured = false);

// A header and one row per program; with a baseline, its columns follow, and with
// --against, the other build's. With the what-if sweep read, one table still: a
// first column says which table each row is from ("summary" or "what_if"), the
// sweep's own columns follow, and each step's row fills the speed-up's columns and
// its own, every other cell empty.
std::string csv_export(const analysis::comparison& done);

// A Markdown table, one row per program; with a baseline, a table of each program
// against it follows, and with --against, one of each against its counterpart.
std::string markdown_export(const analysis::comparison& done);

// With --compare, `done` holding the later export's seconds and the earlier as its
// baseline: the report's lines, and the exports, each of the two side by side.
std::string saved_runs_report(const analysis::comparison& done,
                              std::size_t columns = report_columns,
                              bool coloured = false);
std::string saved_runs_json(const analysis::comparison& done);
std::string saved_runs_csv(const analysis::comparison& done);
std::string saved_runs_markdown(const analysis::comparison& done);

}  // namespace tally::report
