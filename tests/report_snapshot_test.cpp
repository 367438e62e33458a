// Tests of the terminal reports' layout against snapshots: the default report, the
// full one and the one beside another build, each from a fixed comparison made here,
// with a noise floor and without one, at 100 and 80 columns. A change to the layout shows
// as a diff of the snapshot in review; TALLY_UPDATE_SNAPSHOTS=1 writes the new ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "analysis/confidence.hpp"
#include "analysis/results.hpp"
#include "core/sweep_steps.hpp"
#include "report/html_export.hpp"
#include "report/report.hpp"
#include "tests/support/comparison_builder.hpp"
#include "text/colour.hpp"
#include "text/columns.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tally;
using tally::core::raise_kind;
using tally::core::schedule_kind;
using tally::core::step_variant;
namespace analysis = tally::analysis;
namespace text = tally::text;
namespace views = tally::views;
namespace statistics = tally::statistics;
using tally::testing::apart_run;
using tally::testing::quiet_run;

// The same run beside another build, whose tally_par_d takes chunks of 1000; each
// build's tally_par_a apart from its tally_par_b when `apart`.
analysis::comparison beside_another_build(bool apart = false) {
  analysis::comparison done =
      apart ? apart_run("/builds/stock/programs") : quiet_run("/builds/stock/programs");
  analysis::comparison other = apart ? apart_run("/builds/chunk_1000/programs")
                                     : quiet_run("/builds/chunk_1000/programs");
  const step_variant thousand{schedule_kind::dynamic, 1000, raise_kind::atomic, 2};
  other.results[4].build.step = thousand;
  other.results[4].why->variant = thousand;
  // Its programs drifted as this build's did, which the report says once for both;
  // the machine's notes are this build's alone.
  other.notes.erase(
      std::remove_if(other.notes.begin(), other.notes.end(),
                     [](const analysis::note& noted) { return noted.kind != "drift"; }),
      other.notes.end());
  done.against = std::make_shared<const analysis::comparison>(other);
  for (const analysis::program_result& result : done.results) {
    done.pairs.push_back(
        {result.name, result.name == "tally_par_d" ? 1.021 : 1.001,
         result.name == "tally_par_d" ? statistics::interval{1.010, 1.034}
                                      : statistics::interval{0.996, 1.006},
         10, false, 1.0, result.name == "tally_par_d" ? "slower" : "cannot_tell", true});
  }
  return done;
}

// The quiet run where the run-time gave each parallel program one thread of the two its
// step asks for, as OMP_THREAD_LIMIT=1 with OMP_DYNAMIC=true does: the header says the
// one that ran, and the bounds and efficiencies are its.
analysis::comparison one_thread_run(const std::string& directory) {
  analysis::comparison done = quiet_run(directory);
  done.used.passed_environment = {"OMP_DYNAMIC=true", "OMP_THREAD_LIMIT=1"};
  for (analysis::program_result& result : done.results) {
    result.threads_seen = 1;
    result.cpus_seen = {0};
    if (!is_serial(result)) {
      result.speedup = 1.0;
      result.speedup_ci = {0.99, 1.01};
      result.bound = 1.0;
      result.efficiency = 1.0;
    }
  }
  done.notes = {{"fewer_threads", "tally_par_a",
                 "tally_par_a ran on one thread where its step asks for 2"}};
  return done;
}

