// The HTML export: one page, complete in itself, of a comparison, its charts and why.
#pragma once

#include <span>
#include <string>

#include "analysis/results.hpp"
#include "charts/charts.hpp"

namespace tally::report {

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
std::string html_export(const analysis::comparison& done,
                        std::span<const charts::page_chart> charts);

// The page of `done` with its charts drawn: html_export of page_charts. A chart that
// could not be drawn is said on the page, in its place.
std::string html_page(const analysis::comparison& done);

// With --compare, `done` as saved_runs_report takes it: the page of the two exports'
// paths and each program of the later against the earlier, without charts.
std::string saved_runs_html(const analysis::comparison& done);

}  // namespace tally::report
