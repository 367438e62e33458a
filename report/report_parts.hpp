// Pieces the report's writers share, so that each says a thing alike.
// Private to tally::report.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/results.hpp"

namespace tally::compare {

// The lines of what ran where: the runs, teams and placement, usable CPUs, the
// builds, the machine and its load, and the count all five agree on; `brief` leaves
// out the kernel and what the system did not show, in as few lines of `columns` as
// hold its clauses whole.
std::string report_header(const comparison& done, bool brief, std::size_t columns);

// Items as a sentence lists them: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);

// A figure and its 95% interval, each as `format` writes it: "0.225 [0.219, 0.231]";
// the figure alone when the rounds decide nothing.
std::string with_interval(const char* format, double value,
                          const statistics::interval& range, bool decided);

// `result`'s line of why as the default report says it, without its indent or its
// line's end: its name, its speed-up of its bound and its largest losses, or why it
// is not explained.
std::string why_line_text(const comparison& done, const program_result& result);

// A step of the what-if sweep as the terminal and the Markdown show it: its measured
// speed-up and interval (the speed-up alone from too few repetitions), or why there
// is none ("got N threads", "(model alone)"); the model's error, or "–".
std::string swept_speedup_text(const what_if_cell& cell, bool judged);
std::string swept_error_text(const what_if_cell& cell);

}  // namespace tally::compare