// The quiet run beside a build whose tally_par_c and tally_par_d run a team of 8,
// seen on eight CPUs of their own: the header says each build's team and CPUs.
analysis::comparison beside_a_team_of_eight() {
  analysis::comparison done = quiet_run("/builds/stock/programs");
  analysis::comparison other = quiet_run("/builds/team_8/programs");
  for (const std::size_t at : {std::size_t{3}, std::size_t{4}}) {
    analysis::program_result& result = other.results[at];
    step_variant step = *result.build.step;
    step.threads = 8;
    result.build.step = step;
    result.threads = 8;
    result.threads_seen = 8;
    result.cpus_seen = {0, 2, 4, 6, 8, 10, 12, 14};
    result.bound = 8.0;
    result.speedup *= 3.5;
    result.speedup_ci = {result.speedup * 0.9, result.speedup * 1.05};
    result.efficiency = result.speedup / 8.0;
    result.why->variant = step;
  }
  other.notes.clear();
  done.against = std::make_shared<const analysis::comparison>(other);
  for (const analysis::program_result& result : done.results) {
    const bool eight = result.name == "tally_par_c" || result.name == "tally_par_d";
    done.pairs.push_back(
        {result.name, eight ? 0.29 : 1.001,
         eight ? statistics::interval{0.27, 0.31} : statistics::interval{0.996, 1.006},
         10, false, eight ? 0.29 : 1.0, eight ? "faster" : "cannot_tell", true});
  }
  return done;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `report` against the snapshot `name`; with TALLY_UPDATE_SNAPSHOTS set, written as it.
void expect_snapshot(const std::string& report, const std::string& name) {
  const fs::path path = fs::path(TALLY_SNAPSHOT_DIR) / (name + ".txt");
  const char* update = std::getenv("TALLY_UPDATE_SNAPSHOTS");
  // A variable that is set but empty counts as unset. When updating, the snapshot is overwritten
  // and nothing is compared, so such a run says nothing about whether the layout changed.
  if (update != nullptr && *update != '\0') {
    std::ofstream(path) << report;
    return;
  }
  // A failed assertion leaves only this helper; the calling test goes on to its width and length
  // checks.
  ASSERT_TRUE(fs::exists(path))
      << path << " is missing: TALLY_UPDATE_SNAPSHOTS=1 writes it";
  EXPECT_EQ(report, read_file(path)) << "the report differs from " << path;
}

// Every line of `report` within `columns`.
void expect_within(const std::string& report, std::size_t columns) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(text::columns_of(line), columns) << line;
  }
}

std::size_t lines_of(const std::string& report) {
  // Counts newlines, so a last line without one is not counted.
  return static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n'));
}

struct layout_case {
  const char* name;
  bool full;  // --why's report, in place of the summary
  bool against;
  bool apart;                  // tally_par_a built apart from tally_par_b
  std::size_t most_lines;      // at each width; 0 for no limit
  bool one_thread = false;     // each parallel program given one thread
  bool team_of_eight = false;  // beside a build whose dynamic steps run 8 threads
};

std::string full_report(const analysis::comparison& done, std::size_t columns) {
  report::report_settings how;
  how.columns = columns;
  how.full = true;
  return composed_report(done, how);
}

// Counts and signs as a reader says them, in the default report of the stock run
// changed for each: a team's programs with no OpenMP run-time, one run each far from
// their medians, and a noise floor that shows as zero.
TEST(ReportSnapshot, SaysNoneOneAndZeroInWords) {
  analysis::comparison done = quiet_run("/builds/stock/programs");
  for (analysis::program_result& result : done.results) {
    result.build.openmp_runtime = "";
  }
  // The one kind of note, which the default report then folds into its one line.
  done.notes = {{"outliers", "tally_par_a", "", 1.0},
                {"outliers", "tally_par_b", "", 1.0}};
  done.floor.difference = -0.001;
  done.floor.ci = {-0.004, 0.6};
  const std::string report = report::summary_report(done, 100);
  for (const char* said : {"(GCC 12.2.0, no OpenMP run-time)",
                           "each had 1 run far from their", "one build) ±0.60%;"}) {
    EXPECT_NE(report.find(said), std::string::npos) << said << "\n" << report;
  }
}

