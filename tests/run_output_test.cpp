// Tests reading a program's output back: exactly the four lines, or nothing.
#include "inputs/run_output.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tally::inputs::parse_run_output;

TEST(ParseRunOutput, ReadsTheValuesOfTheFourLines) {
  struct good_case {
    const char* text;
    std::int32_t prime_count;
    double seconds;
  };
  // The parser checks the form and not the sense: a count of 1 still takes "primes", and a
  // negative time such as -0.007 is read as it stands.
  const good_case cases[] = {
      {"Range to check for Primes: 1000001 - 4000000\n\n\nFound 204648 primes in 0.392 "
       "seconds\n",
       204648, 0.392},
      {"Range to check for Primes: 1000001 - 4000000\n\n\nFound 1 primes in 12.345 "
       "seconds\n",
       1, 12.345},
      {"Range to check for Primes: 1000001 - 4000000\n\n\nFound 0 primes in -0.007 "
       "seconds\n",
       0, -0.007},
  };
  for (const good_case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto output = parse_run_output(c.text);
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(output.has_value());
    // Each text above has the same first line, so the range is checked against constants and not
    // held in the table.
    EXPECT_EQ(output->range_start, 1000001);
    EXPECT_EQ(output->range_end, 4000000);
    EXPECT_EQ(output->prime_count, c.prime_count);
    EXPECT_DOUBLE_EQ(output->seconds, c.seconds);
  }
}

TEST(ParseRunOutput, RefusesAnythingTheFormatsWouldNotPrint) {
  // A correct beginning: the range line and two empty lines. Adding a correct "Found" line with
  // its line end would make a valid output, so each case built on it is refused for what its own
  // ending, or the "x" put before it, gets wrong.
  const std::string head = "Range to check for Primes: 1000001 - 4000000\n\n\n";
  // The last two cases are written out whole because their fault lies in the beginning itself: one
  // empty line too few, and a small p in "primes".
  const std::string cases[] = {
      "",
      head,
      head + "Found 204648 primes in 0.392 seconds",           // no final line end
      head + "Found 204648 primes in 0.392 seconds\n\n",       // a fifth line
      head + "Found 204648 primes in 0.392 seconds\nextra\n",  // text after
      "x" + head + "Found 204648 primes in 0.392 seconds\n",   // text before
      head + "Found 204648 primes in 0.39 seconds\n",          // two decimals
      head + "Found 204648 primes in 0.3920 seconds\n",        // four decimals
      head + "Found 204648 primes in 3.92e-1 seconds\n",       // another notation
      head + "Found 204648 primes in  0.392 seconds\n",        // padded
      head + "Found +204648 primes in 0.392 seconds\n",        // a sign %d never prints
      head + "Found 0204648 primes in 0.392 seconds\n",        // a leading zero
      head + "Found 99999999999 primes in 0.392 seconds\n",    // beyond 32 bits
      head + "Found 1 prime in 0.392 seconds\n",               // no singular form
      head + "Found 204648 primes in 0.392 seconds\r\n",       // another line end
      "Range to check for Primes: 1000001 - 4000000\n\nFound 204648 primes in 0.392 "
      "seconds\n",
      "Range to check for primes: 1000001 - 4000000\n\n\nFound 204648 primes in 0.392 "
      "seconds\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Refusal is an empty result; an exception, as for the count beyond 32 bits, would fail the
    // test too.
    EXPECT_FALSE(parse_run_output(text).has_value());
  }
}

}  // namespace
