// Tests what the JSON, CSV and Markdown exports say of a comparison set by hand, where
// each figure's cause is plain: which figures they carry, what stands for one that
// cannot be taken, and that every writer, the page and the terminal too, prints the
// model's one figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"
#include "analysis/paired_gate.hpp"
#include "analysis/results.hpp"
#include "report/html_export.hpp"
#include "report/report.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/comparison_builder.hpp"
#include "text/formatted.hpp"

namespace {

namespace text = tally::text;

using tally::analysis::comparison;
using tally::analysis::program_result;

// The row of `program` in the CSV `rows`, without its line feed.
std::string csv_row(const std::string& rows, const std::string& program) {
  const std::size_t row = rows.find("\n" + program + ",");
  if (row == std::string::npos) {
    return "";
  }
  return rows.substr(row + 1, rows.find('\n', row + 1) - row - 1);
}

// The cells of one CSV line, which these cases keep free of quoted commas.
std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t comma = line.find(','); comma != std::string::npos;
       comma = line.find(',', start)) {
    cells.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  cells.push_back(line.substr(start));
  return cells;
}

// The cell under `column` of `program`'s row in `rows`, or "missing".
std::string cell_of(const std::string& rows, const std::string& program,
                    const std::string& column) {
  const std::vector<std::string> header = cells_of(rows.substr(0, rows.find('\n')));
  const std::vector<std::string> row = cells_of(csv_row(rows, program));
  const auto at = std::find(header.begin(), header.end(), column);
  if (at == header.end() || static_cast<std::size_t>(at - header.begin()) >= row.size()) {
    return "missing";
  }
  return row[static_cast<std::size_t>(at - header.begin())];
}

// Every column of seconds has the places its interval's bounds have, so that no
// median is rounded further than the interval around it: 0.1615 stays 0.1615.
TEST(Exports, GiveEveryColumnOfSecondsInTheCsvFourPlaces) {
  comparison done;
  program_result result;
  result.name = "tally_par_a";
  result.seconds = {0.1613, 0.1615, 0.1617, 0.1614, 0.1616};
  result.median = 0.1615;
  result.min = 0.1613;
  result.max = 0.1617;
  result.median_ci = {0.1614, 0.1616};
  done.results = {result};
  tally::analysis::decide_by_rounds(done);
  auto other = std::make_shared<comparison>();
  program_result theirs = result;
  for (double& seconds : theirs.seconds) {
    seconds *= 1.5;
  }
  theirs.median = 0.2423;
  other->results = {theirs};
  done.against = other;
  done.pairs = tally::analysis::pair_builds(done, *other);
  tally::analysis::baseline_comparison against;
  tally::analysis::baseline_change change;
  change.name = result.name;
  change.median = 0.1615;
  change.earlier_median = 0.1715;
  change.runs = 5;
  against.changes = {change};
  comparison saved;
  saved.baseline = against;

  struct column_case {
    const char* column;
    double seconds;
    bool saved;  // from the CSV of --compare's two saved runs
  };
  const column_case cases[] = {
      {"median", 0.1615, false},      {"min", 0.1613, false},
      {"max", 0.1617, false},         {"median_low", 0.1614, false},
      {"median_high", 0.1616, false}, {"against_median", 0.2423, false},
      {"median", 0.1615, true},       {"earlier_median", 0.1715, true},
  };
  const std::string rows = tally::report::csv_export(done);
  const std::string saved_rows = tally::report::saved_runs_csv(saved);
  for (const column_case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + (c.saved ? " of the saved runs" : ""));
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.4f", c.seconds);
    EXPECT_EQ(cell_of(c.saved ? saved_rows : rows, result.name, c.column), expected)
        << (c.saved ? saved_rows : rows);
  }
}

