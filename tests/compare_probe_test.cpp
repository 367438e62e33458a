// Tests tally_compare's use of tally_probe as a user meets it: the predicted speed-ups
// and their exports over a stand-in probe, and a probe missing, failing or printing
// what it should not refused with one line naming it, the rest of the report printed.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::CompareOverStandIns;
using tally::testing::read_file;
using tally::testing::says;

TEST_F(CompareOverStandIns, ShowsAndExportsThePredictionsFromTheProbe) {
  const fs::path json = dir_ / "out.json";
  const fs::path csv = dir_ / "out.csv";
  const fs::path markdown = dir_ / "out.md";
  const child_result result =
      compare({"--why", "--runs", "1", "--what-if", "--export-json", json.string(),
               "--export-csv", csv.string(), "--export-markdown", markdown.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Costs per thread at the round's costs: 20 ns a hand-out of one, 30 ns a critical
  // section, 10 ns an atomic update, 50 ns a hand-out of 100; the transfer between the
  // first two CPUs this process may use, where the stand-in says its threads ran.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<std::size_t> cpus;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      cpus.push_back(cpu);
    }
  }
  ASSERT_EQ(cpus.size(), 2U);
  const std::string transfer_line = "cache line between CPUs " + std::to_string(cpus[0]) +
                                    " and " + std::to_string(cpus[1]) + ": 50 ns\n";
  for (const char* shown :
       {"why, from tally_probe",
        "hand-outs per thread at 20 ns: 0.015 s; 102\u202f354 critical sections per "
        "thread at "
        "30 ns: 0.003 s",
        "tally_par_a: 115\u202f690 critical sections per thread at 30 ns: 0.003 s; "
        "uneven "
        "shares: ",
        "costs timed after each of the 1 rounds in the programs' own loops, median, too "
        "few rounds for an interval:\n  atomic update 10 ns; critical section 30 ns; "
        "hand-out of dynamic,1 20 ns; hand-out of dynamic,100 50 ns\n",
        transfer_line.c_str(), "team start 100 µs",
        "what if, measured by tally_probe --sweep", "dynamic,1000"}) {
    EXPECT_TRUE(says(result.out, shown)) << shown << "\n" << result.out;
  }

  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  EXPECT_EQ(document["results"][0]["predicted_speedup"], nullptr);
  for (std::size_t slot = 1; slot < 5; ++slot) {
    const nlohmann::json& entry = document["results"][slot];
    SCOPED_TRACE(entry["program"].get<std::string>());
    EXPECT_GT(entry["predicted_speedup"].get<double>(), 1.0);
    // Every step of the stand-in probe is the static split of the fixed range.
    EXPECT_NEAR(entry["load_balance"].get<double>(), 0.885, 0.001);
    for (const char* field :
         {"candidates", "work", "handouts", "busy_seconds", "idle_seconds"}) {
      EXPECT_EQ(entry["threads_view"][field].size(), 2U) << field;
    }
    EXPECT_EQ(entry["threads_view"]["candidates"][0], 750000);
  }
  const nlohmann::json& costs = document["costs"];
  EXPECT_DOUBLE_EQ(costs["team_start_seconds"].get<double>(), 0.0001);
  EXPECT_DOUBLE_EQ(costs["handout_seconds"]["1"].get<double>(), 2e-8);
  EXPECT_DOUBLE_EQ(costs["handout_seconds"]["100"].get<double>(), 2e-8);
  EXPECT_DOUBLE_EQ(costs["critical_seconds"].get<double>(), 2e-8);
  EXPECT_DOUBLE_EQ(costs["atomic_seconds"].get<double>(), 2e-8);
  EXPECT_EQ(document["what_if"].size(), 15U);

  EXPECT_NE(read_file(csv).find(",load_balance,predicted_speedup"), std::string::npos);
  EXPECT_NE(read_file(markdown).find("| Load balance | Predicted |"), std::string::npos);
}

// A probe that cannot time the costs after each round: every program is still
// explained, from the full probe's costs, and one line says so and why.
TEST_F(CompareOverStandIns, ExplainsFromTheFullProbeAloneWhenRoundsCannotBeTimed) {
  struct round_case {
    const char* fault;
    std::string line;
  };
  const round_case cases[] = {
      {"tally_probe:round_costs_exit",
       "predicted from the full probe's costs alone: tally_probe: with --round-costs: "
       "exited with status 3; standard error: \"fake: failing on purpose\\n\"\n"},
      {"tally_probe:round_costs_malformed",
       "predicted from the full probe's costs alone: tally_probe printed what is not its "
       "report: with --round-costs: round_costs: has no \"teams\"\n"},
      {"tally_probe:round_costs_foreign_cpu",
       "predicted from the full probe's costs alone: tally_probe printed what is not its "
       "report: with --round-costs: round_costs.cpus[0]: is CPU 65000, which this "
       "process "
       "may not run on\n"},
      {"tally_probe:round_costs_absurd",
       "predicted from the full probe's costs alone: tally_probe: with --round-costs: "
       "round "
       "1's costs cannot be true: at them tally_par_a's raises and hand-outs would take "
       "5784.500 s, its whole step "},
  };
  for (const round_case& c : cases) {
    SCOPED_TRACE(c.fault);
    const fs::path json = dir_ / "out.json";
    const child_result result =
        compare({"--why", "--runs", "2", "--export-json", json.string()},
                {std::string("FAKE_TALLY_FAULT=") + c.fault});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(says(result.out, c.line)) << result.out;
    EXPECT_NE(result.out.find("costs here, 2 threads, median ± MAD: team start 100 µs"),
              std::string::npos)
        << result.out;
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    EXPECT_GT(document["results"][3]["predicted_speedup"].get<double>(), 1.0);
  }
}

