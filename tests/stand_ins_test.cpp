// Tests the stand-ins' scattered seconds: spread within one sequence of runs, the same
// in every run of a test, and each build's its own.
#include "tests/support/stand_ins.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "slower_stand_ins.hpp"
#include "tests/support/child_process.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::read_file;
using tally::testing::run_child;
using tally::testing::scattered_seconds;

constexpr int rounds = 4;

// The seconds each program's runs printed, by name, in the order they ran.
using seconds_by_name = std::map<std::string, std::vector<double>>;

// The five in `dir` run round-robin for `rounds` rounds with `env`, as tally_compare
// runs them; their seconds as the file of runs `runs_file` records them.
seconds_by_name run_rounds(const fs::path& dir, const std::vector<std::string>& env,
                           const fs::path& runs_file) {
  for (int round = 0; round < rounds; ++round) {
    for (const auto& program : tally::testing::built_programs) {
      const auto result = run_child((dir / program.name).string(), {}, env);
      EXPECT_EQ(result.exit_status, 0) << result.err;
    }
  }
  seconds_by_name seen;
  std::istringstream lines(read_file(runs_file));
  std::string path;
  for (double seconds = 0.0; lines >> path >> seconds;) {
    seen[fs::path(path).filename().string()].push_back(seconds);
  }
  return seen;
}

class ScatteredSeconds : public ::testing::Test {
 protected:
  void SetUp() override {
    tally::testing::link_stand_ins(scratch_.path());
    fs::create_directory(slower_);
    for (const auto& program : tally::testing::slower_stand_ins) {
      fs::create_symlink(program.path, slower_ / program.name);
    }
  }

  // Each program's seconds when nothing scatters them.
  seconds_by_name steady(const fs::path& dir) {
    const fs::path runs = scratch_.path() / "steady_runs";
    fs::remove(runs);
    return run_rounds(dir, {"FAKE_TALLY_RUNS=" + runs.string()}, runs);
  }

  tally::testing::scratch_directory scratch_;
  const fs::path same_ = scratch_.path();
  const fs::path slower_ = scratch_.path() / "slower";
};

TEST_F(ScatteredSeconds, SpreadWithinTheRunsAndTheSameEveryTime) {
  const seconds_by_name base = steady(same_);
  for (const int percent : {10, 20}) {
    SCOPED_TRACE(percent);
    const fs::path runs = scratch_.path() / "runs";
    const seconds_by_name first =
        run_rounds(same_, scattered_seconds(percent, runs), runs);
    const seconds_by_name again =
        run_rounds(same_, scattered_seconds(percent, runs), runs);
    EXPECT_EQ(first, again);
    ASSERT_EQ(first.size(), 5U);
    for (const auto& [name, seconds] : first) {
      SCOPED_TRACE(name);
      ASSERT_EQ(seconds.size(), static_cast<std::size_t>(rounds));
      EXPECT_GT(std::set<double>(seconds.begin(), seconds.end()).size(), 1U);
      // Within the percent either way, give or take the millisecond printed.
      const double steady_seconds = base.at(name).front();
      for (const double one : seconds) {
        EXPECT_LE(one, steady_seconds * (1.0 + percent / 100.0) + 0.001) << one;
        EXPECT_GE(one, steady_seconds * (1.0 - percent / 100.0) - 0.001) << one;
      }
    }
  }
}

// Without a file of runs there is no position to draw at: every run of one program
// draws the same, and no two programs draw alike.
TEST_F(ScatteredSeconds, WithoutAFileOfRunsEachProgramDrawsOneAmount) {
  const seconds_by_name base = steady(same_);
  std::set<double> factors;
  for (const auto& program : tally::testing::built_programs) {
    SCOPED_TRACE(program.name);
    std::set<std::string> printed;
    for (int run = 0; run < rounds; ++run) {
      const auto result =
          run_child((same_ / program.name).string(), {}, {"FAKE_TALLY_JITTER=20"});
      ASSERT_EQ(result.exit_status, 0) << result.err;
      printed.insert(result.out);
    }
    ASSERT_EQ(printed.size(), 1U);
    const std::string& out = *printed.begin();
    const std::size_t in = out.find(" in ");
    ASSERT_NE(in, std::string::npos) << out;
    factors.insert(std::stod(out.substr(in + 4)) / base.at(program.name).front());
  }
  EXPECT_EQ(factors.size(), 5U);
}

// Another build's stand-ins draw a stream of their own, so that the pairs of the two
// builds' runs have a spread of their own too.
TEST_F(ScatteredSeconds, AnotherBuildDrawsItsOwn) {
  const seconds_by_name base = steady(same_);
  const seconds_by_name slower_base = steady(slower_);
  const fs::path runs = scratch_.path() / "runs";
  const seconds_by_name here = run_rounds(same_, scattered_seconds(20, runs), runs);
  const seconds_by_name there = run_rounds(slower_, scattered_seconds(20, runs), runs);
  for (const auto& [name, seconds] : here) {
    SCOPED_TRACE(name);
    ASSERT_EQ(there.at(name).size(), seconds.size());
    // Some run's two factors differ by more than the milliseconds printed can make them.
    bool differ = false;
    for (std::size_t run = 0; run < seconds.size(); ++run) {
      const double ratio = (there.at(name)[run] / slower_base.at(name).front()) /
                           (seconds[run] / base.at(name).front());
      const double rounding = 0.0005 / seconds[run] + 0.0005 / there.at(name)[run];
      differ = differ || std::abs(ratio - 1.0) > rounding * 1.01;
    }
    EXPECT_TRUE(differ);
  }
}

}  // namespace
