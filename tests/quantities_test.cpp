// Tests how the report shows a count with its noun, a time in its unit and a zero
// without its sign.
#include "text/quantities.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/formatted.hpp"

namespace {

using tally::text::counted;

TEST(Quantities, SayTheNounOfACountInTheSingularForOneAlone) {
  EXPECT_EQ(counted(std::int32_t{1}, "thread", "threads"), "1 thread");
  EXPECT_EQ(counted(std::int32_t{0}, "thread", "threads"), "0 threads");
  EXPECT_EQ(counted(std::size_t{4}, "round", "rounds"), "4 rounds");
  EXPECT_EQ(counted(1.0, "usable CPU", "usable CPUs"), "1 usable CPU");
  EXPECT_EQ(counted(1.5, "usable CPU", "usable CPUs"), "1.5 usable CPUs");
  EXPECT_EQ(counted(2.0, "usable CPU", "usable CPUs"), "2 usable CPUs");
}

TEST(Quantities, ShowATimeInTheUnitThatKeepsItReadable) {
  struct time_case {
    double seconds;
    const char* shown;
  };
  const time_case cases[] = {
      {0.0, "0 ns"},      {-0.2e-9, "0 ns"}, {62e-9, "62 ns"}, {1e-6, "1 µs"},
      {2.5e-3, "2.5 ms"}, {0.5, "500.0 ms"}, {1.5, "1.5 s"},   {27.5, "27.5 s"},
  };
  for (const time_case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(tally::text::short_time(c.seconds), c.shown);
  }
}

// A figure that shows as zero has no sign to give, whichever way the noise fell.
TEST(Quantities, GiveAZeroThatShowsAsOneNoSign) {
  struct zero_case {
    double value;
    int places;
    const char* shown;  // by "%+.*f"
  };
  const zero_case cases[] = {
      {-0.0, 2, "+0.00"}, {-0.004, 2, "+0.00"}, {0.004, 2, "+0.00"}, {-0.006, 2, "-0.01"},
      {-0.04, 1, "+0.0"}, {-0.06, 1, "-0.1"},   {-3.2, 1, "-3.2"},
  };
  for (const zero_case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(tally::text::formatted("%+.*f", c.places,
                                     tally::text::unsigned_zero(c.value, c.places)),
              c.shown);
  }
}

}  // namespace
