// The page reads without its charts: every figure a chart draws is in a table too,
// for a reader without gnuplot and for a screen reader. Outside text passes the
// display rule first, as on the terminal, and is then escaped; a chart is gnuplot's
// SVG, whose ids are its own and would clash with the next chart's, so each is
// renamed under its chart's id.
#include "report/html_export.hpp"

#include <algorithm>
#include <set>

#include "analysis/baseline_change.hpp"
#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"
#include "analysis/step_losses.hpp"
#include "inputs/machine_state.hpp"
#include "report/cost_text.hpp"
#include "report/report.hpp"
#include "report/report_parts.hpp"
#include "report/svg_drawing.hpp"
#include "report/verdict_text.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"
#include "text/step_text.hpp"

namespace tally::report {
namespace {

// Longest outside text kept, in bytes: a path's or a CPU model's, not a file's.
constexpr std::size_t longest_text = 400;

// Outside text as the page shows it: by the display rule, then escaped.
std::string shown(std::string_view text) {
  // The cut to `longest_text` comes before the escaping, so it cannot split a character reference
  // in two; the escaped result may therefore be longer than 400 bytes.
  return markup_escaped(text::displayed(text, longest_text));
}

// `text` with no minus on a figure that is all zeros: a loss or a change that rounds
// to none is 0.000, never -0.000.
std::string without_signed_zeros(std::string text) {
  // The size is read again on each turn because a removal below shortens the text.
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A '-' counts as a sign only before a digit and at the start of the text or after a space,
    // '[' or '('. The hyphen in "4-7" or the exponent in "1e-05" follows another character and is
    // left alone.
    const bool signed_figure =
        text[at] == '-' && at + 1 < text.size() && text[at + 1] >= '0' &&
        text[at + 1] <= '9' &&
        (at == 0 || text[at - 1] == ' ' || text[at - 1] == '[' || text[at - 1] == '(');
    if (!signed_figure) {
      continue;
    }
    // `end` becomes the position just past the figure's digits and points, so that a unit such as
    // '%' has no part in the test for zero.
    std::size_t end = at + 1;
    while (end < text.size() &&
           ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) {
      ++end;
    }
    // In "-0.00%" the figure ends at 5 and the first character that is neither '0' nor '.' is the
    // '%' at 5, so the minus goes. In "-0.05" the '5' at 4 comes before the end at 5, so it stays.
    // When nothing but zeros and points is left in the text the search gives npos, which is larger
    // than `end`, and the minus goes too.
    if (text.find_first_not_of("0.", at + 1) >= end) {
      // The figure's first digit moves to `at`, and the loop then steps past it; a digit cannot be
      // a sign, so nothing is missed.
      text.erase(at, 1);
    }
  }
  return text;
}

// The page's figures, as text::formatted() makes them but for a zero's minus.
std::string figures(const char* format, auto... values) {
  // With "%+.1f" a change of -0.04 is first formatted as "-0.0" and leaves here as "0.0". Numbers
  // are what this is given; names and other outside text go through `shown`, which does not touch
  // a minus.
  return without_signed_zeros(text::formatted(format, values...));
}

// This and the two header helpers below put `html` in as it is, so the caller must have escaped
// any outside text in it.
std::string cell(const std::string& html) { return "<td>" + html + "</td>"; }
std::string header_cell(const std::string& html) {
  return "<th scope=\"col\">" + html + "</th>";
}
// The row scope lets a screen reader name the row with each of its cells, and `page_style` aligns
// such cells to the left by the same attribute.
std::string row_header(const std::string& html) {
  return "<th scope=\"row\">" + html + "</th>";
}

// A table with its caption, header row and rows, each row's cells already made.
std::string table(const std::string& id, const std::string& caption,
                  const std::vector<std::string>& headers,
                  const std::vector<std::string>& rows) {
  // The id, caption, headers and rows all go in unescaped. A row is its cells run together without
  // the row's own tags, and nothing here compares their number with the headers': a caller that
  // leaves a figure out must still add a cell for it, or the later figures move under the wrong
  // headers.
  std::string html =
      "<table id=\"" + id + "\">\n<caption>" + caption + "</caption>\n<thead><tr>";
  for (const std::string& header : headers) {
    html += header_cell(header);
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const std::string& row : rows) {
    html += "<tr>" + row + "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// Both ends take the same format, so they show the same number of decimals: 1.2 and 1.5 with
// "%.2f" give "[1.20, 1.50]".
std::string interval_text(const statistics::interval& range, const char* format) {
  return "[" + figures(format, range.low) + ", " + figures(format, range.high) + "]";
}

// Whether `name` can be an id or its prefix: letters, digits, '-' and '_'.
bool plain_id(std::string_view name) {
  // The test for empty is needed because all_of is true of an empty range. The ranges are spelled
  // out so that the answer does not depend on the locale, as isalnum's would.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

// The drawing as the page holds it, under `prefix`, with what a screen reader reads
// of it; empty, with `failure` said, when it may not be held.
std::string embedded_svg(std::string_view drawn, const std::string& prefix,
                         std::string& failure) {
  // `failure` is written only on a refusal and otherwise keeps what the caller put there. The
  // insertion at offset 4 further down relies on the drawing beginning with the four characters
  // that open an svg element, so that the attributes land right after its name. The label it adds
  // must be the caption id that `figure` writes: the prefix and "-caption".
  page_drawing drawing = page_drawing_of(drawn, prefix);
  if (!drawing.refusal.empty()) {
    failure = "the drawing was left out: " + drawing.refusal;
    return "";
  }
  // The drawing scales to the page's width, keeping its shape; a screen reader reads
  // the figure's caption.
  drawing.svg.insert(4, " role=\"img\" aria-labelledby=\"" + prefix + "-caption\"");
  return drawing.svg;
}

// The chart whose id is `id`, in a figure with its title and how to read it; where it
// was not drawn, a line saying where it would be and why it is not. Empty when
// `charts` has no chart of that id.
std::string figure(std::span<const charts::page_chart> charts, const std::string& id) {
  // The first chart with the id is taken, should there be two.
  const auto found =
      std::find_if(charts.begin(), charts.end(),
                   [&](const charts::page_chart& chart) { return chart.id == id; });
  // The id goes into attributes unescaped, so one that is not plain is treated as if the chart
  // were absent: no figure and no line about it.
  if (found == charts.end() || !plain_id(found->id)) {
    return "";
  }
  // One prefix serves the figure's id, the caption's id and the ids inside the drawing, which ties
  // the drawing to its caption and keeps two charts on a page apart.
  const std::string prefix = "chart-" + found->id;
  // This starts as the reason the chart was not drawn, if there is one, and `embedded_svg` may
  // fill it with a refusal.
  std::string failure = found->not_drawn;
  // With a reason already known the drawing is not looked at, so the reason the reader gets is the
  // first one.
  const std::string svg =
      failure.empty() ? embedded_svg(found->svg, prefix, failure) : std::string();
  std::string html = "<figure class=\"chart\" id=\"" + prefix + "\">\n";
  // An empty drawing means one of three things: the chart was not drawn, it was refused, or it
  // came back empty with no reason given, which is put down to gnuplot drawing nothing.
  if (svg.empty()) {
    html += "<p class=\"missing\">The chart of " + shown(found->title) +
            " would be here; it was not drawn: " +
            shown(failure.empty() ? "gnuplot drew nothing" : failure) + ".</p>\n";
  } else {
    // The drawing is markup and goes in unescaped; it has come through `embedded_svg`, so one that
    // `page_drawing_of` refuses does not get this far.
    html += svg + "\n";
  }
  // The caption is written for a missing chart too, so the reader still learns what it would have
  // shown and how to read it.
  html += "<figcaption id=\"" + prefix + "-caption\"><strong>" + shown(found->title) +
          ".</strong> " + shown(found->reading) + "</figcaption>\n</figure>\n";
  return html;
}

// The header: what ran where, and when.
std::string header(const analysis::comparison& done) {
  const analysis::settings& used = done.used;
  std::string html = "<header>\n<h1>tally_compare";
  if (!used.name.empty()) {
    html += ": " + shown(used.name);
  }
  html += "</h1>\n<dl>\n";
  // Neither part is escaped here, since descriptions carry markup of their own; outside text must
  // be passed through `shown` by the caller.
  const auto item = [&html](const std::string& term, const std::string& description) {
    html += "<dt>" + term + "</dt><dd>" + description + "</dd>\n";
  };
  const std::size_t rounds = rounds_of(done);
  item("runs", figures("%zu recorded %s of each program after %d warm-up, "
                       "interleaved round by round",
                       rounds, rounds == 1 ? "run" : "runs", used.warmup_runs));
  // Each build's own teams, as its programs' files and runs say them.
  const auto build_term = [&done](const char* what, bool other) {
    // Without an --against build the term stands alone; with one, the same item appears twice,
    // ending in ", --dir" and ", --against".
    return std::string(what) + (!done.against ? "" : other ? ", --against" : ", --dir");
  };
  // The second pointer is null when there is no --against build, and the loop then passes over it.
  for (const analysis::comparison* build : {&done, done.against.get()}) {
    if (build == nullptr) {
      continue;
    }
    // Serial programs are left out, as they have no team to describe; a build with nothing else
    // gets no item at all.
    std::string teams;
    for (const analysis::program_result& result : build->results) {
      if (is_serial(result)) {
        continue;
      }
      // The team's size and the number of threads seen at work are given side by side because they
      // may differ. The CPUs are added only when some were seen, with "CPU" or "CPUs" to suit
      // their count.
      teams += (teams.empty() ? "" : "; ") + shown(result.name) +
               figures(": a team of %d, %d seen at work", result.threads,
                       result.threads_seen) +
               (result.cpus_seen.empty()
                    ? ""
                    : (result.cpus_seen.size() == 1 ? " on CPU " : " on CPUs ") +
                          inputs::cpu_list(result.cpus_seen));
    }
    if (!teams.empty()) {
      item(build_term("teams and CPUs seen", build != &done),
           teams + " (threads placed " + markup_escaped(binding_name(used.placement)) +
               ")");
    }
  }
  // The machine is described once, from `done`, as both builds ran on it in the same rounds.
  std::string machine =
      done.host.cpu.empty() ? "CPU model not shown" : shown(done.host.cpu);
  machine += "; " + usable_phrase(done.host, false);
  if (!done.host.start.kernel.empty()) {
    machine += "; " + shown(done.host.start.kernel);
  }
  // The load is told as a span over the run, so it is left out unless it was read both at the
  // start and at the end.
  if (done.host.start.load_average && done.host.end.load_average) {
    machine += "; load " + load_span(done.host);
  }
  item("machine", machine);
  for (const analysis::comparison* build : {&done, done.against.get()}) {
    if (build == nullptr) {
      continue;
    }
    // One line for each compiler and run-time, with the programs built by it.
    std::vector<const analysis::program_result*> results;
    // The groups hold pointers into `build->results`, which is not changed while they are in use.
    for (const analysis::program_result& result : build->results) {
      results.push_back(&result);
    }
    // The grouping key is the text the page shows, already escaped. Programs whose compiler and
    // run-time read alike share a line, and the key can be printed below as it stands.
    const auto built = [](const analysis::program_result* result) {
      return shown(result->build.compiler.empty() ? std::string("compiler not shown")
                                                  : result->build.compiler) +
             ", " + shown(runtime_named(*result));
    };
    std::string compilers;
    for (const auto& [with, programs] : grouped_by(results, built)) {
      std::string names;
      for (const analysis::program_result* result : programs) {
        names +=
            (names.empty() ? "<code>" : ", <code>") + shown(result->name) + "</code>";
      }
      compilers += (compilers.empty() ? "" : "; ") + names + ": " + with;
    }
    // Unlike the teams, this is written for each build without a test, since serial programs have
    // a compiler too.
    item(build_term("compilers and run-times", build != &done), compilers);
  }
  item("directory", "<code>" + shown(used.directory) + "</code>");
  if (done.against) {
    item("--against",
         "<code>" + shown(used.against_directory) + "</code>" +
             (used.against_name.empty() ? "" : " (" + shown(used.against_name) + ")") +
             ", run in the same rounds");
  }
  if (!done.openmp_environment.empty()) {
    std::string settings;
    for (const std::string& setting : done.openmp_environment) {
      // The inner parentheses are needed: they make a std::string first, where a separator and a
      // tag joined directly would be two character pointers, which cannot be added.
      settings += (settings.empty() ? "" : " ") + ("<code>" + shown(setting) + "</code>");
    }
    item("OpenMP settings", settings);
  }
  item("date", shown(done.record.date.empty() ? "not known" : done.record.date));
  item("version",
       shown(done.record.version) +
           (done.record.commit.empty() ? "" : " (" + shown(done.record.commit) + ")"));
  // This closes the list that `item` has been filling, so no item can be added after it.
  return html + "</dl>\n<p class=\"count\">" + count_agreed(done, false) +
         "</p>\n</header>\n";
}

// One row of nine cells for each program, the serial one included. A figure that cannot be given
// becomes a dash, so the columns stay in line.
std::string summary(const analysis::comparison& done) {
  const bool decided = done.rounds.enough;
  std::vector<std::string> rows;
  for (const analysis::program_result& result : done.results) {
    std::string row = row_header("<code>" + shown(result.name) + "</code>");
    row += "<td class=\"median\">" + figures("%.3f", result.median) + "</td>";
    // The median is shown whatever the number of rounds, but its interval needs enough of them.
    row += cell(decided ? interval_text(result.median_ci, "%.3f") : "–");
    row += cell(figures("%.3f", result.min)) + cell(figures("%.3f", result.max));
    row += cell(figures("%.2f", result.speedup));
    // A serial program has no interval here even with enough rounds, as speed-ups are themselves
    // taken over tally_serial.
    row += cell(decided && !is_serial(result) ? interval_text(result.speedup_ci, "%.2f")
                                              : "–");
    // A bound of zero or less means there is none to show. Efficiency goes with it, so both cells
    // become dashes together. Efficiency is kept as a fraction: 0.85 is shown as "85%".
    row += is_serial(result) || result.bound <= 0.0
               ? cell("–") + cell("–")
               : cell(figures("%.2f", result.bound)) +
                     cell(figures("%.0f%%", result.efficiency * 100.0));
    rows.push_back(row);
  }
  std::string html =
      "<section id=\"summary\">\n<h2>Summary</h2>\n" +
      table(
          "summary-table",
          "Each program's own reported seconds over the recorded runs, and its speed-up "
          "over tally_serial taken within each round",
          {"program", "median [s]", "median's 95% interval [s]", "min [s]", "max [s]",
           "speed-up", "speed-up's 95% interval", "bound", "efficiency"},
          rows);
  // The reason the intervals are dashes is given under the table they are missing from.
  if (!decided) {
    html += "<p>" + markup_escaped(done.rounds.lacking + done.rounds.more) + "</p>\n";
  }
  return html + "</section>\n";
}

// Tells which programs were found faster than which, after the noise floor those differences are
// to be read against. Each way out closes the section itself, so the page stays well formed
// whichever is taken.
std::string verdicts(const analysis::comparison& done) {
  std::string html = "<section id=\"verdicts\">\n<h2>Verdicts</h2>\n";
  // With too few rounds neither the noise floor nor a table is written, only this sentence.
  if (!done.rounds.enough) {
    return html +
           "<p>Too few rounds to decide between any two programs.</p>\n</section>\n";
  }
  // The floor's difference and interval are already in percent and are not scaled here.
  // `floor_pair` is handed a function that marks up each name, so the wording stays in one place.
  // Where there is no floor, the reason is given instead.
  if (done.floor.exists) {
    html += "<p>Noise floor: " + floor_pair([](const char* name) {
              return "<code>" + std::string(name) + "</code>";
            }) +
            ": " +
            figures("%+.2f%% [%+.2f%%, %+.2f%%]", done.floor.difference,
                    done.floor.ci.low, done.floor.ci.high) +
            ". A difference within it is the machine's.</p>\n";
  } else {
    html += "<p>No noise floor: " + markup_escaped(done.floor.absence) + ".</p>\n";
  }
  std::vector<std::string> rows;
  for (const analysis::verdict& judged : done.verdicts) {
    // Undecided pairs are passed over without a row; the sentence below the loop covers the case
    // where that leaves none.
    if (!judged.decided) {
      continue;
    }
    // The faster program is named first, and the verdict is the row's header, so a row read aloud
    // begins with it.
    rows.push_back(
        row_header("<code>" + shown(judged.faster) + "</code> faster than <code>" +
                   shown(judged.slower) + "</code>") +
        cell(figures("%.3f", judged.ratio)) + cell(interval_text(judged.ci, "%.3f")));
  }
  if (rows.empty()) {
    return html + "<p>No two parallel programs could be told apart.</p>\n</section>\n";
  }
  return html +
         table("verdicts-table",
               std::string("The verdicts that decided: ") + verdict_ratio,
               {"verdict", "ratio", "95% interval"}, rows) +
         "</section>\n";
}

// Compares the two builds program by program, with the chart of their ratios under the table.
// Without an --against build it is empty, which `html_export` can append with no effect.
std::string against(const analysis::comparison& done,
                    std::span<const charts::page_chart> charts) {
  if (!done.against) {
    return "";
  }
  std::vector<std::string> rows;
  for (const analysis::build_pair& pair : done.pairs) {
    // The two builds are matched by program name, and a pair with a result missing on either side
    // is dropped, as half of its cells could not be filled.
    const analysis::program_result* mine = result_named(done, pair.name);
    const analysis::program_result* theirs = result_named(*done.against, pair.name);
    if (mine == nullptr || theirs == nullptr) {
      continue;
    }
    // Each pair says for itself whether it had enough rounds, so one row may have an interval
    // while another has a dash.
    const bool decided = pair.enough_rounds;
    // The ratio is the --against build's seconds over --dir's, so 1.034 means that the --against
    // build took 3.4% longer. It is shown even where the interval is not.
    rows.push_back(
        row_header("<code>" + shown(pair.name) + "</code>") +
        cell(figures("%.3f", mine->median)) + cell(figures("%.3f", theirs->median)) +
        cell(figures("%.3f", pair.ratio)) +
        cell(decided ? interval_text(pair.ci, "%.3f") : "–") +
        cell(markup_escaped(verdict_text(pair_verdict(pair)))) +
        cell(figures("%.2f", mine->speedup)) + cell(figures("%.2f", theirs->speedup)));
  }
  return "<section id=\"against\">\n<h2>Against <code>" +
         shown(done.used.against_directory) + "</code></h2>\n" +
         table("against-table",
               std::string("Each program against its counterpart in the --against build, "
                           "run in the same rounds: the ratio is ") +
                   pair_ratio + "; the verdict is the --against build's",
               {"program", "--dir [s]", "--against [s]", "ratio by round", "95% interval",
                "verdict", "speed-up --dir", "speed-up --against"},
               rows) +
         figure(charts, "ratios") + "</section>\n";
}

// The comparison with an earlier saved run. Both `html_export` and `saved_runs_html` use it, so it
// must rely on nothing but `done.baseline`.
std::string baseline(const analysis::comparison& done) {
  if (!done.baseline) {
    return "";
  }
  std::vector<std::string> rows;
  for (const analysis::baseline_change& change : done.baseline->changes) {
    // The changes and their intervals are held in percent already, unlike efficiency and balance
    // elsewhere on the page, and must not be multiplied by 100 again.
    std::string row = row_header("<code>" + shown(change.name) + "</code>") +
                      cell(figures("%.3f", change.earlier_median)) +
                      cell(figures("%.3f", change.median)) +
                      cell(figures("%+.1f%%", change.change)) +
                      cell(figures("[%+.1f%%, %+.1f%%]", change.ci.low, change.ci.high)) +
                      cell(markup_escaped(verdict_text(change_verdict(change))));
    // With no runs to compare speed-ups over, four dashes take the place of the four speed-up
    // cells, which keeps the row at ten.
    row += change.speedup_runs == 0
               ? cell("–") + cell("–") + cell("–") + cell("–")
               : cell(figures("%.2f", change.earlier_speedup)) +
                     cell(figures("%.2f", change.speedup)) +
                     cell(figures("%+.1f%% [%+.1f%%, %+.1f%%]", change.speedup_change,
                                  change.speedup_ci.low, change.speedup_ci.high)) +
                     cell(markup_escaped(verdict_text(speedup_verdict(change))));
    rows.push_back(row);
  }
  std::string html =
      "<section id=\"baseline\">\n<h2>Against the earlier run <code>" +
      shown(done.baseline->path) + "</code></h2>\n" +
      table("baseline-table",
            "Each program's change from the earlier run, in percent of its "
            "earlier median, with its 95% interval",
            {"program", "earlier [s]", "now [s]", "change", "95% interval", "verdict",
             "earlier speed-up", "speed-up now", "speed-up's change [95%]", "verdict"},
            rows);
  // What differed between the two runs is listed under the table, since it may bear on how the
  // changes are read; with no differences there is no heading either.
  if (!done.baseline->differences.empty()) {
    html += "<p>Differs from the earlier run:</p>\n<ul>\n";
    for (const std::string& difference : done.baseline->differences) {
      html += "<li>" + shown(difference) + "</li>\n";
    }
    html += "</ul>\n";
  }
  return html + "</section>\n";
}

// Each parallel program's line of why, as the default report says it.
std::string why_in_brief(const analysis::comparison& done) {
  // Without a probe there are two cases: a failure to report, which gets a section of its own, or
  // nothing to say, which gets none.
  if (!done.probe) {
    return done.probe_failure.empty()
               ? ""
               : "<section id=\"why-brief\">\n<h2>Why each speed-up is what it "
                 "is</h2>\n<p>" +
                     shown(done.probe_failure) + "</p>\n</section>\n";
  }
  std::string items;
  for (const analysis::program_result& result : done.results) {
    if (is_serial(result)) {
      continue;
    }
    // The line is split before it is escaped, because escaping could change the name's length and
    // so the place to cut. The space in the test keeps "tally_par_c" from matching a line about
    // "tally_par_c2", and cutting at the name's length leaves that space at the head of the rest.
    const std::string line = why_line_text(done, result);
    // The name as the tables show it, the rest as said.
    items += line.starts_with(result.name + " ")
                 ? "<li><code>" + shown(result.name) + "</code>" +
                       shown(line.substr(result.name.size())) + "</li>\n"
                 : "<li>" + shown(line) + "</li>\n";
  }
  return "<section id=\"why-brief\">\n<h2>Why each speed-up is what it is</h2>\n<p>Each "
         "parallel program's speed-up against the limit its schedule allows, and its "
         "largest losses against an even share of the work, in seconds of its step, "
         "from tally_probe.</p>\n<ul>\n" +
         items + "</ul>\n</section>\n";
}

// A chart that could not be drawn still yields a figure with its reason, so the section disappears
// only when neither chart is in `charts`.
std::string charts_section(std::span<const charts::page_chart> charts) {
  // This local name hides the function `figures` until the end of the function.
  const std::string figures = figure(charts, "rounds") + figure(charts, "speedups");
  return figures.empty()
             ? ""
             : "<section id=\"charts\">\n<h2>Charts</h2>\n" + figures + "</section>\n";
}

// The full account behind `why_in_brief`: predictions, threads, the constructs' costs and the
// rounds, in that order. One pass over the results fills the first two tables; the last two need
// costs timed after the rounds.
std::string why_detail(const analysis::comparison& done,
                       std::span<const charts::page_chart> charts) {
  // Nothing is said here of a failed probe, as `why_in_brief` and `notes` report it.
  if (!done.probe) {
    return "";
  }
  std::vector<std::string> predicted_rows;
  std::vector<std::string> thread_rows;
  const bool by_rounds = !done.round_costs.empty();
  for (const analysis::program_result& result : done.results) {
    // A result without an explanation, such as one the probe did not cover, gets no row in either
    // table.
    if (!result.why) {
      continue;
    }
    const analysis::explanation& why = *result.why;
    // This has to come before the next line, whose local `shown` hides the function of that name
    // for the rest of the loop's body. The same header cell opens this program's row in the first
    // table and its threads' rows in the second.
    const std::string name = row_header("<code>" + shown(result.name) + "</code>");
    const analysis::shown_prediction shown = prediction_shown(why);
    const analysis::prediction& model = why.predicted;
    // Whether the measured speed-up lies within the predicted interval has three answers: a dash
    // when it was not judged, otherwise yes or no. The test for a value must come before the value
    // is read.
    predicted_rows.push_back(
        name + cell(figures("%.2f", result.speedup)) +
        cell(figures("%.2f", shown.speedup)) +
        cell(shown.range ? interval_text(*shown.range, "%.2f") : "–") +
        cell(!shown.holds_measured   ? "–"
             : *shown.holds_measured ? "yes"
                                     : "no") +
        cell(figures("%.0f%%", why.time_balance * 100.0)) +
        cell(figures("%.3f", model.uneven_seconds)) +
        cell(figures("%.3f", model.handout_seconds)) +
        cell(figures("%.3f", model.raise_seconds)) +
        cell(figures("%.3f", model.team_start_seconds)));
    // `why.step` is an index into the probe's steps and is used as it is, so an explanation must
    // go with the probe held in the same `done`.
    const std::vector<views::thread_view>& threads =
        done.probe->steps[why.step].view.threads;
    for (std::size_t thread = 0; thread < threads.size(); ++thread) {
      const views::thread_view& part = threads[thread];
      // Units are changed to those in the headers: work of 250000000 becomes 250.0 millions, and
      // 0.0123 idle seconds become 12.3 ms. A thread's number is its place in the list, from 0. A
      // thread for which `thread_rate` gives nothing has a dash.
      thread_rows.push_back(name + cell(figures("%zu", thread)) +
                            cell(figures("%.1f", static_cast<double>(part.work) / 1e6)) +
                            cell(text::digits_grouped(part.handouts)) +
                            cell(figures("%.1f", part.idle_seconds * 1e3)) +
                            cell(analysis::thread_rate(part)
                                     ? figures("%.0f", *analysis::thread_rate(part) / 1e6)
                                     : "–"));
    }
  }
  std::string html = "<section id=\"why\">\n<h2>Why, in detail</h2>\n";
  // Leaving here also skips the tables of costs and rounds, even when costs were timed.
  if (predicted_rows.empty()) {
    return html + "<p>No parallel program was explained.</p>\n</section>\n";
  }
  html += table("predicted-table",
                "Each speed-up beside tally_probe's prediction, and the losses of the "
                "slowest thread against an even share, in seconds",
                {"program", "speed-up", "predicted", "predicted's 95% interval",
                 "measured within it", "balance", "uneven [s]", "hand-outs [s]",
                 "raises [s]", "team start [s]"},
                predicted_rows);
  html += table("threads-table", "Each thread of each step, as tally_probe saw it",
                {"program", "thread", "work [M]", "hand-outs", "idle [ms]", "rate [M/s]"},
                thread_rows);
  html += figure(charts, "threads");
  if (by_rounds) {
    // This changes only the header of the cost table's second column; whether a given cost has an
    // interval is settled in `cost_text`.
    const bool judged = done.round_costs_judged;
    std::vector<std::string> cost_rows;
    // A cost is as the terminal says it: what cannot be told from none says so.
    const auto cost_row = [&](const std::string& what,
                              const analysis::cost_over_rounds& cost) {
      // `cost_text` does its own formatting and so does not pass through `figures`; the zeros'
      // minus is taken off here instead.
      cost_rows.push_back(row_header(markup_escaped(what)) +
                          cell(markup_escaped(without_signed_zeros(cost_text(cost)))));
    };
    // The team is part of a cost's name, so that the same construct timed with two team sizes
    // gives two rows that can be told apart.
    for (const analysis::raise_over_rounds& over : done.raise_costs) {
      cost_row(
          std::string(text::raise_text(over.raise)) + team_of_cost(done, over.threads),
          over.cost);
    }
    for (const analysis::handout_over_rounds& over : done.handout_costs) {
      cost_row(figures("hand-out of dynamic,%d", over.chunk) +
                   team_of_cost(done, over.threads),
               over.cost);
    }
    // The CPUs it was timed between, as the terminal's report names them; no rounds,
    // no transfer timed.
    if (done.transfer.seconds.value > 0.0 && !done.round_costs.empty() &&
        done.round_costs.front().cpus.size() >= 2) {
      // The condition above has made sure of a first round and of two CPUs in it, which these
      // reads need. That round's CPUs name the transfer for the whole table.
      const std::vector<std::int32_t>& cpus = done.round_costs.front().cpus;
      cost_row(figures("cache line's transfer between CPUs %d and %d", cpus[0], cpus[1]),
               done.transfer);
    }
    html += table("costs-table",
                  figures("The constructs' costs, timed after each of the %zu rounds in "
                          "the programs' own loops",
                          done.round_costs.size()),
                  {"cost", judged ? "median [95% interval]"
                                  : "median, too few rounds for an interval"},
                  cost_rows);
    std::vector<std::string> round_rows;
    // Three fixed columns come first, then two for each program that has predictions by round, so
    // the table's width depends on the results.
    std::vector<std::string> headers = {"round", "cache-line transfer", "group"};
    for (const analysis::program_result& result : done.results) {
      // The loop that fills the rows skips programs by this same condition. The two must change
      // together, or figures would stand under another program's name.
      if (result.why && !result.why->round_speedups.empty()) {
        headers.push_back(shown(result.name) + " measured");
        headers.push_back(shown(result.name) + " predicted");
      }
    }
    for (std::size_t round = 0; round < done.round_costs.size(); ++round) {
      // `far` holds rounds counted from 0, as `round` is; 1 is added only for display. Where no
      // groups were seen this is false, and the row below shows a dash rather than "near".
      const bool far = done.transfer_groups_seen &&
                       std::find(done.transfer_groups_seen->far.begin(),
                                 done.transfer_groups_seen->far.end(),
                                 round) != done.transfer_groups_seen->far.end();
      // The order of the tests matters: a disturbed round is called that whichever group its
      // transfer fell in, and "near" is what is left once groups were seen and this round is not
      // among the far ones.
      std::string row = row_header(figures("%zu", round + 1)) +
                        cell(without_signed_zeros(
                            text::short_time(done.round_costs[round].transfer_seconds))) +
                        cell(round_disturbed(done.states, round) ? "disturbed"
                             : !done.transfer_groups_seen        ? "–"
                             : far                               ? "far"
                                                                 : "near");
      for (const analysis::program_result& result : done.results) {
        if (!result.why || result.why->round_speedups.empty()) {
          continue;
        }
        // A round may have no measured speed-up for this program, and then shows a dash beside its
        // prediction.
        const std::optional<double> measured = round_speedup(done, result, round);
        row += cell(measured ? figures("%.2f", *measured) : "–");
        // The predictions may be fewer than the rounds, so the index is checked and the rounds
        // past the end get a dash.
        row += cell(round < result.why->round_speedups.size()
                        ? figures("%.2f", result.why->round_speedups[round])
                        : "–");
      }
      round_rows.push_back(row);
    }
    html += table("rounds-table",
                  "Round by round: the cache line's transfer, and each explained "
                  "program's speed-up, measured and predicted from that round's costs",
                  headers, round_rows);
  } else if (!done.round_costs_failure.empty()) {
    html += "<p>Predicted from the full probe's costs alone: " +
            shown(done.round_costs_failure) + "</p>\n";
  }
  return html + "</section>\n";
}

// The sweep over other schedules and teams: a chart and a table of every step, then a sentence on
// the best step for each team. As with the probe, a sweep that failed gives its reason and one
// with nothing to report gives no section.
std::string what_if(const analysis::comparison& done,
                    std::span<const charts::page_chart> charts) {
  if (!done.what_if_measured) {
    return done.what_if_failure.empty()
               ? ""
               : "<section id=\"what-if\">\n<h2>What if</h2>\n<p>" +
                     shown(done.what_if_failure) + "</p>\n</section>\n";
  }
  const analysis::what_if_measurement& swept = *done.what_if_measured;
  std::vector<std::string> rows;
  for (const analysis::what_if_cell& entry : swept.cells) {
    // A step that was not measured still has its prediction; its speed-up and interval are dashes
    // and its error reads "model only". The interval also needs a sweep with enough repetitions to
    // judge by.
    rows.push_back(
        row_header(markup_escaped(text::step_text(entry.step))) +
        cell(figures("%d", entry.step.threads)) +
        cell(entry.measured ? figures("%.2f", entry.speedup.value) : "–") +
        cell(entry.measured && swept.judged ? interval_text(entry.speedup.range, "%.2f")
                                            : "–") +
        cell(figures("%.2f", entry.predicted.speedup)) +
        cell(entry.measured ? figures("%+.1f%%", entry.error_percent) : "model only"));
  }
  // Each team's best exactly as the model has it: none where the model alone cannot
  // rank its two, which are then named.
  std::string best;
  // The index is not checked here, so callers must first know that it is below the number of
  // cells.
  const auto step_of = [&swept](std::size_t cell) {
    return "<code>" + markup_escaped(text::step_text(swept.cells[cell].step)) + "</code>";
  };
  for (const analysis::what_if_best& team : swept.best) {
    // Both indices are checked before any use, and a team with either out of range gets no line.
    if (team.best >= swept.cells.size() || team.runner_up >= swept.cells.size()) {
      continue;
    }
    const analysis::what_if_cell& first = swept.cells[team.best];
    const analysis::what_if_cell& second = swept.cells[team.runner_up];
    std::string line = "<li>On " + text::threads_counted(team.threads);
    // A team that was not measured is ranked by predictions, and the line says why: it has more
    // threads than there are usable CPUs.
    if (!team.measured) {
      line += ", by the model alone (more threads than the " +
              text::counted(swept.usable_cpus, "usable CPU", "usable CPUs") + "): ";
      // When the model can tell, its best is named with its prediction. When it cannot, both
      // candidates are named, each with its prediction and, in brackets, the prediction with the
      // untold costs at their most, so the reader sees how close they are.
      line += team.told ? step_of(team.best) + figures(", %.2f", first.predicted.speedup)
                        : "no best: the model cannot tell " + step_of(team.best) +
                              figures(
                                  ", %.2f (%.2f with the costs it cannot tell at their "
                                  "most), from ",
                                  first.predicted.speedup, first.predicted_at_most) +
                              step_of(team.runner_up) +
                              figures(", %.2f (%.2f)", second.predicted.speedup,
                                      second.predicted_at_most);
    } else {
      line += ": " + step_of(team.best) + figures(", %.2f measured", first.speedup.value);
      // A runner-up equal to the best means that there is no other step to compare with, so the
      // line ends at the measured speed-up.
      if (team.runner_up != team.best) {
        // "Its" is the runner-up: 0.950 says that the best took 95% of the runner-up's seconds.
        // The interval is added only when there were enough repetitions.
        const std::string ratio =
            swept.judged
                ? figures(" (%.3f [%.3f, %.3f] of its seconds)", team.verdict.ratio,
                          team.verdict.ci.low, team.verdict.ci.high)
                : figures(" (%.3f of its seconds)", team.verdict.ratio);
        // The three endings are too few repetitions to judge, judged and faster, and judged but
        // not told apart. Whether the sweep was judged is asked first, as the verdict means
        // nothing without it. The runner-up and the ratio are given in all three.
        line += !swept.judged ? "; too few repetitions to tell it from " +
                                    step_of(team.runner_up) + ratio
                : team.verdict.decided
                    ? ", faster than " + step_of(team.runner_up) + ratio
                    : "; cannot tell it from " + step_of(team.runner_up) + ratio;
      }
    }
    best += line + "</li>\n";
  }
  std::string html =
      "<section id=\"what-if\">\n<h2>What if</h2>\n" + figure(charts, "what-if") +
      table("what-if-table",
            figures("Every step of the sweep, measured in one process over "
                    "%d repetitions, beside the model's prediction",
                    swept.repetitions),
            {"step", "team", "speed-up", "95% interval", "predicted", "model's error"},
            rows);
  if (!best.empty()) {
    html += "<p>The best on each team:</p>\n<ul>\n" + best + "</ul>\n";
  }
  // Pointers let the loop read the three lines in place without copying them; an empty one leaves
  // no paragraph behind.
  for (const std::string* line :
       {&swept.model_line, &swept.beyond_team_line, &swept.predicted_beyond_team_line}) {
    if (!line->empty()) {
      html += "<p>" + shown(*line) + "</p>\n";
    }
  }
  return html + "</section>\n";
}

// Gathers the remarks in one list: this build's notes, then the --against build's, each marked
// with its directory so that the two cannot be confused, then whatever failed.
std::string notes(const analysis::comparison& done) {
  std::string items;
  for (const analysis::note& said : done.notes) {
    items += "<li>" + shown(said.text) + "</li>\n";
  }
  if (done.against) {
    for (const analysis::note& said : done.against->notes) {
      items += "<li><code>" + shown(done.used.against_directory) +
               "</code>: " + shown(said.text) + "</li>\n";
    }
  }
  // These failures may also be told in their own sections, but not in every case: one about the
  // round costs has no place in `why_detail` when there is no probe. Listing them here means that
  // none is lost.
  for (const std::string* failure :
       {&done.probe_failure, &done.round_costs_failure, &done.what_if_failure}) {
    if (!failure->empty()) {
      items += "<li>" + shown(*failure) + "</li>\n";
    }
  }
  return items.empty() ? ""
                       : "<section id=\"notes\">\n<h2>Notes</h2>\n<ul>\n" + items +
                             "</ul>\n</section>\n";
}

// Readable on a laptop's screen and on paper: one column, tables that scroll rather
// than squeeze, charts as wide as the page allows.
constexpr const char* page_style = R"(
body { font: 15px/1.45 system-ui, sans-serif; color: #1a1a1a; background: #fff;
       max-width: 72rem; margin: 0 auto; padding: 1rem 1.5rem; }
h1 { font-size: 1.6rem; margin: 0.2rem 0 0.6rem; }
h2 { font-size: 1.2rem; margin: 1.6rem 0 0.5rem; border-bottom: 1px solid #ccc; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: 0.15rem 1rem; margin: 0; }
dt { font-weight: 600; }
dd { margin: 0; overflow-wrap: anywhere; }
table { border-collapse: collapse; margin: 0.6rem 0; display: block; overflow-x: auto; }
caption { text-align: left; font-size: 0.9rem; color: #444; padding-bottom: 0.3rem; }
th, td { padding: 0.2rem 0.5rem; border-bottom: 1px solid #e4e4e4; text-align: right;
         font-variant-numeric: tabular-nums; white-space: nowrap; }
th[scope=row], thead th { text-align: left; }
thead th { border-bottom: 2px solid #999; white-space: normal; vertical-align: bottom; }
code { font: 0.92em ui-monospace, monospace; overflow-wrap: anywhere; }
figure.chart { margin: 1rem 0; }
figure.chart svg { display: block; max-width: 100%; height: auto; }
figcaption { font-size: 0.9rem; color: #333; max-width: 60rem; }
.missing { background: #fff4e0; border-left: 4px solid #e0a030; padding: 0.4rem 0.8rem; }
footer { margin-top: 2rem; font-size: 0.85rem; color: #555; overflow-wrap: anywhere; }
@media print {
  body { max-width: none; font-size: 11pt; }
  section, figure.chart, table { break-inside: avoid; }
  table { display: table; }
}
)";

// The page around `body`: its head, its policy and style, and the footer that says
// what wrote it.
std::string whole_page(const analysis::comparison& done, const std::string& body) {
  // Each argument is quoted by itself before they are joined, so one with a space in it still
  // reads as one argument. Escaping waits until the whole command is written in the footer, so it
  // is done once.
  std::string command;
  for (const std::string& argument : done.record.command_line) {
    command += command.empty() ? "" : " ";
    command += text::quoted(argument, 200);
  }
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing outside the file: no request, no script, whatever the page holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; img-src data:\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>tally_compare";
  // Name and date are each optional, giving for instance "tally_compare: name, date" or the bare
  // program name.
  if (!done.used.name.empty()) {
    page += ": " + shown(done.used.name);
  }
  if (!done.record.date.empty()) {
    page += ", " + shown(done.record.date);
  }
  page += "</title>\n<style>";
  // The style goes in as it stands and inline, which is why the policy above must allow inline
  // styles; without that the browser would ignore it.
  page += page_style;
  page += "</style>\n</head>\n<body>\n";
  // The body is not escaped here, as it is markup by now; the sections have dealt with the outside
  // text in it.
  page += body;
  page += "<footer>Written by tally_compare ";
  page += shown(done.record.version);
  if (!command.empty()) {
    page += ": <code>" + markup_escaped(command) + "</code>";
  }
  page += "</footer>\n</body>\n</html>\n";
  return page;
}

}  // namespace

std::string html_export(const analysis::comparison& done,
                        std::span<const charts::page_chart> charts) {
  std::string body = header(done) + "<main>\n";
  // The order of this list is the order on the page. Each section is either empty or complete with
  // its closing tag, so a new one can be put in at any place without upsetting its neighbours.
  // They are all built before the first is appended.
  for (const std::string& section :
       {summary(done), verdicts(done), against(done, charts), baseline(done),
        why_in_brief(done), charts_section(charts), why_detail(done, charts),
        what_if(done, charts), notes(done)}) {
    body += section;
  }
  return whole_page(done, body + "</main>\n");
}

// The page for two saved runs compared with each other: a short header and the table of
// `baseline`, with the same head, style and footer as the full page. Nothing was run for it, so
// there are no charts or sections on rounds.
std::string saved_runs_html(const analysis::comparison& done) {
  std::string body = "<header>\n<h1>tally_compare: two saved runs</h1>\n<dl>\n";
  if (done.baseline) {
    body += "<dt>earlier</dt><dd><code>" + shown(done.baseline->path) + "</code></dd>\n";
  }
  body += "<dt>later</dt><dd><code>" + shown(done.record.saved_path) + "</code></dd>\n";
  body += "<dt>date</dt><dd>" +
          shown(done.record.date.empty() ? "not known" : done.record.date) + "</dd>\n";
  // Without a baseline the main part is empty, but the page is still whole.
  body += "</dl>\n</header>\n<main>\n" + baseline(done) + "</main>\n";
  return whole_page(done, body);
}

// The charts are made for this call and last until `html_export` returns. That is long enough,
// because the page it returns is a string of its own that holds no reference to them.
std::string html_page(const analysis::comparison& done) {
  return html_export(done, charts::page_charts(done));
}

}  // namespace tally::report
