// How a construct's cost over rounds or repetitions is written: with its interval,
// or as what this machine cannot tell it from, never as a negative number.
#include "report/cost_text.hpp"

#include <gtest/gtest.h>

#include "text/quantities.hpp"

namespace {

using tally::analysis::cost_over_rounds;

TEST(CostText, GivesTheIntervalOrWhatTheMachineCannotTell) {
  struct text_case {
    const char* what;
    cost_over_rounds cost;
    const char* full;
    const char* short_form;
  };
  const text_case cases[] = {
      {"told from none",
       {{30e-9, {20e-9, 40e-9}}, true, true, 10e-9, 50e-9},
       "30 ns [20 ns, 40 ns]",
       "30 ns"},
      {"an interval reaching below 0",
       {{4e-9, {-8e-9, 12e-9}}, true, false, -9e-9, 20e-9},
       "below what this machine can tell (< 12 ns)",
       "< 12 ns"},
      {"a median below 0",
       {{-41e-9, {-90e-9, 3e-6}}, true, false, -1e-7, 4e-6},
       "below what this machine can tell (< 3 µs)",
       "< 3 µs"},
      {"an interval wholly below 0",
       {{-5e-9, {-9e-9, -2e-9}}, true, false, -1e-8, 0.0},
       "below what this machine can tell (< 1 ns)",
       "< 1 ns"},
      // From too few rounds no interval means anything: the median, never below 0.
      {"too few to judge",
       {{-7e-9, {-7e-9, -7e-9}}, false, false, -7e-9, -7e-9},
       "0 ns",
       "0 ns"},
      {"too few, above 0",
       {{25e-9, {25e-9, 25e-9}}, false, true, 25e-9, 25e-9},
       "25 ns",
       "25 ns"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tally::report::cost_text(c.cost), c.full);
    EXPECT_EQ(tally::report::short_cost_text(c.cost), c.short_form);
  }
}

// A span of times says its unit once where both ends share it, and one figure where
// both ends show alike.
TEST(TimeRange, SaysTheUnitOnceAndOneFigureForOne) {
  struct range_case {
    double least;
    double most;
    const char* shown;
  };
  const range_case cases[] = {
      {213e-9, 228e-9, "213–228 ns"},
      {226.2e-9, 225.8e-9, "226 ns"},
      {640e-9, 2.2e-6, "640 ns–2 µs"},
      {1.2e-3, 3.4e-3, "1.2–3.4 ms"},
  };
  for (const range_case& c : cases) {
    EXPECT_EQ(tally::text::time_range(c.least, c.most), c.shown);
  }
}

}  // namespace
