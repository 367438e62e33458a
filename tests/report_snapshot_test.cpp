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
#include "text/colour.hpp"
#include "text/columns.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tally::compare;
using tally::raise_kind;
using tally::schedule_kind;
using tally::step_variant;
namespace views = tally::views;
namespace statistics = tally::statistics;

// Ten rounds of `median` seconds, a little spread, with the last three slower: the
// machine's far rounds.
std::vector<double> rounds_of_seconds(double median) {
  const double spread[] = {-0.004, 0.002, -0.002, 0.001, 0.0,
                           -0.001, 0.003, 0.012,  0.015, 0.011};
  std::vector<double> seconds;
  for (const double offset : spread) {
    seconds.push_back(median * (1.0 + offset));
  }
  return seconds;
}

program_result result_of(const char* name, const step_variant& step, double median,
                         double serial) {
  program_result result;
  result.name = name;
  result.build.compiler = "GCC 12.2.0";
  result.build.openmp_runtime = step.threads > 1 ? "libgomp.so.1" : "";
  result.build.noted_program = name;
  result.build.step = step;
  result.threads = step.threads;
  result.seconds = rounds_of_seconds(median);
  result.wall_seconds = rounds_of_seconds(median + 0.003);
  result.cpu_use = std::vector<double>(10, step.threads > 1 ? 1.97 : 1.0);
  result.median = median;
  result.median_ci = {median * 0.99, median * 1.012};
  result.min = median * 0.996;
  result.max = median * 1.015;
  result.mad = median * 0.008;
  result.speedup = serial / median;
  result.speedup_ci = {result.speedup * 0.985, result.speedup * 1.01};
  result.bound = step.threads == 1 ? 1.0 : step.chunk == 0 ? 1.77 : 2.0;
  result.efficiency = result.speedup / step.threads;
  result.wall_median = median + 0.003;
  result.cpu_use_median = step.threads > 1 ? 1.97 : 1.0;
  result.threads_seen = step.threads;
  result.cpus_seen =
      step.threads > 1 ? std::vector<std::int32_t>{0, 8} : std::vector<std::int32_t>{0};
  return result;
}

// What the probe saw of a step of two threads: each thread's work and hand-outs.
views::probed_step probed(const char* program, const step_variant& step,
                          std::int64_t first_work, std::int64_t handouts,
                          double idle_seconds) {
  views::probed_step seen;
  seen.programs = {program};
  seen.step = step;
  seen.plain_seconds = 0.220;
  seen.view.team = 2;
  seen.view.prime_count = 204648;
  seen.view.seconds = 0.234;
  const std::int64_t total = 204'000'000;
  for (const std::int64_t work : {first_work, total - first_work}) {
    views::thread_view thread;
    thread.candidates = 1'499'999 * work / total;
    thread.work = work;
    thread.handouts = handouts;
    thread.raises = 102'324;
    thread.cpu = seen.view.threads.empty() ? 0 : 8;
    thread.busy_seconds = 0.234 - (seen.view.threads.empty() ? idle_seconds : 0.0);
    thread.idle_seconds = seen.view.threads.empty() ? idle_seconds : 0.0;
    thread.last_end_seconds = thread.busy_seconds;
    seen.view.threads.push_back(thread);
  }
  return seen;
}

explanation why_of(std::size_t step, const step_variant& variant, double predicted,
                   double uneven, double handouts, double raises) {
  explanation why;
  why.step = step;
  why.variant = variant;
  why.load_balance = uneven > 0.0 ? 0.89 : 1.0;
  why.time_balance = why.load_balance;
  why.predicted.speedup = predicted;
  why.predicted.uneven_seconds = uneven;
  why.predicted.handout_seconds = handouts;
  why.predicted.raise_seconds = raises;
  why.predicted.team_start_seconds = 0.0002;
  why.handouts = variant.chunk == 0 ? 2 : 1'499'999 / variant.chunk;
  why.slowest_handouts = why.handouts / 2;
  why.raises = 204'648;
  why.slowest_raises = 102'324;
  why.costs.raise_seconds = raises / 102'324.0;
  why.costs.handout_seconds =
      variant.chunk == 0 ? 0.0 : handouts / static_cast<double>(why.slowest_handouts);
  for (std::size_t round = 0; round < 10; ++round) {
    why.round_speedups.push_back(predicted * (round >= 7 ? 0.94 : 1.0));
  }
  why.round_predicted = {predicted, {predicted * 0.97, predicted * 1.01}};
  why.measured_in_prediction = true;
  return why;
}