TEST(ReportSnapshot, EachReportAtEachWidthIsAsReviewed) {
  const layout_case cases[] = {
      {"default", false, false, false, 25},
      {"why", true, false, false, 0},
      {"against", false, true, false, 40},
      // Without a floor every verdict that decided is given, in as many lines as they
      // take, and the notes give way to them.
      {"default_apart", false, false, true, 25},
      {"why_apart", true, false, true, 0},
      {"against_apart", false, true, true, 40},
      {"default_one_thread", false, false, false, 25, true},
      {"against_team_8", false, true, false, 40, false, true},
  };
  for (const layout_case& c : cases) {
    const analysis::comparison done = c.team_of_eight ? beside_a_team_of_eight()
                                      : c.one_thread
                                          ? one_thread_run("/builds/stock/programs")
                                      : c.against ? beside_another_build(c.apart)
                                      : c.apart   ? apart_run("/builds/stock/programs")
                                                  : quiet_run("/builds/stock/programs");
    for (const std::size_t columns : {std::size_t{100}, std::size_t{80}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(columns));
      report::report_settings how;
      how.columns = columns;
      how.full = c.full;
      const std::string report = composed_report(done, how);
      expect_snapshot(report, std::string(c.name) + "_" + std::to_string(columns));
      expect_within(report, columns);
      if (c.most_lines > 0) {
        EXPECT_LE(lines_of(report), c.most_lines) << report;
      }
    }
  }
}

// At 80 columns a table's rows are laid out within them, one line each, rather than
// left to fold.
TEST(ReportSnapshot, TablesKeepOneLinePerProgramAtEightyColumns) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "--why" : "default");
    const analysis::comparison done = beside_another_build();
    const std::string report =
        full ? full_report(done, 80) : report::summary_report(done, 80);
    std::istringstream lines(report);
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line);) {
      // A table's row names its program first and holds no sentence.
      if (line.starts_with("tally_") && line.find(':') == std::string::npos) {
        ++rows;
        EXPECT_LE(text::columns_of(line), 80u) << line;
      }
    }
    EXPECT_GE(rows, 10u) << report;
  }
}

// The model's verdicts are every writer's: each that decided given with its figures in
// the full report, the JSON, the CSV, the Markdown and the HTML page, and in the default
// report all but tally_par_b's, which its more line counts; one that cannot tell in
// none of them as a verdict.
TEST(ReportSnapshot, EveryWriterGivesTheModelsVerdictsWithTheSameFigures) {
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "tally_par_a built apart" : "one build");
    const analysis::comparison done =
        apart ? apart_run("/builds/stock/programs") : quiet_run("/builds/stock/programs");
    const std::string summary = report::summary_report(done);
    const std::string full = report::terminal_report(done);
    const nlohmann::json json = nlohmann::json::parse(report::json_export(done));
    const std::string csv = report::csv_export(done);
    const std::string markdown = report::markdown_export(done);
    const std::string html = report::html_export(done, {});
    std::size_t left_out = 0;
    for (const auto& judged : done.verdicts) {
      SCOPED_TRACE(judged.faster + " over " + judged.slower);
      const std::string figures = tally::text::formatted(
          "%.3f [%.3f, %.3f]", judged.ratio, judged.ci.low, judged.ci.high);
      const std::string pair = judged.faster + " faster than " + judged.slower;
      const bool twin = done.floor.exists && (judged.faster == "tally_par_b" ||
                                              judged.slower == "tally_par_b");
      left_out += judged.decided && twin ? 1 : 0;
      EXPECT_EQ(summary.find(judged.slower + " " +
                             tally::text::formatted("%.3f× [%.3f, %.3f]", judged.ratio,
                                                    judged.ci.low, judged.ci.high)) !=
                    std::string::npos,
                judged.decided && !twin)
          << summary;
      const std::size_t line = full.find("  " + pair);
      EXPECT_EQ(line != std::string::npos, judged.decided) << full;
      if (line != std::string::npos) {
        EXPECT_NE(full.substr(line, full.find('\n', line) - line).find(figures),
                  std::string::npos)
            << full;
      }
      bool in_json = false;
      for (const nlohmann::json& entry : json["verdicts"]) {
        if (entry.contains("faster") && entry["faster"] == judged.faster &&
            entry["slower"] == judged.slower) {
          in_json = true;
          EXPECT_DOUBLE_EQ(entry["ratio"].get<double>(), judged.ratio);
          EXPECT_DOUBLE_EQ(entry["ci"][0].get<double>(), judged.ci.low);
          EXPECT_DOUBLE_EQ(entry["ci"][1].get<double>(), judged.ci.high);
        }
      }
      EXPECT_EQ(in_json, judged.decided);
      EXPECT_EQ(csv.find(judged.slower + " " + figures) != std::string::npos,
                judged.decided)
          << csv;
      EXPECT_EQ(
          markdown.find(
              "| `" + judged.faster + "` faster than `" + judged.slower + "` | " +
              tally::text::formatted("%.3f | [%.3f, %.3f] |", judged.ratio, judged.ci.low,
                                     judged.ci.high)) != std::string::npos,
          judged.decided)
          << markdown;
      EXPECT_EQ(html.find("<code>" + judged.faster + "</code> faster than <code>" +
                          judged.slower + "</code>") != std::string::npos,
                judged.decided);
    }
    EXPECT_EQ(summary.find(tally::text::formatted("(%zu more verdicts", left_out)) !=
                  std::string::npos,
              left_out > 1)
        << summary;
  }
}

