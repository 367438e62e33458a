// Tests that what tally_compare says of a program comes from that program's build: a
// real build of this source with tally_par_d's chunk changed, with its own probe and
// with another build's, one with tally_par_a's team changed, which leaves no noise
// floor, and a program whose file says nothing of its step.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "analysis/workload_bound.hpp"
#include "core/candidates.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tally::testing::child_result;
using tally::testing::CompareOverStandIns;
using tally::testing::read_file;
using tally::testing::says;
using tally::testing::scratch_directory;

constexpr std::int32_t changed_chunk = 1000;

// tally_compare over the programs of `dir`, one recorded run, its JSON export read back.
struct compared {
  child_result run;
  json document;
};

compared compare_in(const fs::path& dir, const fs::path& scratch) {
  const fs::path exported = scratch / "out.json";
  compared done;
  done.run =
      tally::testing::run_child(tally::testing::tally_compare_path,
                                {"--why", "--dir", dir.string(), "--runs", "1",
                                 "--warmup", "0", "--export-json", exported.string()},
                                {"TMPDIR=" + scratch.string()});
  if (fs::exists(exported)) {
    done.document = json::parse(read_file(exported));
  }
  return done;
}

const json& result_of(const json& document, const std::string& program) {
  for (const json& entry : document["results"]) {
    if (entry["program"] == program) {
      return entry;
    }
  }
  throw std::runtime_error("no result for " + program);
}

// The chunk-1000 build under its own probe: every label, bound and hand-out count is
// that build's, none the stock build's.
TEST(ChangedBuild, IsExplainedByItsOwnStepEverywhere) {
  const scratch_directory scratch;
  const compared done = compare_in(TALLY_CHANGED_BUILD_DIR, scratch.path());
  ASSERT_EQ(done.run.exit_status, 0) << done.run.err;
  const std::string& report = done.run.out;

  const json& par_d = result_of(done.document, "tally_par_d");
  EXPECT_EQ(par_d["schedule"], "dynamic,1000");
  EXPECT_EQ(par_d["raise"], "atomic update");
  EXPECT_EQ(par_d["not_explained"], nullptr);
  const tally::analysis::workload walked =
      tally::analysis::candidate_workload(1000001, 4000000);
  EXPECT_DOUBLE_EQ(par_d["bound"].get<double>(),
                   tally::analysis::dynamic_bound(walked.work, changed_chunk,
                                                  par_d["threads"].get<std::int32_t>()));
  const std::int32_t candidates = tally::core::candidate_count(1000001, 4000000);
  const std::int32_t handouts = (candidates + changed_chunk - 1) / changed_chunk;
  EXPECT_EQ(par_d["prediction"]["handouts"], handouts);
  const json& seen = par_d["threads_view"]["handouts"];
  EXPECT_EQ(seen[0].get<std::int64_t>() + seen[1].get<std::int64_t>(), handouts);
  EXPECT_TRUE(done.document["costs"]["handout_seconds"].contains("1000"));
  EXPECT_FALSE(done.document["costs"]["handout_seconds"].contains("100"));

  EXPECT_NE(report.find("hand-out of dynamic,1000 "), std::string::npos) << report;
  const std::size_t overhead = report.find("instrumented steps against plain ones:");
  ASSERT_NE(overhead, std::string::npos) << report;
  EXPECT_NE(report.substr(overhead, report.find('\n', overhead) - overhead)
                .find(", dynamic,1000 "),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("dynamic,100)"), std::string::npos) << report;
  EXPECT_EQ(report.find("dynamic,100 "), std::string::npos) << report;
  const std::size_t losses = report.find("\ntally_par_d: ");
  ASSERT_NE(losses, std::string::npos) << report;
  // The line with the parts it was folded into, each indented under it.
  std::size_t line_end = report.find('\n', losses + 1);
  while (line_end != std::string::npos && report.compare(line_end, 3, "\n  ") == 0) {
    line_end = report.find('\n', line_end + 1);
  }
  const std::string losses_line =
      tally::testing::as_said(report.substr(losses + 1, line_end - losses - 1));
  // The slowest thread's share of the 1 500 hand-outs, about half.
  const std::size_t per_thread = losses_line.find(" hand-outs per thread ");
  ASSERT_NE(per_thread, std::string::npos) << losses_line;
  const std::size_t count_from = losses_line.find_last_of(":;", per_thread) + 2;
  const int slowest = std::stoi(losses_line.substr(count_from, per_thread - count_from));
  EXPECT_GT(slowest, handouts / 2 - 50) << losses_line;
  EXPECT_LT(slowest, handouts / 2 + 50) << losses_line;
  EXPECT_EQ(report.find("15\u202f000 hand-outs"), std::string::npos) << report;
  EXPECT_EQ(report.find("not explained"), std::string::npos) << report;
}

