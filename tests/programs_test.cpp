// Tests the built programs as a user runs them: exact output, silence on error, status.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "built_programs.hpp"
#include "tests/child_process.hpp"
#include "tests/sieve.hpp"

namespace tally::testing {
void PrintTo(const built_program& program, std::ostream* os) { *os << program.path; }
}  // namespace tally::testing

namespace {

using tally::testing::built_program;
using tally::testing::run_child;

std::string expected_pattern() {
  const std::int32_t primes = tally::testing::sieve_prime_count(1000001, 4000000);
  return "Range to check for Primes: 1000001 - 4000000\n\n\nFound " +
         std::to_string(primes) + " primes in [0-9]+\\.[0-9]{3} seconds\n";
}

class Program : public ::testing::TestWithParam<built_program> {};

TEST_P(Program, PrintsExactlyTheFourLinesWithTheSievesCount) {
  const std::regex expected(expected_pattern());
  // Arguments are not read: the run is the same with or without them.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help", "7", "-"}}) {
    SCOPED_TRACE(args.size());
    const auto result = run_child(GetParam().path, args);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(std::regex_match(result.out, expected)) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

TEST_P(Program, FailsWithOneLineWhenItsOutputCannotBeWritten) {
  const auto result = run_child(GetParam().path, {}, {}, "/dev/full");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            std::string(GetParam().name) + ": write error: No space left on device\n");
}

std::string program_name(const ::testing::TestParamInfo<built_program>& param_info) {
  return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Built, Program,
                         ::testing::ValuesIn(tally::testing::built_programs),
                         program_name);

}  // namespace