// The noise floor as its figures where there is one, and null beside the report's line
// saying why where there is none.
TEST(Exports, CarryTheNoiseFloorOrWhyThereIsNone) {
  const std::string absence =
      "tally_par_a and tally_par_b are not one build here (their steps differ), so the "
      "verdicts rest on their intervals alone";
  struct floor_case {
    const char* what;
    bool exists;
    nlohmann::json floor;
    nlohmann::json none;
  };
  const floor_case cases[] = {
      {"one build", true, {{"difference", 0.39}, {"ci", {0.0, 0.8}}}, nullptr},
      {"two builds", false, nullptr, absence},
  };
  for (const floor_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done = tally::testing::serial_alone();
    if (c.exists) {
      done.floor.difference = 0.39;
      done.floor.ci = {0.0, 0.8};
    } else {
      done.floor.exists = false;
      done.floor.absence = absence;
    }
    const nlohmann::json document =
        nlohmann::json::parse(tally::report::json_export(done));
    EXPECT_EQ(document["noise_floor"], c.floor);
    EXPECT_EQ(document["no_noise_floor"], c.none);
  }
}

// The machine's readings at the start and the end as a pair, whatever each holds: two
// lists of two names are no object of one name to another.
TEST(Exports, KeepTheMachinesReadingsAtStartAndEndAPair) {
  struct readings_case {
    std::vector<std::string> start;
    std::vector<std::string> end;
    nlohmann::json expected;
  };
  const readings_case cases[] = {
      {{"performance", "powersave"},
       {"performance", "powersave"},
       nlohmann::json::array({nlohmann::json::array({"performance", "powersave"}),
                              nlohmann::json::array({"performance", "powersave"})})},
      {{"performance"},
       {"powersave"},
       nlohmann::json::array({"performance", "powersave"})},
      {{}, {"a", "b", "c"}, nlohmann::json::array({nullptr, {"a", "b", "c"}})},
  };
  for (const readings_case& c : cases) {
    SCOPED_TRACE(c.expected.dump());
    comparison done = tally::testing::serial_alone();
    done.host.start.governors = c.start;
    done.host.end.governors = c.end;
    done.host.start.frequencies_mhz = {2000.0, 2100.0};
    done.host.end.frequencies_mhz = {2000.0, 2100.0};
    const nlohmann::json machine =
        nlohmann::json::parse(tally::report::json_export(done))["machine"];
    EXPECT_EQ(machine["governor"], c.expected);
    EXPECT_EQ(machine["frequency_mhz"],
              nlohmann::json::array({{2000.0, 2100.0}, {2000.0, 2100.0}}));
  }
}