cost_over_rounds cost_of(double seconds) {
  return {{seconds, {seconds * 0.8, seconds * 1.3}},
          true,
          true,
          seconds * 0.7,
          seconds * 2.4};
}

// A quiet run of the stock five on a two-state machine, probed, with the notes such a
// run gets: drift, far rounds, a cost that moved with them.
comparison stock_run(const std::string& directory) {
  comparison done;
  done.used.directory = directory;
  done.host.cores = 15;
  done.host.cpu = "AMD EPYC";
  done.host.start.load_average = 1.89;
  done.host.end.load_average = 1.79;
  done.host.start.allowed_cpus = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  done.host.start.placement = binding::spread;
  done.host.start.places = {{0}, {1}, {2},  {3},  {4},  {5},  {6}, {7},
                            {8}, {9}, {10}, {11}, {12}, {13}, {14}};
  done.host.start.thread_places = {{0}, {8}};
  done.host.start.kernel = "Linux 6.1.0-28-amd64";
  done.host.end = done.host.start;
  done.host.end.load_average = 1.79;
  done.range_start = 1'000'001;
  done.range_end = 4'000'000;
  done.prime_count = 204'648;

  const step_variant serial{schedule_kind::serial, 0, raise_kind::plain, 1};
  const step_variant split{schedule_kind::static_blocks, 0, raise_kind::critical, 2};
  const step_variant one{schedule_kind::dynamic, 1, raise_kind::critical, 2};
  const step_variant hundred{schedule_kind::dynamic, 100, raise_kind::atomic, 2};
  const double serial_median = 0.446;
  done.results = {result_of("tally_serial", serial, serial_median, serial_median),
                  result_of("tally_par_a", split, 0.254, serial_median),
                  result_of("tally_par_b", split, 0.255, serial_median),
                  result_of("tally_par_c", one, 0.245, serial_median),
                  result_of("tally_par_d", hundred, 0.227, serial_median)};
  done.floor = {0.39, {0.0, 0.8}};
  done.verdicts = {
      {"tally_par_a", "tally_par_b", 1.004, {1.000, 1.008}, false},
      {"tally_par_c", "tally_par_a", 1.033, {1.004, 1.068}, true},
      {"tally_par_d", "tally_par_a", 1.117, {1.110, 1.126}, true},
      {"tally_par_c", "tally_par_b", 1.037, {1.012, 1.073}, true},
      {"tally_par_d", "tally_par_b", 1.123, {1.115, 1.131}, true},
      {"tally_par_d", "tally_par_c", 1.079, {1.058, 1.099}, true},
  };

  probe_findings probe;
  probe.steps = {probed("tally_par_a", split, 88'700'000, 1, 0.0533),
                 probed("tally_par_c", one, 99'300'000, 750'000, 0.0),
                 probed("tally_par_d", hundred, 99'400'000, 7'500, 0.0)};
  probe.steps[0].programs.push_back("tally_par_b");
  views::team_costs team;
  team.threads = 2;
  team.team = 2;
  team.critical_seconds = {66e-9, 64e-9, 70e-9};
  team.atomic_seconds = {5e-9, 6e-9, 4e-9};
  team.handout_seconds = {{1, {17e-9, 18e-9, 16e-9}}, {100, {40e-9, 42e-9, 38e-9}}};
  probe.teams = {team};
  probe.team_starts = {{2, {168e-6, 30e-6, 7}}};
  done.probe = probe;
  done.results[1].why = why_of(0, split, 1.71, 0.025, 0.0, 0.008);
  done.results[2].why = why_of(0, split, 1.71, 0.025, 0.0, 0.008);
  done.results[3].why = why_of(1, one, 1.82, -0.0001, 0.013, 0.007);
  done.results[4].why = why_of(2, hundred, 2.00, -0.0001, 0.0002, 0.0001);

  for (std::size_t round = 0; round < 10; ++round) {
    round_findings costs;
    costs.threads = 2;
    costs.cpus = {0, 8};
    costs.transfer_seconds =
        round >= 7 ? 240e-9 + 3e-9 * static_cast<double>(round) : 55e-9;
    costs.transfers = 1000;
    done.round_costs.push_back(costs);
  }
  done.raise_costs = {
      {2, raise_kind::critical, cost_of(66e-9)},
      {2, raise_kind::atomic, {{0.0, {0.0, 0.0}}, true, false, 0.0, 0.0}}};
  done.handout_costs = {{2, 1, cost_of(17e-9)}, {2, 100, cost_of(40e-9)}};
  done.transfer = cost_of(55e-9);
  done.transfer_groups_seen = transfer_groups{{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9}};

  done.notes = {
      {"drift", "tally_par_a", "tally_par_a drifted by -4.7% over the run", -4.7},
      {"drift", "tally_par_c", "tally_par_c drifted by -11.0% over the run", -11.0},
      {"cost_moved", "",
       "the hand-out of dynamic,1 moved with the cache line: 12 ns in the 7 near rounds, "
       "28 ns in the 3 far (medians)"},
      {"far_rounds", "tally_par_a", "tally_par_a's slow rounds were the far ones", 3.2},
      {"far_rounds", "tally_par_b", "tally_par_b's slow rounds were the far ones", 3.6},
      {"far_rounds", "tally_par_c", "tally_par_c's slow rounds were the far ones", 9.8},
      {"far_rounds", "tally_par_d", "tally_par_d's slow rounds were the far ones", 4.0},
  };
  done.round_costs_judged = true;
  decide_by_rounds(done);
  return done;
}

// The stock run but for tally_par_a built apart from tally_par_b, its code another (as
// other flags make it): no noise floor, so every verdict that decided is given,
// tally_par_b's and one within what the floor would have allowed among them.
comparison apart_run(const std::string& directory) {
  comparison done = stock_run(directory);
  done.results[1].build.code_digest = 1;
  done.results[2].build.code_digest = 2;
  done.floor = {};
  done.floor.exists = false;
  done.floor.absence =
      "tally_par_a and tally_par_b are not one build here (their code differs), so the "
      "verdicts rest on their intervals alone";
  done.verdicts[0] = {"tally_par_a", "tally_par_b", 1.004, {1.001, 1.007}, true};
  return done;
}

// The same run beside another build, whose tally_par_d takes chunks of 1000; each
// build's tally_par_a apart from its tally_par_b when `apart`.
comparison beside_another_build(bool apart = false) {
  comparison done =
      apart ? apart_run("/builds/stock/programs") : stock_run("/builds/stock/programs");
  comparison other = apart ? apart_run("/builds/chunk_1000/programs")
                           : stock_run("/builds/chunk_1000/programs");
  const step_variant thousand{schedule_kind::dynamic, 1000, raise_kind::atomic, 2};
  other.results[4].build.step = thousand;
  other.results[4].why->variant = thousand;
  // Its programs drifted as this build's did, which the report says once for both;
  // the machine's notes are this build's alone.
  other.notes.erase(
      std::remove_if(other.notes.begin(), other.notes.end(),
                     [](const note& noted) { return noted.kind != "drift"; }),
      other.notes.end());
  done.against = std::make_shared<const comparison>(other);
  for (const program_result& result : done.results) {
    done.pairs.push_back(
        {result.name, result.name == "tally_par_d" ? 1.021 : 1.001,
         result.name == "tally_par_d" ? statistics::interval{1.010, 1.034}
                                      : statistics::interval{0.996, 1.006},
         10, false, 1.0, result.name == "tally_par_d" ? "slower" : "cannot_tell", true});
  }
  return done;
}

// The stock run where the run-time gave each parallel program one thread of the two its
// step asks for, as OMP_THREAD_LIMIT=1 with OMP_DYNAMIC=true does: the header says the
// one that ran, and the bounds and efficiencies are its.
comparison one_thread_run(const std::string& directory) {
  comparison done = stock_run(directory);
  done.used.passed_environment = {"OMP_DYNAMIC=true", "OMP_THREAD_LIMIT=1"};
  for (program_result& result : done.results) {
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

// The stock run beside a build whose tally_par_c and tally_par_d run a team of 8,
// seen on eight CPUs of their own: the header says each build's team and CPUs.
comparison beside_a_team_of_eight() {
  comparison done = stock_run("/builds/stock/programs");
  comparison other = stock_run("/builds/team_8/programs");
  for (const std::size_t at : {std::size_t{3}, std::size_t{4}}) {
    program_result& result = other.results[at];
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
  done.against = std::make_shared<const comparison>(other);
  for (const program_result& result : done.results) {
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
  if (update != nullptr && *update != '\0') {
    std::ofstream(path) << report;
    return;
  }
  ASSERT_TRUE(fs::exists(path))
      << path << " is missing: TALLY_UPDATE_SNAPSHOTS=1 writes it";
  EXPECT_EQ(report, read_file(path)) << "the report differs from " << path;
}

// Every line of `report` within `columns`.
void expect_within(const std::string& report, std::size_t columns) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(columns_of(line), columns) << line;
  }
}

std::size_t lines_of(const std::string& report) {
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

std::string full_report(const comparison& done, std::size_t columns) {
  report_settings how;
  how.columns = columns;
  how.full = true;
  return composed_report(done, how);
}

// Counts and signs as a reader says them, in the default report of the stock run
// changed for each: a team's programs with no OpenMP run-time, one run each far from
// their medians, and a noise floor that shows as zero.
TEST(ReportSnapshot, SaysNoneOneAndZeroInWords) {
  comparison done = stock_run("/builds/stock/programs");
  for (program_result& result : done.results) {
    result.build.openmp_runtime = "";
  }
  // The one kind of note, which the default report then folds into its one line.
  done.notes = {{"outliers", "tally_par_a", "", 1.0},
                {"outliers", "tally_par_b", "", 1.0}};
  done.floor.difference = -0.001;
  done.floor.ci = {-0.004, 0.6};
  const std::string report = summary_report(done, 100);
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
    const comparison done = c.team_of_eight ? beside_a_team_of_eight()
                            : c.one_thread  ? one_thread_run("/builds/stock/programs")
                            : c.against     ? beside_another_build(c.apart)
                            : c.apart       ? apart_run("/builds/stock/programs")
                                            : stock_run("/builds/stock/programs");
    for (const std::size_t columns : {std::size_t{100}, std::size_t{80}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(columns));
      report_settings how;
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
    const comparison done = beside_another_build();
    const std::string report = full ? full_report(done, 80) : summary_report(done, 80);
    std::istringstream lines(report);
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line);) {
      // A table's row names its program first and holds no sentence.
      if (line.starts_with("tally_") && line.find(':') == std::string::npos) {
        ++rows;
        EXPECT_LE(columns_of(line), 80u) << line;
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
    const comparison done =
        apart ? apart_run("/builds/stock/programs") : stock_run("/builds/stock/programs");
    const std::string summary = summary_report(done);
    const std::string full = terminal_report(done);
    const nlohmann::json json = nlohmann::json::parse(json_export(done));
    const std::string csv = csv_export(done);
    const std::string markdown = markdown_export(done);
    const std::string html = html_export(done, {});
    std::size_t left_out = 0;
    for (const auto& judged : done.verdicts) {
      SCOPED_TRACE(judged.faster + " over " + judged.slower);
      const std::string figures = tally::compare::formatted(
          "%.3f [%.3f, %.3f]", judged.ratio, judged.ci.low, judged.ci.high);
      const std::string pair = judged.faster + " faster than " + judged.slower;
      const bool twin = done.floor.exists && (judged.faster == "tally_par_b" ||
                                              judged.slower == "tally_par_b");
      left_out += judged.decided && twin ? 1 : 0;
      EXPECT_EQ(summary.find(judged.slower + " " +
                             tally::compare::formatted("%.3f× [%.3f, %.3f]", judged.ratio,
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
      EXPECT_EQ(markdown.find(
                    "| `" + judged.faster + "` faster than `" + judged.slower + "` | " +
                    tally::compare::formatted("%.3f | [%.3f, %.3f] |", judged.ratio,
                                              judged.ci.low, judged.ci.high)) !=
                    std::string::npos,
                judged.decided)
          << markdown;
      EXPECT_EQ(html.find("<code>" + judged.faster + "</code> faster than <code>" +
                          judged.slower + "</code>") != std::string::npos,
                judged.decided);
    }
    EXPECT_EQ(summary.find(tally::compare::formatted("(%zu more verdicts", left_out)) !=
                  std::string::npos,
              left_out > 1)
        << summary;
  }
}

// The stock run against an earlier export of it, each program a little slower now;
// under --compare, read from two exports, the later's path given.
comparison with_baseline(bool compared) {
  comparison done = stock_run("/builds/stock/programs");
  baseline_comparison against;
  against.path = "/runs/earlier.json";
  for (const program_result& result : done.results) {
    baseline_change change;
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
  comparison done = with_baseline(false);
  for (baseline_change& change : done.baseline->changes) {
    change.earlier_median = change.median;
    change.change = -0.04;
    change.ci = {-0.9, -0.01};
  }
  done.baseline->machine_faster = -0.03;
  done.baseline->machine_ci = {-0.8, -0.02};
  const std::string report = baseline_report(done);
  EXPECT_EQ(report.find("-0.0%"), std::string::npos) << report;
  EXPECT_NE(report.find("+0.0% [-0.9%, +0.0%]"), std::string::npos) << report;
  EXPECT_NE(report.find("tally_serial's speed +0.0% [-0.8%, +0.0%]"), std::string::npos)
      << report;
}

// The stock run with the what-if sweep measured on two usable CPUs, the larger teams
// by the model alone.
comparison with_sweep() {
  comparison done = stock_run("/builds/stock/programs");
  what_if_measurement swept;
  swept.usable_cpus = 2;
  swept.repetitions = 10;
  swept.judged = true;
  swept.reference = tally::sweep_index(tally::sweep_reference);
  swept.reference_seconds = 0.448;
  for (const step_variant& step : tally::sweep_steps) {
    what_if_cell cell;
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

// The stock run on a machine whose far rounds slowed tally_par_c beyond the floor, so
// that the table gives each program's speed-up in each state.
comparison with_states() {
  comparison done = stock_run("/builds/stock/programs");
  done.states.of_rounds = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
  for (const char* name : {"near", "far"}) {
    machine_state_figures state;
    state.name = name;
    state.rounds = name[0] == 'n' ? std::vector<std::size_t>{0, 1, 2, 3, 4}
                                  : std::vector<std::size_t>{5, 6, 7, 8, 9};
    for (const program_result& result : done.results) {
      program_in_state figures;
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
    comparison done;
    std::string (*render)(const comparison&, std::size_t);
    std::size_t lines;  // the tables' lines, at the least
  };
  const auto summary = [](const comparison& done, std::size_t columns) {
    return summary_report(done, columns);
  };
  const auto full = [](const comparison& done, std::size_t columns) {
    return terminal_report(done, columns);
  };
  const table_case cases[] = {
      {"default", stock_run("/builds/stock/programs"), summary, 6},
      {"default by state", with_states(), summary, 6},
      {"--why", stock_run("/builds/stock/programs"), full, 6},
      {"--against", beside_another_build(), summary, 12},
      {"--why --against", beside_another_build(), full, 12},
      {"--baseline", with_baseline(false), summary, 6 + 6 + 5},
      {"--compare", with_baseline(true),
       [](const comparison& done, std::size_t columns) {
         return saved_runs_report(done, columns);
       },
       6 + 5},
      {"--what-if", with_sweep(),
       [](const comparison& done, std::size_t columns) {
         return what_if_measured_report(done, columns);
       },
       21},
  };
  for (const table_case& c : cases) {
    for (const std::size_t columns : {report_columns, std::size_t{80}, narrowest_table}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(columns));
      const std::string report = c.render(c.done, columns);
      std::istringstream lines(report);
      std::size_t table_lines = 0;
      for (std::string line; std::getline(lines, line);) {
        if (table_line(line)) {
          ++table_lines;
          EXPECT_LE(columns_of(line), columns) << line << "\n" << report;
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
    comparison done;
    bool full;
    bool what_if;
  };
  const colour_case cases[] = {
      {"default", stock_run("/builds/stock/programs"), false, false},
      {"--why", stock_run("/builds/stock/programs"), true, false},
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
    for (const std::size_t columns : {report_columns, std::size_t{80}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(columns));
      report_settings how;
      how.columns = columns;
      how.full = c.full;
      how.what_if = c.what_if;
      const std::string plain = composed_report(c.done, how);
      how.coloured = true;
      const std::string coloured = composed_report(c.done, how);
      EXPECT_EQ(plain.find('\033'), std::string::npos) << plain;
      EXPECT_EQ(without_tones(coloured), plain);
      EXPECT_NE(coloured, plain);
      EXPECT_EQ(count(coloured, toned("note:", tone::note, true)), count(plain, "note:"));
    }
  }
}

// A program's predicted speed-up is one figure under one name: the one over the rounds
// where costs were timed after each, in the JSON, the CSV, the Markdown and the HTML
// page alike, even where the full probe's own prediction differs from it.
TEST(ReportSnapshot, EveryWriterGivesThePredictionShown) {
  comparison done = stock_run("/builds/stock/programs");
  program_result& result = done.results[3];
  result.why->predicted.speedup = 1.7000;
  result.why->round_predicted = {1.8371, {1.80, 1.86}};
  const double shown = prediction_shown(*result.why).speedup;
  ASSERT_DOUBLE_EQ(shown, 1.8371);
  const nlohmann::json json = nlohmann::json::parse(json_export(done));
  EXPECT_DOUBLE_EQ(json["results"][3]["predicted_speedup"].get<double>(), shown);
  const std::string csv = csv_export(done);
  const std::size_t row = csv.find("\ntally_par_c,");
  ASSERT_NE(row, std::string::npos) << csv;
  const std::string line = csv.substr(row + 1, csv.find('\n', row + 1) - row - 1);
  EXPECT_NE(line.find(",1.0000,1.8371,"), std::string::npos)
      << line;  // load balance, prediction
  EXPECT_NE(markdown_export(done).find("| 1.84 |\n"), std::string::npos);
  EXPECT_NE(html_export(done, {}).find("<td>1.84</td>"), std::string::npos);
}

// The loss the default report's why line names is the JSON's: the first of its losses
// beyond the shares, with the same seconds and count.
TEST(ReportSnapshot, TheWhyLinesLossIsTheExportsFirstBeyondTheShares) {
  const comparison done = stock_run("/builds/stock/programs");
  const std::string summary = summary_report(done);
  const nlohmann::json json = nlohmann::json::parse(json_export(done));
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
    EXPECT_NE(line.find(tally::compare::formatted("loses %.3f s ",
                                                  (*told)["seconds"].get<double>())),
              std::string::npos)
        << line;
    EXPECT_NE(
        line.find(tally::compare::digits_grouped((*told)["count"].get<std::int64_t>())),
        std::string::npos)
        << line;
  }
}

}  // namespace
