// Pieces the reports share, so that the default report, the full one and the page say
// a thing alike. Private to tally::report.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "analysis/results.hpp"
#include "analysis/said_notes.hpp"

namespace tally::report {

// The lines of what ran where: the runs, teams and placement, usable CPUs, the
// builds, the machine and its load, and the count all five agree on; `brief` leaves
// out the kernel and what the system did not show, in as few lines of `columns` as
// hold its clauses whole.
std::string report_header(const analysis::comparison& done, bool brief,
                          std::size_t columns);

// The count the five agree on, without its line's end: "all five agree: N primes in
// START - END", "all five of both builds agree: ..." when `both`.
std::string count_agreed(const analysis::comparison& done, bool both);

// The CPUs this process may use, in place of the cores the machine has: "4 usable
// CPUs", and " of 16" after them when `of_cores` and they are fewer.
std::string usable_phrase(const analysis::machine& host, bool of_cores);

// The OpenMP run-time `result`'s file says it was built with, or "no OpenMP run-time".
std::string runtime_named(const analysis::program_result& result);

// The load at the run's start and end, "0.12 at start, 0.30 at end", each "not shown"
// when the system did not show it.
std::string load_span(const analysis::machine& host);

// The two programs the noise floor sets side by side, each as `named` shows a
// program's name: "tally_par_b against tally_par_a, one build under two names".
template <typename name_fn>
std::string floor_pair(const name_fn& named) {
  return named("tally_par_b") + " against " + named("tally_par_a") +
         ", one build under two names";
}

// The noise floor's difference, or the line saying there is none, without its end:
// "noise floor: tally_par_b against ...: +0.12%", "no noise floor: ...".
std::string noise_floor_line(const analysis::comparison& done);

// From too few rounds, the noise floor's line and why no verdict is shown, each with
// its end.
std::string undecided_lines(const analysis::comparison& done);

// `items` grouped by `value_of` each, each value once in the order it is first met,
// with the items that have it.
template <typename item, typename value_fn>
std::vector<std::pair<std::string, std::vector<item>>> grouped_by(
    const std::vector<item>& items, const value_fn& value_of) {
  std::vector<std::pair<std::string, std::vector<item>>> groups;
  for (const item& each : items) {
    std::string value = value_of(each);
    auto group = std::find_if(groups.begin(), groups.end(), [&value](const auto& known) {
      return known.first == value;
    });
    if (group == groups.end()) {
      groups.push_back({std::move(value), {each}});
    } else {
      group->second.push_back(each);
    }
  }
  return groups;
}

// A figure and its 95% interval, each as `format` writes it: "0.225 [0.219, 0.231]";
// the figure alone when the rounds decide nothing.
std::string with_interval(const char* format, double value,
                          const statistics::interval& range, bool decided);

// A figure and the larger part of its interval on either side, as "1.77 ± 0.02".
std::string plus_minus(const char* format, double value,
                       const statistics::interval& range);

// `result`'s speed-up as the full report's tables give it: with the larger part of its
// interval, or alone for tally_serial's, which is 1 by definition, and one from too
// few rounds to decide (not `decided`); "–" where `build` takes none.
std::string speedup_cell(const analysis::comparison& build,
                         const analysis::program_result& result, bool decided);

// `result`'s line of why as the default report says it, without its indent or its
// line's end: its name, its speed-up of its bound and its largest losses, or why it
// is not explained.
std::string why_line_text(const analysis::comparison& done,
                          const analysis::program_result& result);

// A step of the what-if sweep as the terminal and the Markdown show it: its measured
// speed-up and interval (the speed-up alone from too few repetitions), or why there
// is none ("got N threads", "(model alone)"); the model's error, or "–".
std::string swept_speedup_text(const analysis::what_if_cell& cell, bool judged);
std::string swept_error_text(const analysis::what_if_cell& cell);

// With --against and this build's probe read, the line naming this build before its
// "why"; empty otherwise.
std::string dir_why_heading(const analysis::comparison& done);

// With --against and the other build's probe read, that build's "why" from its own
// probe, and its "what if" when `show_what_if`, under a line naming it; empty
// otherwise.
std::string against_why_report(const analysis::comparison& done, bool show_what_if);

}  // namespace tally::report