// Two builds paired round by round: every export says the ratio is the median of the
// rounds' own quotients, gives the medians' quotient beside it and, when the two part
// by more than the ratio's interval, the report's one line saying the rounds differed.
TEST(Exports, CarryTheRatioByRoundTheMediansQuotientAndTheirDisagreement) {
  const std::vector<double> mine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<double> alike;
  for (const double seconds : mine) {
    alike.push_back(seconds * 1.1);
  }
  // Every round 1.1 but the middle one, whose 0.9 makes the other build's median.
  std::vector<double> apart = alike;
  apart[4] = mine[4] * 0.9;
  struct pair_case {
    const char* what;
    std::vector<double> theirs;
    double quotient;
    bool differed;
  };
  const pair_case cases[] = {
      {"alike in every round", alike, 1.1, false},
      {"one round apart", apart, 0.9, true},
  };
  for (const pair_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison here;
    program_result result;
    result.name = "tally_par_a";
    result.seconds = mine;
    result.median = 5.0;
    here.results = {result};
    auto other = std::make_shared<comparison>();
    result.seconds = c.theirs;
    other->results = {result};
    here.against = other;
    here.pairs = tally::analysis::pair_builds(here, *other);
    ASSERT_EQ(here.pairs.size(), 1U);
    const std::string line = tally::analysis::pair_disagreement(here, here.pairs.front());
    ASSERT_EQ(line.empty(), !c.differed) << line;

    const nlohmann::json paired =
        nlohmann::json::parse(tally::report::json_export(here))["pairs"][0];
    ASSERT_TRUE(paired.contains("medians_quotient")) << paired;
    EXPECT_NEAR(paired["medians_quotient"].get<double>(), c.quotient, 1e-12);
    EXPECT_EQ(paired["rounds_differed"],
              c.differed ? nlohmann::json(line) : nlohmann::json());

    const std::string rows = tally::report::csv_export(here);
    EXPECT_NE(rows.find(",ratio_by_round,ratio_by_round_low,ratio_by_round_high,"
                        "pair_verdict,medians_quotient,rounds_differed,faster_than\n"),
              std::string::npos)
        << rows;
    // The line holds commas: quoted, it stays one cell.
    const std::string cells = c.differed ? "\"" + line + "\"" : "";
    EXPECT_TRUE(csv_row(rows, "tally_par_a")
                    .ends_with(",1.1000,1.0999,1.1001,slower," +
                               (c.differed ? std::string("0.9000,") : "1.1000,") + cells +
                               ","))
        << rows;

    const std::string table = tally::report::markdown_export(here);
    EXPECT_NE(table.find("| Program | --dir [s] | --against [s] | Ratio by round | 95% "
                         "interval |"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("\nThe ratio by round is the median of each round's "
                         "`--against` seconds over `--dir`'s, not the medians' "
                         "quotient.\n"),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find("\n- " + line + "\n") != std::string::npos, c.differed) << table;
  }
}

// A round something else held up is of no state: the JSON's rounds give it none, and
// list it among the disturbed rounds beside the states that leave it out.
TEST(Exports, SayWhichRoundsWereDisturbed) {
  const std::vector<double> transfers = {50e-9, 240e-9, 50e-9, 50e-9,  240e-9,
                                         50e-9, 4e-3,   50e-9, 240e-9, 50e-9};
  comparison done;
  program_result serial;
  serial.name = "tally_serial";
  serial.threads = 1;
  serial.seconds.assign(transfers.size(), 0.4);
  program_result parallel = serial;
  parallel.name = "tally_par_c";
  parallel.threads = 2;
  parallel.seconds.assign(transfers.size(), 0.2);
  done.results = {serial, parallel};
  tally::analysis::assess(done);
  for (const double transfer : transfers) {
    tally::analysis::round_findings round;
    round.threads = 2;
    round.transfer_seconds = transfer;
    round.transfers = 1000;
    done.round_costs.push_back(round);
  }
  tally::analysis::assess_by_state(done);
  const nlohmann::json states =
      nlohmann::json::parse(tally::report::json_export(done))["machine_states"];
  EXPECT_EQ(states["rounds"], nlohmann::json::parse(R"(["near", "far", "near", "near",
      "far", "near", null, "near", "far", "near"])"));
  EXPECT_EQ(states["disturbed_rounds"], nlohmann::json::array({6}));
  ASSERT_EQ(states["states"].size(), 2U);
  EXPECT_EQ(states["states"][1]["rounds"], nlohmann::json::array({1, 4, 8}));

  // Without one, the list is empty.
  done.round_costs[6].transfer_seconds = 50e-9;
  tally::analysis::assess_by_state(done);
  EXPECT_EQ(nlohmann::json::parse(
                tally::report::json_export(done))["machine_states"]["disturbed_rounds"],
            nlohmann::json::array());
}

// The gate on the --against build's pairs is recorded as the gate on a saved run is,
// saying it was paired and, after a second look at the rounds, whether that look
// confirmed it.
TEST(Exports, RecordTheGateOnThePairsAndWhetherASecondLookConfirmedIt) {
  tally::analysis::build_pair slower;
  slower.name = "tally_par_d";
  slower.ratio = 1.1;
  slower.ci = {1.08, 1.12};
  slower.rounds = 10;
  slower.verdict = "slower";
  tally::analysis::build_pair alike = slower;
  alike.ratio = 1.0;
  alike.ci = {0.99, 1.01};
  alike.verdict = "cannot_tell";
  struct gate_case {
    const char* what;
    std::optional<std::vector<tally::analysis::build_pair>> second;
    nlohmann::json gate;
  };
  const gate_case cases[] = {
      {"one look",
       std::nullopt,
       {{"threshold", 5.0},
        {"outcome", "failed"},
        {"slower", {"tally_par_d"}},
        {"paired", true},
        {"confirmed", nullptr}}},
      {"confirmed",
       std::vector<tally::analysis::build_pair>{slower},
       {{"threshold", 5.0},
        {"outcome", "failed"},
        {"slower", {"tally_par_d"}},
        {"paired", true},
        {"confirmed", true}}},
      {"not confirmed",
       std::vector<tally::analysis::build_pair>{alike},
       {{"threshold", 5.0},
        {"outcome", "passed"},
        {"slower", nlohmann::json::array()},
        {"paired", true},
        {"confirmed", false}}},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    done.against = std::make_shared<const comparison>();
    done.pairs = {slower};
    done.second_look = c.second;
    tally::analysis::record_paired_gate(done, 5.0);
    EXPECT_EQ(nlohmann::json::parse(tally::report::json_export(done))["gate"], c.gate);
  }
}

// The words of `line` between spaces and the separators of a table's cells.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line + " ") {
    if (c == ' ' || c == '|' || c == '<' || c == '>') {
      if (!word.empty() && word != "±") {
        words.push_back(word);
      }
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// The first line of `text` from `from` on that starts with `start`, or "".
std::string line_from(const std::string& text, const std::string& start,
                      const std::string& from = "") {
  const std::size_t after = from.empty() ? 0 : text.find(from);
  if (after == std::string::npos) {
    return "";
  }
  const std::size_t at = text.find("\n" + start, after);
  return at == std::string::npos ? ""
                                 : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The cells of an HTML row, each as its text without markup.
std::vector<std::string> html_cells(const std::string& row) {
  std::vector<std::string> cells;
  for (std::size_t at = row.find("<td"); at != std::string::npos;
       at = row.find("<td", at + 1)) {
    const std::size_t open = row.find('>', at) + 1;
    cells.push_back(row.substr(open, row.find("</td>", open) - open));
  }
  return cells;
}

// Five programs, explained by a probe whose costs were timed after each round, with
// figures that every other way of making them would give otherwise: each median is not
// the median of its seconds, each speed-up neither the medians' quotient nor the
// rounds' own, and each prediction over the rounds not the full probe's.
comparison explained_by_hand() {
  comparison done;
  done.prime_count = 204'648;
  const double medians[] = {0.4460, 0.2540, 0.2551, 0.2447, 0.2273};
  const double speedups[] = {1.0, 1.7431, 1.7362, 1.8187, 1.9641};
  tally::analysis::probe_findings probe;
  for (std::size_t at = 0; at < 5; ++at) {
    program_result result;
    result.name = tally::core::program_variants[at].name;
    result.threads = at == 0 ? 1 : 2;
    for (std::size_t round = 0; round < 6; ++round) {
      result.seconds.push_back(medians[at] * (1.02 + 0.01 * static_cast<double>(round)));
    }
    result.wall_seconds = result.seconds;
    result.cpu_use = std::vector<double>(6, 1.0);
    result.median = medians[at];
    result.median_ci = {medians[at] * 0.99, medians[at] * 1.01};
    result.min = result.seconds.front();
    result.max = result.seconds.back();
    result.speedup = speedups[at];
    result.speedup_ci = {speedups[at] * 0.98, speedups[at] * 1.01};
    result.bound = at == 0 ? 1.0 : 2.0;
    result.efficiency = speedups[at] / result.threads;
    if (at > 0) {
      tally::views::probed_step step;
      step.programs = {result.name};
      step.plain_seconds = 0.22;
      step.view.seconds = 0.23;
      step.view.threads = {{100, 1000, 1, 1, 0, 0.2, 0.0, 0.0, 0.2, {}},
                           {100, 1000, 1, 1, 1, 0.2, 0.0, 0.0, 0.2, {}}};
      probe.steps.push_back(step);
      tally::analysis::explanation why;
      why.step = at - 1;
      why.predicted.speedup = 1.5 + 0.111 * static_cast<double>(at);
      why.round_speedups = std::vector<double>(6, 1.9);
      why.round_predicted = {1.6 + 0.0713 * static_cast<double>(at), {1.5, 2.0}};
      // One prediction the model cannot tell, by the seconds it leaves open.
      why.open_seconds = at == 3 ? 0.004 : 0.0;
      result.why = why;
    }
    done.results.push_back(result);
  }
  done.probe = probe;
  done.round_costs = std::vector<tally::analysis::round_findings>(6);
  tally::analysis::decide_by_rounds(done);
  return done;
}

// Each program's median, speed-up and prediction, in one comparison, is the one figure
// of the model in every writer, to the places each prints.
TEST(Exports, EveryWriterPrintsTheModelsFigures) {
  using tally::text::formatted;
  const comparison done = explained_by_hand();
  const nlohmann::json json = nlohmann::json::parse(tally::report::json_export(done));
  const std::string csv = tally::report::csv_export(done);
  const std::string markdown = tally::report::markdown_export(done);
  const std::string html = tally::report::html_export(done, {});
  const std::string summary = tally::report::summary_report(done);
  const std::string why = tally::report::why_report(done);
  for (std::size_t at = 0; at < done.results.size(); ++at) {
    const program_result& result = done.results[at];
    SCOPED_TRACE(result.name);
    const double predicted =
        result.why ? tally::analysis::prediction_shown(*result.why).speedup : 0.0;
    EXPECT_EQ(json["results"][at]["median"].get<double>(), result.median);
    EXPECT_EQ(json["results"][at]["speedup"].get<double>(), result.speedup);
    EXPECT_EQ(cell_of(csv, result.name, "median"),
              text::formatted("%.4f", result.median));
    EXPECT_EQ(cell_of(csv, result.name, "speedup"),
              text::formatted("%.4f", result.speedup));
    const std::vector<std::string> row =
        words_of(line_from(markdown, "| `" + result.name + "`"));
    ASSERT_GE(row.size(), 6u) << markdown;
    EXPECT_EQ(row[1], text::formatted("%.3f", result.median));
    EXPECT_EQ(row[5], text::formatted("%.2f", result.speedup));
    const std::vector<std::string> page =
        html_cells(line_from(html, "<tr><th scope=\"row\"><code>" + result.name));
    ASSERT_GE(page.size(), 5u) << html;
    EXPECT_EQ(page[0], text::formatted("%.3f", result.median));
    EXPECT_EQ(page[4], text::formatted("%.2f", result.speedup));
    const std::vector<std::string> line = words_of(line_from(summary, result.name + " "));
    ASSERT_GE(line.size(), 5u) << summary;
    EXPECT_EQ(line[1], text::formatted("%.3f", result.median));
    EXPECT_EQ(line[4], text::formatted("%.2f", result.speedup));
    if (!result.why) {
      continue;
    }
    EXPECT_EQ(json["results"][at]["predicted_speedup"].get<double>(), predicted);
    EXPECT_EQ(json["results"][at]["prediction_open_seconds"].get<double>(),
              result.why->open_seconds);
    EXPECT_EQ(cell_of(csv, result.name, "predicted_speedup"),
              text::formatted("%.4f", predicted));
    EXPECT_EQ(row.back(), text::formatted("%.2f", predicted));
    const std::vector<std::string> explained = html_cells(line_from(
        html, "<tr><th scope=\"row\"><code>" + result.name, "id=\"predicted-table\""));
    ASSERT_GE(explained.size(), 2u) << html;
    EXPECT_EQ(explained[0], text::formatted("%.2f", result.speedup));
    EXPECT_EQ(explained[1], text::formatted("%.2f", predicted));
    const std::vector<std::string> reason = words_of(line_from(why, result.name + " "));
    ASSERT_GE(reason.size(), 3u) << why;
    EXPECT_EQ(reason[1], text::formatted("%.2f", result.speedup));
    EXPECT_EQ(reason[2], text::formatted("%.2f", predicted));
  }
}

// Below five rounds nothing is decided: the report shows each figure without an
// interval and no verdict, and says why in one line in the words the rounds' count
// takes; the exports hold nulls and empty cells where the intervals would be. Five
// rounds show them all.
TEST(Exports, ShowNoIntervalAndNoVerdictFromFewerThanFiveRounds) {
  struct rounds_case {
    std::int32_t rounds;
    const char* why;  // the line saying why, or nothing from five rounds
  };
  const rounds_case cases[] = {
      {1,
       "fewer than 5 rounds decide nothing: one round has no spread to take an interval "
       "from, so no interval and no verdict is shown; --runs 5 or more gives them\n"},
      {4,
       "fewer than 5 rounds decide nothing: an interval from 4 spans little more than "
       "the runs themselves, so no interval and no verdict is shown; --runs 5 or more "
       "gives them\n"},
      {5, nullptr},
  };
  for (const rounds_case& c : cases) {
    SCOPED_TRACE(c.rounds);
    const bool decided = c.why == nullptr;
    // tally_par_d at twice the twins' speed in every round, far more than the tick can
    // make, which five rounds call faster and fewer must not.
    const auto rounds = [&c](double seconds) {
      return std::vector<double>(static_cast<std::size_t>(c.rounds), seconds);
    };
    comparison made = tally::testing::stock_rounds(
        {rounds(0.42), rounds(0.2), rounds(0.2), rounds(0.2), rounds(0.1)});
    made.used.runs = c.rounds;
    made.used.warmup_runs = 0;
    const comparison done = tally::testing::assessed(made);
    const std::string report = tally::report::terminal_report(done);
    const std::size_t row = report.find("\ntally_par_d ");
    ASSERT_NE(row, std::string::npos) << report;
    const std::string par_d = report.substr(row + 1, report.find('\n', row + 1) - row);
    EXPECT_EQ(par_d.find(" ± ") != std::string::npos, decided) << par_d;
    const std::size_t floor = report.find("\nnoise floor: ");
    ASSERT_NE(floor, std::string::npos) << report;
    EXPECT_EQ(report.substr(floor, report.find('\n', floor + 1) - floor).find('[') !=
                  std::string::npos,
              decided)
        << report;
    EXPECT_EQ(report.find("tally_par_d faster than tally_par_a") != std::string::npos,
              decided)
        << report;
    if (!decided) {
      EXPECT_EQ(report.find("cannot tell"), std::string::npos) << report;
    }
    const std::string line = decided ? "fewer than 5 rounds" : c.why;
    EXPECT_EQ(tally::testing::says(report, line), !decided) << report;

    const nlohmann::json document =
        nlohmann::json::parse(tally::report::json_export(done));
    for (const nlohmann::json& entry : document["results"]) {
      EXPECT_EQ(entry["median_ci"].is_null(), !decided) << entry["program"];
      EXPECT_EQ(entry["speedup_ci"].is_null(), !decided) << entry["program"];
    }
    EXPECT_EQ(document["noise_floor"]["ci"].is_null(), !decided);
    for (const nlohmann::json& judged : document["verdicts"]) {
      EXPECT_EQ(judged.contains("not_judged"), !decided) << judged;
      EXPECT_EQ(judged["ci"].is_null(), !decided) << judged;
    }
    // tally_par_d's row: its interval's four cells empty or filled.
    const std::string rows = tally::report::csv_export(done);
    const std::size_t csv_at = rows.find("\ntally_par_d,");
    ASSERT_NE(csv_at, std::string::npos) << rows;
    EXPECT_EQ(rows.substr(csv_at).find(",,,,") != std::string::npos, !decided) << rows;
    const std::string table = tally::report::markdown_export(done);
    const std::string speedup_alone =
        tally::text::formatted("| %.2f | – |", done.results[4].speedup);
    EXPECT_EQ(table.find(speedup_alone) != std::string::npos, !decided) << table;
    EXPECT_EQ(table.find("fewer than 5 rounds decide nothing") != std::string::npos,
              !decided)
        << table;
  }
}

// Too few rounds: every writer names the option that would give more, --max-runs when
// --precision chose the runs, in the model's one sentence, the page's in one paragraph.
TEST(Exports, NameTheOptionThatGivesMoreRounds) {
  for (const double precision : {0.0, 2.0}) {
    SCOPED_TRACE(precision);
    const std::vector<double> three(3, 0.2);
    comparison made =
        tally::testing::stock_rounds({{0.4, 0.4, 0.4}, three, three, three, three});
    made.used.runs = 3;
    made.used.warmup_runs = 0;
    made.used.precision_percent = precision;
    const comparison done = tally::testing::assessed(made);
    const std::string option = precision > 0.0 ? "--max-runs 5" : "--runs 5";
    const std::string html = tally::report::html_export(done, {});
    EXPECT_NE(html.find(option + " or more gives them</p>"), std::string::npos) << html;
    const std::string table = tally::report::markdown_export(done);
    EXPECT_NE(table.find("`" + option + "` or more gives them"), std::string::npos)
        << table;
    const std::string report = tally::report::terminal_report(done);
    EXPECT_NE(report.find(option + " or more gives them"), std::string::npos) << report;
  }
}

}  // namespace