// The quiet run against an earlier export of it, each program a little slower now;
// under --compare, read from two exports, the later's path given.
analysis::comparison with_baseline(bool compared) {
  analysis::comparison done = quiet_run("/builds/stock/programs");
  analysis::baseline_comparison against;
  against.path = "/runs/earlier.json";
  for (const analysis::program_result& result : done.results) {
    analysis::baseline_change change;
    change.name = result.name;
    change.earlier_median = result.median * 0.988;
    change.median = result.median;
    change.change = 1.2;
    change.ci = {-0.3, 2.7};
    change.runs = 10;
    change.earlier_runs = 10;
    if (result.threads > 1) {
      change.earlier_speedup = result.speedup * 1.012;
      change.speedup = result.speedup;
      change.speedup_change = -12.3;
      change.speedup_ci = {-14.5, -10.1};
      change.speedup_runs = 10;
    }
    against.changes.push_back(change);
  }
  against.machine_faster = -1.2;
  against.machine_ci = {-2.7, 0.3};
  against.machine_runs = 10;
  decide_baseline_runs(against, done);
  done.baseline = against;
  if (compared) {
    done.record.saved_path = "/runs/later.json";
  }
  return done;
}

// Against a saved run, a change that shows as zero has no sign either: "+0.0%".
TEST(ReportSnapshot, GivesAChangeFromASavedRunThatShowsAsZeroNoSign) {
  analysis::comparison done = with_baseline(false);
  for (analysis::baseline_change& change : done.baseline->changes) {
    change.earlier_median = change.median;
    change.change = -0.04;
    change.ci = {-0.9, -0.01};
  }
  done.baseline->machine_faster = -0.03;
  done.baseline->machine_ci = {-0.8, -0.02};
  const std::string report = report::baseline_report(done);
  EXPECT_EQ(report.find("-0.0%"), std::string::npos) << report;
  EXPECT_NE(report.find("+0.0% [-0.9%, +0.0%]"), std::string::npos) << report;
  EXPECT_NE(report.find("tally_serial's speed +0.0% [-0.8%, +0.0%]"), std::string::npos)
      << report;
}

// The quiet run with the what-if sweep measured on two usable CPUs, the larger teams
// by the model alone.
analysis::comparison with_sweep() {
  analysis::comparison done = quiet_run("/builds/stock/programs");
  analysis::what_if_measurement swept;
  swept.usable_cpus = 2;
  swept.repetitions = 10;
  swept.judged = true;
  swept.reference = tally::core::sweep_index(tally::core::sweep_reference);
  swept.reference_seconds = 0.448;
  for (const step_variant& step : tally::core::sweep_steps) {
    analysis::what_if_cell cell;
    cell.step = step;
    cell.measured = step.threads <= 2;
    cell.team_seen = cell.measured ? step.threads : 0;
    const double speedup = step.threads * (step.chunk == 1 ? 0.812 : 0.987);
    cell.speedup = {speedup, {speedup * 0.97, speedup * 1.012}};
    cell.predicted.speedup = speedup * 1.021;
    cell.error_percent = cell.measured ? -12.3 : 0.0;
    swept.cells.push_back(cell);
  }
  done.what_if_measured = swept;
  return done;
}

