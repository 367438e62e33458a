// Tests tally_compare's outputs, the exports and the chart, as a user meets them: odd
// paths, odd environments, and failures in one output that must not cost another.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/child_process.hpp"
#include "tests/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::CompareOverStandIns;
using tally::testing::read_file;

// Every entry of `directory`, for a message.
std::string listing(const fs::path& directory) {
  std::string names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    names += entry.path().string() + "\n";
  }
  return names;
}

TEST_F(CompareOverStandIns, NeverRunsAPathOfTheEnvironmentOrCommandLineAsGnuplot) {
  // Each would run `touch` through gnuplot's system() if it reached the script
  // unquoted; the marker is an absolute path, so it shows wherever gnuplot ran.
  const fs::path marker = dir_ / "injected";
  const std::string injection = "x'; system('touch " + marker.string() + "'); '";
  const fs::path tmpdir = dir_ / "tmp" / injection;
  fs::create_directories(tmpdir);
  const fs::path chart = dir_ / "out" / (injection + ".svg");
  fs::create_directories(chart.parent_path());

  const child_result result =
      compare({"--runs", "1", "--warmup", "0", "--plot", chart.string()},
              {"TMPDIR=" + tmpdir.string()});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(marker)) << listing(dir_);
  EXPECT_NE(read_file(chart).find("<svg"), std::string::npos) << listing(dir_);
  // gnuplot's private directory is gone.
  EXPECT_TRUE(fs::is_empty(tmpdir)) << listing(tmpdir);
}

}  // namespace
