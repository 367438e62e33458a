// Tests tally_compare's precision, its comparison with an earlier run and the
// regression gate, run as a user runs them over stand-ins that scale or vary their
// seconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/child_process.hpp"
#include "tests/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::CompareOverStandIns;
using tally::testing::read_file;

class CompareConfidence : public CompareOverStandIns {
 protected:
  // tally_compare with its JSON export read back.
  nlohmann::json exported(std::vector<std::string> args,
                          std::vector<std::string> env = {}) {
    const fs::path json = dir_ / "results.json";
    fs::remove(json);
    args.insert(args.end(), {"--export-json", json.string()});
    last_ = compare(args, env);
    EXPECT_EQ(last_.exit_status, 0) << last_.err;
    return nlohmann::json::parse(read_file(json));
  }

  child_result last_;
};

TEST_F(CompareConfidence, PrecisionAddsRoundsUpToTheMostAllowed) {
  struct precision_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int runs;
    bool reached;
    const char* said;
  };
  const precision_case cases[] = {
      // Every run the same: the intervals have no width at the first judgement.
      {"steady seconds",
       {"--precision", "1", "--runs", "3", "--warmup", "0"},
       {},
       3,
       true,
       "3 runs each (for ±1% on every speed-up: reached, widest ±0.00%)"},
      // Seconds ten percent apart at random: six rounds cannot pin a ratio to 0.1%.
      {"scattered seconds",
       {"--precision", "0.1", "--runs", "3", "--max-runs", "6", "--warmup", "0"},
       {"FAKE_TALLY_JITTER=10"},
       6,
       false,
       "6 runs each (for ±0.1% on every speed-up: not reached in 6, widest ±"},
  };
  for (const precision_case& c : cases) {
    SCOPED_TRACE(c.what);
    const nlohmann::json document = exported(c.args, c.env);
    EXPECT_EQ(document["precision"]["runs"], c.runs);
    EXPECT_EQ(document["precision"]["reached"], c.reached);
    EXPECT_EQ(document["results"][2]["seconds"].size(), static_cast<std::size_t>(c.runs));
    EXPECT_NE(last_.out.find(c.said), std::string::npos) << last_.out;
  }
  const nlohmann::json fixed = exported({"--runs", "2", "--warmup", "0"});
  EXPECT_TRUE(fixed["precision"].is_null());
}

TEST_F(CompareConfidence, RefusesAMostThatIsFewerThanTheLeast) {
  const child_result result =
      compare({"--precision", "1", "--runs", "20", "--max-runs", "10"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(
      result.err,
      "tally_compare: --max-runs 10 is fewer than --runs 20, the runs --precision starts "
      "from (see tally_compare --help)\n");
  EXPECT_EQ(result.out, "");
}

}  // namespace
