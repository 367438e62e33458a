// Tests the built programs as a user runs them: exact output, silence on error, status.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/program_output.hpp"
#include "tests/support/sieve.hpp"

namespace tally::testing {
void PrintTo(const built_program& program, std::ostream* os) { *os << program.path; }
}  // namespace tally::testing

namespace {

using tally::testing::built_program;
using tally::testing::is_run_output;
using tally::testing::run_child;

class Program : public ::testing::TestWithParam<built_program> {};

TEST_P(Program, PrintsExactlyTheFourLinesWithTheSievesCount) {
  const std::int32_t primes = tally::testing::sieve_prime_count(1000001, 4000000);
  // Arguments are not read: the run is the same with or without them.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help", "7", "-"}}) {
    SCOPED_TRACE(args.size());
    const auto result = run_child(GetParam().path, args);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(is_run_output(result.out, primes)) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

class ParallelProgram : public ::testing::TestWithParam<built_program> {};

// OpenMP may run a region on fewer threads than asked for; the count must not change.
TEST_P(ParallelProgram, CountsTheSameWhenTheRunTimeAllowsOneThreadOnly) {
  const std::int32_t primes = tally::testing::sieve_prime_count(1000001, 4000000);
  // LLVM's run-time warns on standard error that it formed a smaller team; that is
  // the run-time speaking, not the program, so its warnings are turned off.
  const auto result =
      run_child(GetParam().path, {}, {"OMP_THREAD_LIMIT=1", "KMP_WARNINGS=0"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(is_run_output(result.out, primes)) << result.out;
  EXPECT_EQ(result.err, "");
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

std::vector<built_program> parallel_programs() {
  std::vector<built_program> parallel;
  for (const built_program& program : tally::testing::built_programs) {
    if (program.parallel) {
      parallel.push_back(program);
    }
  }
  return parallel;
}

INSTANTIATE_TEST_SUITE_P(Built, ParallelProgram, ::testing::ValuesIn(parallel_programs()),
                         program_name);

}  // namespace
