// The default report: the answer first. What ran where, the table, the verdicts that
// decided something, one line per parallel program on why its speed-up is what it is,
// and the notes that change most what the figures mean, each said once. Everything
// else is under --why and in the exports; a line at the end says so.
#include <algorithm>
#include <set>

#include "analysis/confidence.hpp"
#include "analysis/step_losses.hpp"
#include "report/report.hpp"
#include "report/report_parts.hpp"
#include "report/state_text.hpp"
#include "report/verdict_text.hpp"
#include "text/columns.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"
#include "text/step_text.hpp"

namespace tally::report {
namespace {

// The notes the default report shows at most, and the lines it takes at most with
// them, alone and beside another build; the rest are counted and left to --why.
constexpr std::size_t notes_shown = 3;
constexpr std::size_t most_lines = 25;
constexpr std::size_t most_lines_beside = 40;

// One row per program; with the machine's states moving a speed-up, a column of each
// program's speed-up in each state. Short of room, that column goes first, then the
// efficiency, which the speed-up and the team tell, then the bound.
std::string results_table(const analysis::comparison& done, std::size_t columns) {
  const bool decided = done.rounds.enough;
  const state_column states = state_cells(done);
  const bool by_state = !states.cells.empty();
  std::vector<text::table_column> header = {
      {"program", "", 0, 2, true, 0},
      {decided ? "median [s] [95%]" : "median [s]", "", 0, 2, false, 0},
      {decided ? "speed-up [95%]" : "speed-up", "", 0, 2, false, 0},
      {"bound", "", 0, 2, false, 3},
      {"efficiency", "eff.", 0, 2, false, 2}};
  if (by_state) {
    header.push_back({states.heading, "", 0, 2, false, 1});
  }
  std::vector<std::vector<std::string>> rows;
  // Over a reference that runs a team no speed-up is taken: its note says why.
  const bool taken = speedups_taken(done);
  for (std::size_t at = 0; at < done.results.size(); ++at) {
    const analysis::program_result& result = done.results[at];
    // Neither is known of a program whose file does not say its step.
    const bool known = !is_serial(result) && result.threads > 0;
    rows.push_back(
        {result.name, with_interval("%.3f", result.median, result.median_ci, decided),
         !taken ? "–"
         : is_serial(result)
             ? text::formatted("%.2f", result.speedup)
             : with_interval("%.2f", result.speedup, result.speedup_ci, decided),
         known ? text::formatted("%.2f", result.bound) : "–",
         known && taken ? text::formatted("%.0f%%", result.efficiency * 100.0) : "–"});
    if (by_state) {
      rows.back().push_back(at < states.cells.size() ? states.cells[at] : "–");
    }
  }
  const std::string text = laid_out_table(header, rows, columns);
  // The column's names said under it, while it has the room to be shown.
  return by_state && text.find(states.heading) != std::string::npos
             ? text + states.legend + "\n"
             : text;
}

// Whether `judged` is between tally_par_b and another where tally_par_b is tally_par_a's
// build under another name, whose verdicts say again what tally_par_a's do.
bool about_twin(const analysis::comparison& done, const analysis::verdict& judged) {
  return done.floor.exists &&
         (judged.faster == "tally_par_b" || judged.slower == "tally_par_b");
}

// The noise floor, or the line saying there is none, then each verdict that decided a
// difference beyond it, one line per faster program; from too few rounds, why none is
// shown.
std::string verdicts_text(const analysis::comparison& done, bool coloured) {
  if (!done.rounds.enough) {
    return undecided_lines(done);
  }
  std::vector<const analysis::verdict*> decided;
  for (const analysis::verdict& judged : done.verdicts) {
    if (judged.decided && !about_twin(done, judged)) {
      decided.push_back(&judged);
    }
  }
  std::string text =
      done.floor.exists
          ? text::formatted(
                "noise floor (tally_par_a against tally_par_b, one build) ±%.2f%%; "
                "beyond it:\n",
                noise_floor_reach(done.floor))
          : noise_floor_line(done) + ":\n";
  if (decided.empty()) {
    return text + (done.floor.exists ? "  none: no two programs differ by more\n"
                                     : "  none: no two programs can be told apart\n");
  }
  // One line per faster program, each slower's seconds over its own.
  const auto faster = [](const analysis::verdict* judged) { return judged->faster; };
  for (const auto& [name, slower] : grouped_by(decided, faster)) {
    text += "  " + toned_verdict(name + " faster than", "faster", coloured);
    for (std::size_t at = 0; at < slower.size(); ++at) {
      text += (at == 0 ? " " : " and ") +
              text::formatted("%s %.3f× [%.3f, %.3f]", slower[at]->slower.c_str(),
                              slower[at]->ratio, slower[at]->ci.low, slower[at]->ci.high);
    }
    text += "\n";
  }
  return text;
}

// What keeps `result`'s speed-up where it is, in a few words after its name and step:
// at its bound (and how uneven the shares that set it are), or the largest loss its
// slowest thread pays, or why it is not explained.
std::string why_reason(const analysis::comparison& done,
                       const analysis::program_result& result) {
  if (!result.why) {
    // Its line names it already.
    const std::string named = result.name + ": ";
    return result.not_explained.empty() ? std::string("not explained")
           : result.not_explained.starts_with(named)
               ? result.not_explained.substr(named.size())
               : result.not_explained;
  }
  // Over a team in tally_serial's place no speed-up is taken, which a note says.
  if (result.speedup <= 0.0) {
    return "no speed-up: its reference is not one thread";
  }
  const bool decided = done.rounds.enough;
  // Above it, the figures are suspect, which a note says; within the interval of it,
  // at it.
  if (result.speedup > 1.01 * result.bound) {
    return "above its bound: treat its figures as suspect";
  }
  const bool at_bound = decided ? result.speedup_ci.high >= result.bound
                                : result.speedup >= 0.99 * result.bound;
  if (at_bound) {
    // The bound is the whole work over the largest share: that share's part of it.
    return result.bound < 0.99 * team_ran(result, passed_thread_limit(done.used))
               ? text::formatted("at its bound, %.0f%% of the work on one thread",
                                 100.0 / result.bound)
               : std::string("at its bound, all its team can give");
  }
  const analysis::explanation& why = *result.why;
  const std::vector<analysis::step_loss> losses = losses_of(done, result);
  // A prediction the measured speed-up lies outside is said beside what it blames.
  const analysis::shown_prediction shown = prediction_shown(why);
  const std::string missed =
      shown.holds_measured && !*shown.holds_measured
          ? text::formatted(", predicted %.2f%s", shown.speedup,
                            why.open_seconds > 0.0 ? " (cannot tell)" : "")
          : std::string();
  if (const analysis::step_loss* loss = largest_told_loss(losses)) {
    switch (loss->what) {
      case analysis::step_loss::kind::raises:
        return text::formatted("loses %.3f s to ", loss->seconds) +
               text::digits_grouped(loss->count) + " " +
               text::raises_text(why.variant.raise) +
               (loss->net_of_handouts ? " net of their hand-outs" : "") + missed;
      case analysis::step_loss::kind::handouts:
        return text::formatted("loses %.3f s handing out ", loss->seconds) +
               text::digits_grouped(loss->count) + " chunks" + missed;
      case analysis::step_loss::kind::team_start:
        return text::formatted("loses %.3f s starting its team", loss->seconds) + missed;
      case analysis::step_loss::kind::uneven_shares:
        break;
    }
  }
  return "no loss the probe can time" + missed;
}

// The step `result`'s file says it runs, as the why lines name it, with its team when
// `with_team`.
std::string step_of(const analysis::program_result& result, bool with_team = false) {
  if (!result.build.step) {
    return "step not known";
  }
  return text::step_brief(*result.build.step) +
         (with_team ? ", " + text::threads_counted(result.threads) : "");
}

// The why lines of `done`'s parallel programs under `heading`, each its name, its step
// and its reason in columns; `beside` another build, without tally_par_b where it is
// tally_par_a's build under another name, whose line would say again what tally_par_a's
// says, and without a program whose step is its counterpart's in `other`, explained
// there; the steps' column at least `step_width` wide. Empty when the probe was not
// read.
std::string why_lines(const analysis::comparison& done, const std::string& heading,
                      bool beside, const std::string& label = "",
                      const analysis::comparison* other = nullptr,
                      std::size_t step_width = 0, bool with_team = false) {
  if (!done.probe) {
    return "";
  }
  std::vector<const analysis::program_result*> shown;
  for (const analysis::program_result& result : done.results) {
    const analysis::program_result* counterpart =
        other == nullptr ? nullptr : result_named(*other, result.name);
    const bool said = counterpart != nullptr && counterpart->why &&
                      step_of(*counterpart, true) == step_of(result, true);
    if (!is_serial(result) && !said &&
        !(beside && done.floor.exists && result.name == "tally_par_b")) {
      shown.push_back(&result);
    }
  }
  std::size_t name_width = 0;
  for (const analysis::program_result* result : shown) {
    name_width = std::max(name_width, text::columns_of(result->name));
    step_width = std::max(step_width, text::columns_of(step_of(*result, with_team)));
  }
  std::string text = heading;
  for (const analysis::program_result* result : shown) {
    const std::string step = step_of(*result, with_team);
    text += "  " + label + result->name +
            std::string(name_width - text::columns_of(result->name) + 2, ' ') + step +
            std::string(step_width - text::columns_of(step) + 2, ' ') +
            why_reason(done, *result) + "\n";
  }
  return text;
}

}  // namespace

std::string why_line_text(const analysis::comparison& done,
                          const analysis::program_result& result) {
  return result.name + " (" + step_of(result) + "): " + why_reason(done, result);
}

std::string summary_report(const analysis::comparison& done, std::size_t columns,
                           bool coloured) {
  const std::string body =
      report_header(done, true, columns) + "\n" + results_table(done, columns) + "\n" +
      verdicts_text(done, coloured) + against_report(done, true, columns, coloured) +
      baseline_report(done, columns, coloured);
  std::string why;
  if (done.against) {
    // Each build by its own probe, under one heading.
    if (done.probe || done.against->probe) {
      why =
          "\nwhy, by each build's own probe: each step and its largest loss; bound is "
          "the most its split allows:\n";
    }
    // Each line labelled with its build, as the builds' lines above say them; the
    // other build's only where its step is not this one's.
    // The teams in the steps' column when the builds' teams differ.
    std::set<std::int32_t> teams;
    for (const analysis::comparison* build : {&done, done.against.get()}) {
      for (const analysis::program_result& result : build->results) {
        if (!is_serial(result)) {
          teams.insert(result.threads);
        }
      }
    }
    const bool with_team = teams.size() > 1;
    std::size_t step_width = 0;
    for (const analysis::comparison* build : {&done, done.against.get()}) {
      for (const analysis::program_result& result : build->results) {
        step_width = std::max(step_width, text::columns_of(step_of(result, with_team)));
      }
    }
    why +=
        why_lines(done, "", true, "--dir      ", nullptr, step_width, with_team) +
        why_lines(*done.against, "", true, "--against  ", &done, step_width, with_team);
  } else {
    why = why_lines(done,
                    "\nwhy: each step and its largest loss; bound is the most a step's "
                    "split allows:\n",
                    false);
  }
  const std::vector<analysis::said_note> notes = brief_notes(done);
  const auto lines_of = [columns](const std::string& part) {
    // Colour takes no line: counted as the plain text folds.
    const std::string folded =
        text::folded_to_columns(text::without_tones(part), columns);
    return static_cast<std::size_t>(std::count(folded.begin(), folded.end(), '\n'));
  };
  // tally_par_b's verdicts say again what its twin's do: left out for room, counted.
  const auto more_verdicts = static_cast<std::size_t>(
      std::count_if(done.verdicts.begin(), done.verdicts.end(),
                    [&done](const analysis::verdict& judged) {
                      return judged.decided && about_twin(done, judged);
                    }));
  const auto more_line = [&](std::size_t more_notes, bool why_left_out) {
    std::string more = why_left_out ? "why each speed-up is what it is, " : "";
    if (more_verdicts > 0) {
      more += text::formatted("%zu more %s, ", more_verdicts,
                              more_verdicts == 1 ? "verdict" : "verdicts");
    }
    if (more_notes > 0) {
      more += text::formatted("%zu more %s, ", more_notes,
                              more_notes == 1 ? "note" : "notes");
    }
    const std::string line = "more: --why (" + more + "every figure" +
                             (done.probe ? ", thread and cost" : "") + ")";
    // The exports as many as fit on its one line; --help names them all.
    for (const char* exports :
         {", --export-json FILE, --plot FILE.svg", ", --export-json FILE"}) {
      if (text::columns_of(line + exports) <= columns) {
        return line + exports + "\n";
      }
    }
    return line + "\n";
  };
  // The report within its lines: the weightiest notes that fit after the rest, with
  // "more" after them. A note too long for the lines left gives
  // way to a shorter one after it, but for one that says the figures cannot be
  // trusted, which nothing less weighty passes; for that one the why lines give way,
  // as what they explain cannot be trusted.
  const std::size_t budget =
      done.against || done.baseline ? most_lines_beside : most_lines;
  const auto composed = [&](bool with_why, bool& suspect_left_out) {
    const std::string text = body + (with_why ? why : "");
    std::size_t used =
        lines_of(text) + lines_of(more_line(notes.size(), !with_why && !why.empty()));
    std::string shown;
    std::size_t shown_notes = 0;
    suspect_left_out = false;
    for (std::size_t at = 0; at < notes.size() && shown_notes < notes_shown; ++at) {
      const std::string line = note_label(coloured) + " " + notes[at].text + "\n";
      if (used + lines_of(line) > budget) {
        if (notes[at].suspect) {
          suspect_left_out = shown_notes == 0;
          break;
        }
        continue;
      }
      used += lines_of(line);
      shown += line;
      ++shown_notes;
    }
    // Each note is labelled, so no empty line sets them apart: it holds one more.
    return text + shown +
           more_line(notes.size() - shown_notes, !with_why && !why.empty());
  };
  bool suspect_left_out = false;
  std::string text = composed(true, suspect_left_out);
  if ((suspect_left_out || lines_of(text) > budget) && !why.empty()) {
    text = composed(false, suspect_left_out);
  }
  return text;
}

}  // namespace tally::report
