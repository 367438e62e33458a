// One loop over a table of refusals.
#include "tests/support/refusals.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "built_programs.hpp"

namespace tally::testing {

// Ends in a newline, so a refusal whose message is built here is compared with the whole of
// standard error, not searched for in it.
std::string usage_line(std::string_view message) {
  return "tally_compare: " + std::string(message) + " (see tally_compare --help)\n";
}

void expect_refusals(
    std::span<const refusal> refusals,
    const std::function<child_result(const std::vector<std::string>& args)>& run,
    std::string_view prefix, const std::function<void()>& after) {
  for (const refusal& refused : refusals) {
    // The checks below don't stop the loop, so each failure has to carry the arguments of the case
    // it came from.
    SCOPED_TRACE(::testing::PrintToString(refused.args));
    const child_result result = run(refused.args);
    EXPECT_EQ(result.exit_status, refused.exit_status) << result.err;
    EXPECT_EQ(result.out, "");
    if (refused.message.ends_with('\n')) {
      EXPECT_EQ(result.err, refused.message);
    } else {
      EXPECT_NE(result.err.find(refused.message), std::string::npos) << result.err;
    }
    EXPECT_TRUE(result.err.starts_with(prefix)) << result.err;
    // The first newline is also the last character: one line, ended. Empty text would pass here,
    // as npos equals 0 - 1 in size_t, but not a non-empty prefix's check above.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    // An empty std::function throws when called.
    if (after) {
      after();
    }
  }
}

void expect_refusals(std::span<const refusal> refusals) {
  expect_refusals_of(tally_compare_path, refusals);
}

// The prefix is the path's last component: a program at bin/tally_compare must begin its refusals
// with "tally_compare: ".
void expect_refusals_of(const std::string& program, std::span<const refusal> refusals) {
  expect_refusals(
      refusals,
      [&program](const std::vector<std::string>& args) {
        return run_child(program, args);
      },
      std::filesystem::path(program).filename().string() + ": ");
}

}  // namespace tally::testing
