// Tests what environment tally_compare gives the five, and how it says what they got.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/recording_stand_ins.hpp"
#include "tests/support/stand_ins.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::read_file;
using tally::testing::says;

using CompareChildEnvironment = tally::testing::CompareOverRecordingStandIns;

// OpenMP settings of the user's own that would change what is measured unannounced.
const std::vector<std::string> shell_openmp = {"OMP_THREAD_LIMIT=1",
                                               "OMP_MAX_ACTIVE_LEVELS=0",
                                               "GOMP_SPINCOUNT=0",
                                               "KMP_BLOCKTIME=0",
                                               "LIBOMP_NUM_HIDDEN_HELPER_THREADS=0",
                                               "OMP_PROC_BIND=master"};

// The planted OMP_PROC_BIND=master and KMP_BLOCKTIME=0 clash with values expected here, spread or
// false and 5, so a setting that leaked through would show as a wrong value and not just as an
// extra one.
TEST_F(CompareChildEnvironment,
       GivesTheChildrenNoOpenMpSettingButThePlacementAndThosePassed) {
  struct environment_case {
    std::vector<std::string> args;
    const char* shown;
  };
  const environment_case cases[] = {
      {{}, "OMP_PLACES=cores OMP_PROC_BIND=spread"},
      {{"--bind", "none"}, "OMP_PROC_BIND=false"},
      {{"--env", "OMP_WAIT_POLICY=passive", "--env", "KMP_BLOCKTIME=5", "--env",
        "OMP_THREAD_LIMIT=2"},
       "KMP_BLOCKTIME=5 OMP_PLACES=cores OMP_PROC_BIND=spread OMP_THREAD_LIMIT=2 "
       "OMP_WAIT_POLICY=passive"},
  };
  for (const environment_case& c : cases) {
    SCOPED_TRACE(c.shown);
    // A fresh copy for each case, since the fault is appended to it.
    std::vector<std::string> env = shell_openmp;
    env.push_back("FAKE_TALLY_FAULT=tally_par_c:show_openmp_environment");
    const child_result result = compare_guarded(c.args, env);
    EXPECT_EQ(result.exit_status, 1);
    // The quotes on both sides make this a match of the whole text: a leaked GOMP_SPINCOUNT=0
    // would stand between the opening quote and OMP_PLACES and break it.
    EXPECT_NE(result.err.find(std::string("standard error: \"") + c.shown + "\""),
              std::string::npos)
        << result.err;
  }
}

TEST_F(CompareChildEnvironment, SaysWhatTheChildrenGotInTheHeaderAndTheExport) {
  const fs::path json = dir_ / "results.json";
  const child_result result =
      compare_guarded({"--why", "--runs", "1", "--env", "OMP_WAIT_POLICY=passive",
                       "--env", "LC_ALL=C", "--export-json", json.string()},
                      shell_openmp);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // Left out: those set here, and any the test itself was started with (a sanitizer
  // build's OMP_TOOL_LIBRARIES).
  std::vector<std::string> withheld;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    if (setting.starts_with("OMP_") || setting.starts_with("GOMP_") ||
        setting.starts_with("KMP_")) {
      // Only the name is kept: OMP_THREAD_LIMIT=1 gives OMP_THREAD_LIMIT.
      withheld.push_back(setting.substr(0, setting.find('=')));
    }
  }
  for (const std::string& setting : shell_openmp) {
    withheld.push_back(setting.substr(0, setting.find('=')));
  }
  // Sorting must come first, as std::unique drops only neighbouring duplicates, such as a name
  // both planted and inherited.
  std::sort(withheld.begin(), withheld.end());
  withheld.erase(std::unique(withheld.begin(), withheld.end()), withheld.end());
  std::string withheld_text;
  for (const std::string& name : withheld) {
    withheld_text += " " + name;
  }
  EXPECT_TRUE(says(result.out,
                   "2 threads spread over cores, with OMP_WAIT_POLICY=passive "
                   "LC_ALL=C; not passed on from this environment:" +
                       withheld_text + "; "))
      << result.out;
  const nlohmann::json settings = nlohmann::json::parse(read_file(json))["settings"];
  // The settings passed with --env keep the order given, while openmp_environment below is in
  // order of name, adds the placement and leaves out LC_ALL.
  EXPECT_EQ(settings["env"],
            nlohmann::json::parse(R"(["OMP_WAIT_POLICY=passive", "LC_ALL=C"])"));
  EXPECT_EQ(
      settings["openmp_environment"],
      nlohmann::json::parse(
          R"(["OMP_PLACES=cores", "OMP_PROC_BIND=spread", "OMP_WAIT_POLICY=passive"])"));
  EXPECT_EQ(settings["withheld_environment"], nlohmann::json(withheld));
}

}  // namespace