TEST_F(CompareOverStandIns, RefusesABadOrMissingProbeInOneLineAfterTheReport) {
  // What stands under tally_probe's name.
  enum class probe_file { stand_in, directory, nothing };
  struct probe_case {
    const char* what;
    const char* fault;  // of the stand-in probe
    probe_file file;
    std::string message;
  };
  const probe_case cases[] = {
      {"failing", "tally_probe:exit", probe_file::stand_in,
       "tally_probe: exited with status 3; standard error: \"fake: failing on "
       "purpose\\n\""},
      {"failing only at the team's start", "tally_probe:team_start_exit",
       probe_file::stand_in,
       "tally_probe: with --team-start: exited with status 3; standard error: \"fake: "
       "failing on purpose\\n\""},
      {"cut short", "tally_probe:malformed", probe_file::stand_in,
       "tally_probe: printed what is not its report: its output: is not one JSON "
       "document"},
      // Last: the others need the probe.
      {"a directory", "", probe_file::directory,
       "tally_probe: " + (dir_ / "tally_probe").string() + " is a directory"},
      {"missing", "", probe_file::nothing, "tally_probe: not found in " + dir_.string()},
  };
  for (const probe_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file != probe_file::stand_in) {
      fs::remove(dir_ / "tally_probe");
    }
    if (c.file == probe_file::directory) {
      fs::create_directory(dir_ / "tally_probe");
    }
    const fs::path json = dir_ / "out.json";
    const child_result result = compare({"--runs", "1", "--export-json", json.string()},
                                        {std::string("FAKE_TALLY_FAULT=") + c.fault});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.err.starts_with("tally_compare: " + c.message)) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    // The rest of the report and the exports, without predictions.
    EXPECT_NE(result.out.find("all five agree"), std::string::npos);
    EXPECT_NE(result.out.find("tally_par_d "), std::string::npos);
    EXPECT_EQ(result.out.find("why, from tally_probe"), std::string::npos);
    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    EXPECT_EQ(document["results"][3]["predicted_speedup"], nullptr);
    EXPECT_EQ(document["costs"], nullptr);
  }
}

// A view of one step that is not the step's costs that step's programs their why, in
// one line each, and nothing else: the others are explained and the run stands.
TEST_F(CompareOverStandIns, ExplainsTheOtherStepsWhenOneStepsViewIsRefused) {
  const fs::path json = dir_ / "out.json";
  const child_result result =
      compare({"--why", "--runs", "1", "--export-json", json.string()},
              {"FAKE_TALLY_FAULT=tally_probe:wrong_work"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  for (const char* program : {"tally_par_a", "tally_par_b"}) {
    EXPECT_TRUE(
        says(result.out, std::string(program) +
                             ": not explained, as tally_probe printed what is not "
                             "its view of its step: steps[0].view.threads_view: "
                             "counts 1500000 candidates, "))
        << result.out;
  }
  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  EXPECT_EQ(document["results"][1]["predicted_speedup"], nullptr);
  EXPECT_EQ(document["results"][2]["predicted_speedup"], nullptr);
  EXPECT_GT(document["results"][3]["predicted_speedup"].get<double>(), 1.0);
  EXPECT_GT(document["results"][4]["predicted_speedup"].get<double>(), 1.0);
  EXPECT_EQ(document["instrumentation_overhead"].size(), 2U);
}

// A probe that says something on standard error and still gives its document may
// have ignored a setting, as a program may: a note says so, on one line.
TEST_F(CompareOverStandIns, NotesWhatAProbeThatSucceededSaidOnStandardError) {
  const char* const faults[] = {"tally_probe:complain",
                                "tally_probe:team_start_complain"};
  const std::string text =
      "tally_probe wrote to standard error while it ran: \"fake: invalid value for "
      "?]0;FAKE_SETTING?\\n\": a setting it was given may have been ignored";
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    const fs::path json = dir_ / "out.json";
    const child_result result =
        compare({"--why", "--runs", "1", "--export-json", json.string()},
                {std::string("FAKE_TALLY_FAULT=") + fault});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("why, from tally_probe"), std::string::npos) << result.out;
    EXPECT_TRUE(says(result.out, "\nnote: " + text + "\n")) << result.out;
    const nlohmann::json notes = nlohmann::json::parse(read_file(json))["notes"];
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(
        notes.back(),
        nlohmann::json({{"kind", "stderr"}, {"program", "tally_probe"}, {"text", text}}));
  }
}

TEST_F(CompareOverStandIns, DrawsTheThreadsOrSaysWhyNot) {
  const fs::path chart = dir_ / "threads.svg";
  child_result result = compare({"--runs", "1", "--plot-threads", chart.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string drawn = read_file(chart);
  EXPECT_NE(drawn.find("<svg"), std::string::npos);
  EXPECT_NE(drawn.find("tally_par_d thread 1"), std::string::npos);

  fs::remove(chart);
  fs::remove(dir_ / "tally_probe");
  result = compare({"--runs", "1", "--plot-threads", chart.string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "tally_compare: tally_probe: not found in " + dir_.string() +
                "\ntally_compare: cannot draw " + chart.string() +
                ": tally_probe was not read, so there are no threads to draw\n");
  EXPECT_FALSE(fs::exists(chart));
}

}  // namespace