// A noise floor over the stock build, where tally_par_a and tally_par_b are one build
// under two names, and none once tally_par_a's team is changed in core/variants.hpp
// and tally_par_b's is not: their difference would then be the teams', not the
// machine's.
TEST(ChangedBuild, HasANoiseFloorOnlyWhileTallyParAAndTallyParBAreOneBuild) {
  struct floor_case {
    const char* what;
    fs::path dir;
    const char* absence;  // empty for a floor
  };
  const floor_case cases[] = {
      {"tally_par_a on another team", TALLY_PAR_A_TEAM_DIR,
       "tally_par_a and tally_par_b are not one build here (their steps differ), so the "
       "verdicts rest on their intervals alone"},
      {"the stock build", fs::path(tally::testing::built_programs[0].path).parent_path(),
       ""},
  };
  for (const floor_case& c : cases) {
    SCOPED_TRACE(c.what);
    const scratch_directory scratch;
    const compared done = compare_in(c.dir, scratch.path());
    ASSERT_EQ(done.run.exit_status, 0) << done.run.err;
    ASSERT_TRUE(done.document.contains("no_noise_floor")) << done.document;
    if (std::string(c.absence).empty()) {
      EXPECT_TRUE(done.document["noise_floor"].is_object()) << done.document;
      EXPECT_EQ(done.document["no_noise_floor"], nullptr);
      EXPECT_TRUE(says(done.run.out,
                       "\nnoise floor: tally_par_b against tally_par_a, one build "
                       "under two names: "))
          << done.run.out;
    } else {
      EXPECT_EQ(done.document["noise_floor"], nullptr);
      EXPECT_EQ(done.document["no_noise_floor"], c.absence);
      EXPECT_TRUE(
          says(done.run.out, std::string("\nno noise floor: ") + c.absence + "\n"))
          << done.run.out;
      EXPECT_FALSE(says(done.run.out, "one build under two names")) << done.run.out;
    }
  }
}

// The chunk-1000 programs beside the stock build's probe: the one program whose step
// the probe did not time is named in one line and not explained; the rest are.
TEST(ChangedBuild, BesideAnotherBuildsProbeIsNotExplained) {
  const scratch_directory scratch;
  const fs::path dir = scratch.path() / "mixed";
  fs::create_directory(dir);
  for (const auto& program : tally::testing::built_programs) {
    fs::create_symlink(fs::path(TALLY_CHANGED_BUILD_DIR) / program.name,
                       dir / program.name);
  }
  fs::create_symlink(tally::testing::tally_probe_path, dir / "tally_probe");
  const compared done = compare_in(dir, scratch.path());
  ASSERT_EQ(done.run.exit_status, 0) << done.run.err;

  const std::string line =
      "tally_par_d: not explained, as it was built as dynamic,1000 with atomic updates "
      "on 2 threads, but tally_probe timed dynamic,100 with atomic updates on 2\n";
  EXPECT_TRUE(says(done.run.out, line)) << done.run.out;
  const json& par_d = result_of(done.document, "tally_par_d");
  EXPECT_EQ(par_d["not_explained"], line.substr(0, line.size() - 1));
  EXPECT_EQ(par_d["predicted_speedup"], nullptr);
  EXPECT_EQ(done.run.out.find("tally_par_d: 204\u202f648 atomic updates"),
            std::string::npos);
  for (const char* explained : {"tally_par_a", "tally_par_b", "tally_par_c"}) {
    SCOPED_TRACE(explained);
    EXPECT_NE(result_of(done.document, explained)["predicted_speedup"], nullptr);
    EXPECT_EQ(result_of(done.document, explained)["not_explained"], nullptr);
  }
}