// The quiet run on a machine whose far rounds slowed tally_par_c beyond the floor, so
// that the table gives each program's speed-up in each state.
analysis::comparison with_states() {
  analysis::comparison done = quiet_run("/builds/stock/programs");
  done.states.of_rounds = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
  for (const char* name : {"near", "far"}) {
    analysis::machine_state_figures state;
    state.name = name;
    state.rounds = name[0] == 'n' ? std::vector<std::size_t>{0, 1, 2, 3, 4}
                                  : std::vector<std::size_t>{5, 6, 7, 8, 9};
    for (const analysis::program_result& result : done.results) {
      analysis::program_in_state figures;
      figures.name = result.name;
      figures.median = result.median;
      figures.median_ci = result.median_ci;
      figures.speedup = is_serial(result) ? 0.0
                        : name[0] == 'f'  ? result.speedup * 0.9
                                          : result.speedup;
      figures.speedup_ci = {figures.speedup * 0.99, figures.speedup * 1.01};
      state.programs.push_back(figures);
    }
    state.enough_rounds = true;
    done.states.states.push_back(state);
  }
  done.states.whole = done.states.states.front().programs;
  done.states.whole_enough_rounds = true;
  return done;
}

// Whether `line` of a report is a table's: a heading or a row, naming a program or a
// team first, with no sentence in it.
bool table_line(const std::string& line) {
  const bool first = line.starts_with("tally_") || line.starts_with("program") ||
                     line.starts_with("threads") || line.starts_with("team ") ||
                     (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])));
  return first && line.find(": ") == std::string::npos;
}

// Every table is laid out for the width it is given, from the widest down to the
// narrowest it is laid out for: no heading or row wider, so that none folds.
TEST(ReportSnapshot, EveryTableFitsEachWidth) {
  struct table_case {
    const char* name;
    analysis::comparison done;
    std::string (*render)(const analysis::comparison&, std::size_t);
    std::size_t lines;  // the tables' lines, at the least
  };
  const auto summary = [](const analysis::comparison& done, std::size_t columns) {
    return report::summary_report(done, columns);
  };
  const auto full = [](const analysis::comparison& done, std::size_t columns) {
    return report::terminal_report(done, columns);
  };
  const table_case cases[] = {
      {"default", quiet_run("/builds/stock/programs"), summary, 6},
      {"default by state", with_states(), summary, 6},
      {"--why", quiet_run("/builds/stock/programs"), full, 6},
      {"--against", beside_another_build(), summary, 12},
      {"--why --against", beside_another_build(), full, 12},
      {"--baseline", with_baseline(false), summary, 6 + 6 + 5},
      {"--compare", with_baseline(true),
       [](const analysis::comparison& done, std::size_t columns) {
         return report::saved_runs_report(done, columns);
       },
       6 + 5},
      {"--what-if", with_sweep(),
       [](const analysis::comparison& done, std::size_t columns) {
         return report::what_if_measured_report(done, columns);
       },
       21},
  };
  for (const table_case& c : cases) {
    for (const std::size_t columns :
         {report::report_columns, std::size_t{80}, text::narrowest_table}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(columns));
      const std::string report = c.render(c.done, columns);
      std::istringstream lines(report);
      std::size_t table_lines = 0;
      for (std::string line; std::getline(lines, line);) {
        if (table_line(line)) {
          ++table_lines;
          EXPECT_LE(text::columns_of(line), columns) << line << "\n" << report;
        }
      }
      EXPECT_GE(table_lines, c.lines) << report;
    }
  }
}

