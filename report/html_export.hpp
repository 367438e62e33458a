// The HTML export: one page, complete in itself, of a comparison, its charts and why.
#pragma once

#include <span>
#include <string>

#include "analysis/results.hpp"

namespace tally::compare {

// A chart for the page, drawn before it is written: its place on the page is its id.
struct page_chart {
  // "rounds", "speedups", "ratios", "threads" or "what-if": where the page puts it,
  // and the prefix of every id inside it. A chart of another id is not shown.
  std::string id;
  std::string title;
  std::string reading;    // how to read it, a sentence or two
  std::string svg;        // as gnuplot drew it; empty when it was not drawn
  std::string not_drawn;  // why it was not, in one line; empty when it was
};

// The page: the header (what ran where), the summary table, the noise floor and the
// verdicts that decided something, the --against and baseline tables, each parallel
// program's largest loss in one line, the charts of the rounds, the speed-ups and the
// --against ratios, the why in detail (with the threads chart), the what-if sweep
// (with its chart) and the notes. Each chart of `charts` is held inline, every id in
// it and every reference to one made its own by the chart's id, so that several on
// one page cannot take each other's; one that holds more than page_drawing_of keeps
// of a drawing is left out whole, said as a chart not drawn is, in its place. Every
// outside text (names, paths, the CPU model, compilers, notes) is shown by the display
// rule and then escaped, so that it reads as text. The page uses no script and fetches
// nothing: its policy forbids it.
std::string html_export(const comparison& done, std::span<const page_chart> charts);

// With --compare, `done` as saved_runs_report takes it: the page of the two exports'
// paths and each program of the later against the earlier, without charts.
std::string saved_runs_html(const comparison& done);

}  // namespace tally::compare