// A stand-in whose file carries no note: its speed-up is shown, but neither its
// bound nor an explanation, and one line says why.
TEST_F(CompareOverStandIns, SaysAProgramWhoseStepIsNotKnownIsNotExplained) {
  fs::remove(dir_ / "tally_par_c");
  fs::create_symlink(tally::testing::fake_program_path, dir_ / "tally_par_c");
  const fs::path exported = dir_ / "out.json";
  const child_result result =
      compare({"--why", "--runs", "1", "--export-json", exported.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("tally_par_c: not explained, as its step is not known: its "
                            "file carries no note of its variant\n"),
            std::string::npos)
      << result.out;
  const json document = json::parse(read_file(exported));
  const json& par_c = result_of(document, "tally_par_c");
  EXPECT_EQ(par_c["schedule"], nullptr);
  EXPECT_EQ(par_c["threads"], 0);
  EXPECT_EQ(par_c["predicted_speedup"], nullptr);
  EXPECT_NE(result_of(document, "tally_par_d")["predicted_speedup"], nullptr);
}

// A stand-in under another program's name: its file says which it is.
TEST_F(CompareOverStandIns, SaysAProgramWhoseFileNamesAnotherIsNotExplained) {
  fs::remove(dir_ / "tally_par_b");
  fs::create_symlink(tally::testing::built_programs[1].stand_in_path,
                     dir_ / "tally_par_b");
  // The full report, whose why is there however the stand-ins' figures crowd the
  // default one's lines.
  const child_result result = compare({"--why", "--runs", "1"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(
      result.out.find("tally_par_b: not explained, as its file says it is tally_par_a\n"),
      std::string::npos)
      << result.out;
}

// A team the run-time cut to one thread is seen as one, in the programs and in the
// probe: named in one line each, the setting that did it named, and not explained as
// if it had two.
TEST(StockBuild, RunOnOneThreadIsSeenAndNotExplainedAsTwo) {
  if (tally::testing::built_with_sanitizers) {
    GTEST_SKIP() << "a sanitizer's run-time works on threads of its own";
  }
  const scratch_directory scratch;
  const fs::path dir = fs::path(tally::testing::built_programs[0].path).parent_path();
  const fs::path exported = scratch.path() / "out.json";
  const child_result run = tally::testing::run_child(
      tally::testing::tally_compare_path,
      {"--dir", dir.string(), "--why", "--runs", "1", "--warmup", "0", "--env",
       "OMP_THREAD_LIMIT=1", "--export-json", exported.string()},
      {"TMPDIR=" + scratch.path().string()});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json document = json::parse(read_file(exported));
  for (const char* program :
       {"tally_par_a", "tally_par_b", "tally_par_c", "tally_par_d"}) {
    SCOPED_TRACE(program);
    const json& result = result_of(document, program);
    EXPECT_EQ(result["threads_seen"], 1);
    EXPECT_EQ(result["predicted_speedup"], nullptr);
    EXPECT_TRUE(says(run.out, std::string("note: ") + program +
                                  " ran on one thread where its step asks for 2: "
                                  "OMP_THREAD_LIMIT=1 was passed with --env\n"))
        << run.out;
    EXPECT_NE(run.out.find(std::string(program) +
                           ": not explained, as it ran on 1 thread where its step asks "
                           "for 2\n"),
              std::string::npos)
        << run.out;
  }
  EXPECT_EQ(run.out.find("shared one core"), std::string::npos) << run.out;
  // Nothing of what was not measured: no tables of no program, no transfer of a team
  // of one.
  EXPECT_EQ(run.out.find("each thread,"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("cache line"), std::string::npos) << run.out;
}

}  // namespace
