// Pieces the default report and the full one share, so that both say a thing alike.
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

}  // namespace tally::compare
