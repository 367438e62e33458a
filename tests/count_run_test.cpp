// Tests the run's output, its timing arithmetic and its report of a failed write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/count_run_frame.hpp"

namespace {

// The whole text a stream received, read back from its start.
std::string contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

struct ticks_case {
  std::int32_t start_ticks;
  std::int32_t end_ticks;
  const char* seconds;
};

TEST(CountRun, PrintsFourLinesWithTheTickDifferenceAsSeconds) {
  // Ten seconds and more widen the field; a clock that went back keeps its sign.
  const ticks_case cases[] = {
      {500, 500, "0.000"},    {500, 507, "0.007"},    {0, 250, "0.250"},
      {1, 10000, "9.999"},    {40, 10040, "10.000"},  {3, 123459, "123.456"},
      {2000, 1993, "-0.007"}, {5000, 1000, "-4.000"},
  };
  for (const ticks_case& c : cases) {
    SCOPED_TRACE(c.seconds);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    const std::int32_t readings[] = {c.start_ticks, c.end_ticks};
    int reading = 0;
    const auto read_ticks = [&] { return readings[reading++]; };
    // A count of one: the result line has no singular form.
    const auto count_one = [](std::int32_t, std::int32_t, std::int32_t& prime_count) {
      prime_count += 1;
    };

    const int status =
        tally::core::run_count_and_report_on(count_one, read_ticks, out, err, "t");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(reading, 2);
    EXPECT_EQ(contents(out),
              "Range to check for Primes: 1000001 - 4000000\n\n\nFound 1 primes in " +
                  std::string(c.seconds) + " seconds\n");
    EXPECT_EQ(contents(err), "");
    std::fclose(out);
    std::fclose(err);
  }
}

// The count step sees the fixed range and a zero count, and is the only thing
// between the two readings.
TEST(CountRun, TimesOnlyTheCountStepOverTheFixedRange) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::int32_t now = 0;
  const auto read_ticks = [&] { return now; };
  static std::int32_t* clock_of_step = nullptr;
  clock_of_step = &now;
  const auto step = [](std::int32_t range_start, std::int32_t range_end,
                       std::int32_t& prime_count) {
    EXPECT_EQ(range_start, 1000001);
    EXPECT_EQ(range_end, 4000000);
    EXPECT_EQ(prime_count, 0);
    *clock_of_step += 42;
    prime_count = 204648;
  };

  EXPECT_EQ(tally::core::run_count_and_report_on(step, read_ticks, out, stderr, "t"), 0);
  EXPECT_EQ(contents(out),
            "Range to check for Primes: 1000001 - 4000000\n\n\n"
            "Found 204648 primes in 0.042 seconds\n");
  std::fclose(out);
}

// Printing is never timed: each reading notes how far each stream has got, counting
// what still sits in its buffer, and the range line is all that comes before the first.
TEST(CountRun, WritesNothingBetweenTheTwoClockReadings) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  std::vector<long> out_at_reading;
  std::vector<long> err_at_reading;
  const auto read_ticks = [&] {
    out_at_reading.push_back(std::ftell(out));
    err_at_reading.push_back(std::ftell(err));
    return std::int32_t{0};
  };
  const auto no_primes = [](std::int32_t, std::int32_t, std::int32_t&) {};

  EXPECT_EQ(tally::core::run_count_and_report_on(no_primes, read_ticks, out, err, "t"),
            0);
  const std::string range_lines = "Range to check for Primes: 1000001 - 4000000\n\n";
  const std::vector<long> expected_out(2, static_cast<long>(range_lines.size()));
  EXPECT_EQ(out_at_reading, expected_out);
  EXPECT_EQ(err_at_reading, std::vector<long>(2, 0L));
  EXPECT_EQ(contents(out).substr(0, range_lines.size()), range_lines);
  std::fclose(out);
  std::fclose(err);
}

TEST(CountRun, ReportsAnOutputThatCannotBeWrittenAndFails) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr) << "this test needs /dev/full";
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  const auto read_ticks = [] { return std::int32_t{0}; };
  const auto no_primes = [](std::int32_t, std::int32_t, std::int32_t&) {};

  EXPECT_EQ(
      tally::core::run_count_and_report_on(no_primes, read_ticks, full, err, "tally_x"),
      1);
  EXPECT_EQ(contents(err), "tally_x: write error: No space left on device\n");
  std::fclose(full);
  std::fclose(err);
}

}  // namespace