// Colour is the writer's setting and nothing else: each report, coloured, is the plain
// one with every note's label coloured, and the plain one holds no escape.
TEST(ReportSnapshot, ColourChangesNothingButTheTones) {
  struct colour_case {
    const char* name;
    analysis::comparison done;
    bool full;
    bool what_if;
  };
  const colour_case cases[] = {
      {"default", quiet_run("/builds/stock/programs"), false, false},
      {"--why", quiet_run("/builds/stock/programs"), true, false},
      {"--against", beside_another_build(), false, false},
      {"--why --against", beside_another_build(), true, false},
      {"--baseline", with_baseline(false), false, false},
      {"--why --baseline", with_baseline(false), true, false},
      {"--compare", with_baseline(true), false, false},
      {"--what-if", with_sweep(), false, true},
  };
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + 1)) {
      ++found;
    }
    return found;
  };
  for (const colour_case& c : cases) {
    for (const std::size_t columns : {report::report_columns, std::size_t{80}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(columns));
      report::report_settings how;
      how.columns = columns;
      how.full = c.full;
      how.what_if = c.what_if;
      const std::string plain = composed_report(c.done, how);
      how.coloured = true;
      const std::string coloured = composed_report(c.done, how);
      EXPECT_EQ(plain.find('\033'), std::string::npos) << plain;
      EXPECT_EQ(text::without_tones(coloured), plain);
      EXPECT_NE(coloured, plain);
      EXPECT_EQ(count(coloured, toned("note:", text::tone::note, true)),
                count(plain, "note:"));
    }
  }
}

// A program's predicted speed-up is one figure under one name: the one over the rounds
// where costs were timed after each, in the JSON, the CSV, the Markdown and the HTML
// page alike, even where the full probe's own prediction differs from it.
TEST(ReportSnapshot, EveryWriterGivesThePredictionShown) {
  analysis::comparison done = quiet_run("/builds/stock/programs");
  analysis::program_result& result = done.results[3];
  result.why->predicted.speedup = 1.7000;
  result.why->round_predicted = {1.8371, {1.80, 1.86}};
  const double shown = prediction_shown(*result.why).speedup;
  ASSERT_DOUBLE_EQ(shown, 1.8371);
  const nlohmann::json json = nlohmann::json::parse(report::json_export(done));
  EXPECT_DOUBLE_EQ(json["results"][3]["predicted_speedup"].get<double>(), shown);
  const std::string csv = report::csv_export(done);
  const std::size_t row = csv.find("\ntally_par_c,");
  ASSERT_NE(row, std::string::npos) << csv;
  const std::string line = csv.substr(row + 1, csv.find('\n', row + 1) - row - 1);
  EXPECT_NE(line.find(",1.0000,1.8371,"), std::string::npos)
      << line;  // load balance, prediction
  EXPECT_NE(report::markdown_export(done).find("| 1.84 |\n"), std::string::npos);
  EXPECT_NE(report::html_export(done, {}).find("<td>1.84</td>"), std::string::npos);
}

// The loss the default report's why line names is the JSON's: the first of its losses
// beyond the shares, with the same seconds and count.
TEST(ReportSnapshot, TheWhyLinesLossIsTheExportsFirstBeyondTheShares) {
  const analysis::comparison done = quiet_run("/builds/stock/programs");
  const std::string summary = report::summary_report(done);
  const nlohmann::json json = nlohmann::json::parse(report::json_export(done));
  for (const nlohmann::json& entry : json["results"]) {
    if (entry["losses"].is_null()) {
      continue;
    }
    const std::string name = entry["program"];
    SCOPED_TRACE(name);
    const std::size_t at = summary.find("\n  " + name + "  ");
    ASSERT_NE(at, std::string::npos) << summary;
    const std::string line = summary.substr(at + 1, summary.find('\n', at + 1) - at - 1);
    const auto told = std::find_if(entry["losses"].begin(), entry["losses"].end(),
                                   [](const nlohmann::json& loss) {
                                     return loss["kind"] != "uneven_shares" &&
                                            loss["seconds"].get<double>() >= 0.0005;
                                   });
    if (line.find(" at its bound") != std::string::npos) {
      continue;
    }
    if (told == entry["losses"].end()) {
      EXPECT_NE(line.find("no loss the probe can time"), std::string::npos) << line;
      continue;
    }
    EXPECT_NE(line.find(tally::text::formatted("loses %.3f s ",
                                               (*told)["seconds"].get<double>())),
              std::string::npos)
        << line;
    EXPECT_NE(
        line.find(tally::text::digits_grouped((*told)["count"].get<std::int64_t>())),
        std::string::npos)
        << line;
  }
}

}  // namespace
