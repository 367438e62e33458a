// Tests the instrumented count steps against small ranges worked by hand: each
// thread's candidates, work, hand-outs and raises, and its times.
#include "probe/instrumented_steps.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

#include "core/candidates.hpp"

namespace {

// The index in `probed_steps` of the step the program called `name` runs.
std::size_t probed(const char* name) {
  // Only the first `running` entries of a step's `programs` are compared, and the first step that
  // lists the name wins.
  for (std::size_t step = 0; step < tally::probe::probed_steps.size(); ++step) {
    const auto& probed_step = tally::probe::probed_steps[step];
    for (std::size_t at = 0; at < probed_step.running; ++at) {
      if (std::string_view(probed_step.programs[at]) == name) {
        return step;
      }
    }
  }
  // The failure is not fatal, so an index must still be returned: the test goes on with step 0 but
  // is already marked as failed.
  ADD_FAILURE() << "no probed step runs " << name;
  return 0;
}

using tally::probe::candidate_work;
using tally::probe::run_instrumented;
using tally::views::step_view;
using tally::views::thread_view;

// Adds `count` entries from `first` on; the two together must not pass the end of `work`. The
// 64-bit zero makes the whole addition run in 64 bits, whatever the width of the entries.
std::int64_t sum(const std::vector<std::int32_t>& work, std::size_t first,
                 std::size_t count) {
  return std::accumulate(work.begin() + static_cast<std::ptrdiff_t>(first),
                         work.begin() + static_cast<std::ptrdiff_t>(first + count),
                         std::int64_t{0});
}

TEST(CandidateWork, IsTheRemaindersOfEachCandidatesTest) {
  // 3 tries no divisor; 5, 7, 9, 11 and 13 try 3 and stop there or at the limit.
  EXPECT_EQ(candidate_work(3, 13), (std::vector<std::int32_t>{0, 1, 1, 1, 1, 1}));
  // 25 tries 3 and 5; 49 tries 3, 5 and 7.
  EXPECT_EQ(candidate_work(25, 25), std::vector<std::int32_t>{2});
  // 49 is the square of 7, so the limit itself has to be tried: stopping below it would give 2 and
  // take 49 for a prime.
  EXPECT_EQ(candidate_work(49, 49), std::vector<std::int32_t>{3});
  // A range that ends before it starts holds no candidates, which gives an empty vector and not an
  // error.
  EXPECT_TRUE(candidate_work(9, 7).empty());
}

// The six candidates 3 to 13 split into three and three. The raises are the primes each thread
// found, 3 and 2, and add up to the prime count of 5.
TEST(StaticStepInstrumented, SeesTheTwoHalvesWorkedByHand) {
  const std::vector<std::int32_t> work = candidate_work(3, 13);
  const step_view view = run_instrumented(probed("tally_par_a"), 3, 13, work);
  EXPECT_EQ(view.prime_count, 5);
  // {3, 5, 7}: 0 + 1 + 1 remainders, three primes; {9, 11, 13}: 3 remainders, two.
  const thread_view& lower = view.threads[0];
  const thread_view& upper = view.threads[1];
  EXPECT_EQ(lower.candidates, 3);
  EXPECT_EQ(lower.work, 2);
  EXPECT_EQ(lower.handouts, 1);
  EXPECT_EQ(lower.raises, 3);
  EXPECT_EQ(upper.candidates, 3);
  EXPECT_EQ(upper.work, 3);
  EXPECT_EQ(upper.handouts, 1);
  EXPECT_EQ(upper.raises, 2);
}

// The expected figures come from cutting `work` at the block border, so the split is checked on
// ranges too long to work by hand.
TEST(StaticStepInstrumented, GivesEachThreadItsBlockOfAnyRange) {
  struct range_case {
    const char* what;
    std::int32_t range_start;
    std::int32_t range_end;
  };
  const range_case cases[] = {
      {"an odd number of candidates", 1000001, 1000201},
      {"several thousand candidates", 3, 20001},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::int32_t> work = candidate_work(c.range_start, c.range_end);
    const step_view view =
        run_instrumented(probed("tally_par_a"), c.range_start, c.range_end, work);
    // Rounding up gives the odd candidate to thread 0: 1000001 to 1000201 has 101 candidates, cut
    // into 51 and 50, while 3 to 20001 has 10000, cut into 5000 each.
    const std::size_t first_block = (work.size() + 1) / 2;
    EXPECT_EQ(view.threads[0].candidates, static_cast<std::int64_t>(first_block));
    EXPECT_EQ(view.threads[0].work, sum(work, 0, first_block));
    EXPECT_EQ(view.threads[1].work, sum(work, first_block, work.size() - first_block));
    EXPECT_EQ(view.threads[0].handouts, 1);
    EXPECT_EQ(view.threads[1].handouts, 1);
  }
}

// A range and the hand-outs it must take, which is its number of candidates over the chunk,
// rounded up. From 3 to 501 there are 250 candidates, so chunks of 100 make three hand-outs, the
// last of 50.
struct dynamic_case {
  const char* what;
  std::size_t step;
  std::int32_t range_start;
  std::int32_t range_end;
  std::int64_t chunks;  // hand-outs of both threads
  std::int64_t chunk;   // candidates per hand-out, the last one excepted
};

// Which thread takes which chunk can differ from run to run, so exact figures are expected only of
// the two threads' totals, and bounds of each thread alone.
TEST(DynamicStepsInstrumented, CountEveryChunkOnceAndAllTheWork) {
  const dynamic_case cases[] = {
      {"one at a time", probed("tally_par_c"), 3, 13, 6, 1},
      {"one at a time, more", probed("tally_par_c"), 1000001, 1004001, 2001, 1},
      {"chunks of 100, the last short", probed("tally_par_d"), 3, 501, 3, 100},
      {"chunks of 100, fewer candidates than one", probed("tally_par_d"), 3, 99, 1, 100},
      {"chunks of 100, many", probed("tally_par_d"), 1000001, 1100000, 500, 100},
  };
  for (const dynamic_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::int32_t> work = candidate_work(c.range_start, c.range_end);
    std::int32_t primes = 0;
    // The serial count gives the expected primes independently of the instrumented step, and both
    // the raises and the final count are held against it.
    tally::core::serial_count(c.range_start, c.range_end, primes);
    const step_view view = run_instrumented(c.step, c.range_start, c.range_end, work);
    std::int64_t candidates = 0;
    std::int64_t total_work = 0;
    std::int64_t handouts = 0;
    std::int64_t raises = 0;
    for (const thread_view& thread : view.threads) {
      candidates += thread.candidates;
      total_work += thread.work;
      handouts += thread.handouts;
      raises += thread.raises;
      // Whole chunks, but for the range's last one.
      EXPECT_LE(thread.candidates, thread.handouts * c.chunk);
      if (thread.handouts > 0) {
        // At most one of a thread's chunks can be the short one, and even that holds a candidate:
        // two hand-outs of 100 mean at least 101 candidates.
        EXPECT_GE(thread.candidates, (thread.handouts - 1) * c.chunk + 1);
      }
    }
    EXPECT_EQ(candidates, static_cast<std::int64_t>(work.size()));
    EXPECT_EQ(total_work, sum(work, 0, work.size()));
    EXPECT_EQ(handouts, c.chunks);
    EXPECT_EQ(raises, primes);
    EXPECT_EQ(view.prime_count, primes);
  }
}

TEST(StepsInstrumented, SplitEachThreadsTimeIntoBusyAndIdle) {
  const std::vector<std::int32_t> work = candidate_work(1000001, 1100000);
  for (std::size_t step = 0; step < tally::probe::probed_steps.size(); ++step) {
    SCOPED_TRACE(tally::probe::probed_steps[step].programs[0]);
    const step_view view = run_instrumented(step, 1000001, 1100000, work);
    for (const thread_view& thread : view.threads) {
      EXPECT_GT(thread.busy_seconds, 0.0);
      EXPECT_GE(thread.idle_seconds, 0.0);
      // Busy and idle time must add up to the whole step; the tolerance only absorbs
      // floating-point rounding.
      EXPECT_NEAR(thread.busy_seconds + thread.idle_seconds, view.seconds, 1e-9);
      EXPECT_LE(thread.first_start_seconds, thread.last_end_seconds);
      EXPECT_LE(thread.last_end_seconds, view.seconds);
      // Starting from zero also checks that the first sample was not taken before the step began.
      double previous = 0.0;
      for (const tally::views::probe_sample& at : thread.samples) {
        EXPECT_EQ(at.index % view.sample_stride, 0) << at.index;
        EXPECT_GE(at.seconds, previous);
        previous = at.seconds;
      }
    }
    // Every sampled index was tested by one thread of the team.
    std::size_t samples = 0;
    for (const thread_view& thread : view.threads) {
      samples += thread.samples.size();
    }
    // The sampled indices are 0 and the multiples of the stride below the size. With 50000
    // candidates and a stride of 100, say, that is 49999 / 100 + 1 = 500. The work must not be
    // empty, or the unsigned subtraction would wrap.
    EXPECT_EQ(samples,
              (work.size() - 1) / static_cast<std::size_t>(view.sample_stride) + 1);
  }
}

// With one candidate the first block takes (1 + 1) / 2 = 1 and the second is empty, so thread 1
// gets no hand-out and its idle time is the whole step.
TEST(StepsInstrumented, SeeAThreadThatTestedNothingAsIdleThroughout) {
  const std::vector<std::int32_t> work = candidate_work(1000003, 1000003);
  const step_view view = run_instrumented(probed("tally_par_a"), 1000003, 1000003, work);
  EXPECT_EQ(view.threads[0].candidates, 1);
  EXPECT_EQ(view.threads[1].candidates, 0);
  EXPECT_EQ(view.threads[1].handouts, 0);
  EXPECT_DOUBLE_EQ(view.threads[1].idle_seconds, view.seconds);
  EXPECT_DOUBLE_EQ(view.threads[1].busy_seconds, 0.0);
}

}  // namespace
