// Tests builds of this source with tally_par_c's and tally_par_d's team changed, run
// as a user runs them: what their files say, what they count, and what tally_compare
// says of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/workload_bound.hpp"
#include "core/variants.hpp"
#include "inputs/program_build.hpp"
#include "team_builds.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/program_output.hpp"
#include "tests/support/sieve.hpp"
#include "tests/support/stand_ins.hpp"
#include "views/probe_document.hpp"
#include "views/round_costs_document.hpp"

namespace tally::testing {
void PrintTo(const team_build& build, std::ostream* os) { *os << build.dir; }
}  // namespace tally::testing

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tally::testing::team_build;

// The step `program` is built with in `build`: the table's, on the build's team for
// tally_par_c and tally_par_d.
tally::core::step_variant step_in(const team_build& build, const std::string& program) {
  tally::core::step_variant step =
      tally::core::program_variants[tally::core::program_index(program)].step;
  if (program == "tally_par_c" || program == "tally_par_d") {
    step.threads = build.team;
  }
  return step;
}

class TeamBuild : public ::testing::TestWithParam<team_build> {};

TEST_P(TeamBuild, EachProgramsNoteSaysItsTeamAndEachCountsThePrimes) {
  const std::int32_t primes = tally::testing::sieve_prime_count(1000001, 4000000);
  for (const tally::core::program_variant& listed : tally::core::program_variants) {
    SCOPED_TRACE(listed.name);
    const std::string path = fs::path(GetParam().dir) / listed.name;
    const tally::inputs::program_build build = tally::inputs::read_program_build(path);
    ASSERT_TRUE(build.step.has_value()) << build.note_failure << build.failure;
    EXPECT_EQ(build.noted_program, listed.name);
    EXPECT_EQ(*build.step, step_in(GetParam(), listed.name));
    const tally::testing::child_result run = tally::testing::run_child(path);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(tally::testing::is_run_output(run.out, primes)) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// The build's own probe run as tally_compare runs it: a slot for each thread of each
// step's team, so that every thread of the team is seen and no two share a slot (under
// ThreadSanitizer, the check that the probe's own threads do not race).
TEST_P(TeamBuild, ItsProbeSeesEachThreadOfEachStepsTeam) {
  const std::vector<std::int32_t> work =
      tally::analysis::candidate_workload(1000001, 4000000).work;
  const tally::views::range_expectations expected{
      1000001,
      4000000,
      tally::testing::sieve_prime_count(1000001, 4000000),
      std::accumulate(work.begin(), work.end(), std::int64_t{0}),
      {}};
  const std::string probe = (fs::path(GetParam().dir) / "tally_probe").string();
  const tally::testing::child_result full =
      tally::testing::run_child(probe, {}, {"OMP_PROC_BIND=spread", "OMP_PLACES=cores"});
  ASSERT_EQ(full.exit_status, 0) << full.err;
  const tally::views::probe_document read =
      tally::views::read_probe_document(full.out, expected);
  std::vector<tally::core::step_variant> steps;
  for (const tally::views::probed_step& probed : read.steps) {
    SCOPED_TRACE(probed.programs.front());
    EXPECT_EQ(probed.step, step_in(GetParam(), probed.programs.front()));
    EXPECT_EQ(probed.refusal, "");
    EXPECT_EQ(probed.view.threads.size(), static_cast<std::size_t>(probed.step.threads));
    steps.push_back(probed.step);
  }
  const tally::testing::child_result round = tally::testing::run_child(
      probe, {"--round-costs"}, {"OMP_PROC_BIND=spread", "OMP_PLACES=cores"});
  ASSERT_EQ(round.exit_status, 0) << round.err;
  const tally::views::round_costs costs =
      tally::views::read_round_costs_document(round.out, steps, {});
  EXPECT_EQ(costs.teams.size(), GetParam().team == 2 ? 1U : 2U);
}

// Each build's own tally_compare over it: every program bounded and explained on its
// own team by the build's own probe, and a team beyond the CPUs named as such.
TEST_P(TeamBuild, TallyCompareBoundsAndExplainsEachProgramOnItsOwnTeam) {
  const tally::testing::scratch_directory scratch;
  const fs::path exported = scratch.path() / "out.json";
  const tally::testing::child_result run =
      tally::testing::run_child(tally::testing::tally_compare_path,
                                {"--dir", GetParam().dir, "--runs", "3", "--warmup", "0",
                                 "--export-json", exported.string()},
                                {"TMPDIR=" + scratch.path().string()});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(fs::exists(exported)) << run.err;
  const json document = json::parse(tally::testing::read_file(exported));
  EXPECT_EQ(document["count"], tally::testing::sieve_prime_count(1000001, 4000000));
  const std::int32_t team = GetParam().team;
  // The header says each team, as it says the schedules; where their threads were
  // seen follows, which a sanitizer's own threads can widen.
  const std::string teams = "2 threads (tally_par_a, tally_par_b) and " +
                            std::to_string(team) + (team == 1 ? " thread" : " threads") +
                            " (tally_par_c, tally_par_d)";
  EXPECT_TRUE(tally::testing::says(run.out, teams)) << run.out;

  const double usable = document["machine"]["usable_cpus"].get<double>();
  const tally::analysis::workload walked =
      tally::analysis::candidate_workload(1000001, 4000000);
  ASSERT_EQ(document["results"].size(), tally::core::program_count);
  for (const json& entry : document["results"]) {
    const std::string program = entry["program"];
    SCOPED_TRACE(program);
    const tally::core::step_variant step = step_in(GetParam(), program);
    EXPECT_EQ(entry["threads"], step.threads);
    if (step.schedule == tally::core::schedule_kind::serial) {
      continue;
    }
    const double bound =
        step.schedule == tally::core::schedule_kind::dynamic
            ? tally::analysis::dynamic_bound(walked.work, step.chunk, step.threads)
            : tally::analysis::static_split_bound(walked.work, step.threads);
    EXPECT_DOUBLE_EQ(entry["bound"].get<double>(), bound);
    // A team beyond the CPUs shares them by time slices, and a thread of a large team on
    // busy CPUs (eight here, beside the other tests) may do too little of the work to be
    // told at work: then it is not explained, for that alone.
    const bool large = step.threads > usable || step.threads > 4;
    if (large && !entry["predicted_speedup"].is_number()) {
      EXPECT_LT(entry["threads_seen"].get<std::int32_t>(), step.threads) << run.out;
      continue;
    }
    // Explained by the probe's view of its own step: one entry per thread of its team,
    // its hand-outs the schedule's.
    ASSERT_TRUE(entry["predicted_speedup"].is_number()) << run.out;
    const json& handouts = entry["threads_view"]["handouts"];
    ASSERT_EQ(handouts.size(), static_cast<std::size_t>(step.threads));
    std::int64_t handed_out = 0;
    for (const json& count : handouts) {
      handed_out += count.get<std::int64_t>();
    }
    EXPECT_EQ(handed_out, step.schedule == tally::core::schedule_kind::dynamic
                              ? (1500000 + step.chunk - 1) / step.chunk
                              : step.threads);
  }
  bool beyond = false;
  for (const json& noted : document["notes"]) {
    const std::string kind = noted["kind"];
    const std::string text = noted["text"];
    beyond = beyond || kind == "beyond_cpus";
    if (kind != "above_bound" && kind != "too_efficient") {
      continue;
    }
    // A figure a busy machine makes impossible may be called suspect, but only against
    // the program's own bound and team: one bound on two threads would call a true 3.8
    // on four suspect.
    const std::string program = noted["program"];
    const tally::core::step_variant step = step_in(GetParam(), program);
    const double bound =
        step.schedule == tally::core::schedule_kind::dynamic
            ? tally::analysis::dynamic_bound(walked.work, step.chunk, step.threads)
            : tally::analysis::static_split_bound(walked.work, step.threads);
    char expected[64];
    if (kind == "above_bound") {
      std::snprintf(expected, sizeof expected, "above the %.2f its schedule allows",
                    bound);
    } else {
      std::snprintf(expected, sizeof expected, "more than %d threads can give",
                    step.threads);
    }
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
  EXPECT_EQ(beyond, team > usable) << run.out;
}

std::string team_name(const ::testing::TestParamInfo<team_build>& param_info) {
  return "Of" + std::to_string(param_info.param.team);
}

INSTANTIATE_TEST_SUITE_P(TeamBuilds, TeamBuild,
                         ::testing::ValuesIn(tally::testing::team_builds), team_name);

}  // namespace
