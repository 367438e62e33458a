// Tests the parallel count steps: their counts, and which candidates each thread tests.
#include "parallel/count_steps.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <thread>
#include <vector>

#include "core/candidates.hpp"
#include "core/count_run.hpp"
#include "core/variants.hpp"

namespace {

// The programs' own steps, as they run them.
constexpr tally::core::step_variant par_a = tally::core::step_of("tally_par_a");
constexpr tally::core::step_variant par_c = tally::core::step_of("tally_par_c");
constexpr tally::core::step_variant par_d = tally::core::step_of("tally_par_d");

// A hold on the range's first candidate: the thread that tests it waits there until
// the other thread has tested `release_after` candidates of index below
// `release_below`, or has no candidate left to take. Which candidates the other thread
// can take meanwhile shows how the schedule hands them out.
struct first_candidate_hold {
  std::int32_t release_below = 0;
  std::int32_t release_after = 0;
  std::atomic<std::int32_t> holder{-1};
  // By thread number: the team is two.
  std::array<std::atomic<std::int32_t>, 2> tested_below_by{};
  // The thread that ran the task the holder posted, and whether that was the holder
  // itself before its hold ended, which would leave the hold telling nothing.
  std::atomic<std::int32_t> task_ran_on{-1};
  std::atomic<bool> ended_by_own_task{false};
};

// Every candidate a recording test sees, by index, with the thread that tested it.
struct candidate_record {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t candidates = 0;
  std::vector<std::atomic<std::int32_t>> times_tested;
  std::vector<std::atomic<std::int32_t>> tested_by;
  std::atomic<std::int32_t> outside_range{0};
  std::atomic<std::int32_t> largest_team{0};
  first_candidate_hold* hold = nullptr;

  candidate_record(std::int32_t start, std::int32_t end)
      : range_start(start),
        range_end(end),
        candidates(tally::core::candidate_count(start, end)),
        times_tested(static_cast<std::size_t>(candidates)),
        tested_by(static_cast<std::size_t>(candidates)) {}
};

// The record the recording test writes to. Set before a step starts its threads and
// cleared after they have ended, so the threads only ever read the pointer.
candidate_record* active_record = nullptr;

// Waits on the first candidate as `hold` says; called by the thread testing it, in a
// team of two.
void hold_first_candidate(first_candidate_hold& hold) {
  const std::int32_t holder = omp_get_thread_num();
  const std::int32_t other = 1 - holder;
  hold.holder.store(holder);
  first_candidate_hold* const posted = &hold;
  // Busy in the loop, the other thread reaches no task scheduling point until it waits
  // at the barrier that ends the loop, with nothing left to take: running this task
  // there ends the hold, whatever the schedule, so a wrong one fails and never hangs.
#pragma omp task default(none) firstprivate(posted)
  posted->task_ran_on.store(omp_get_thread_num());
  while (hold.tested_below_by[static_cast<std::size_t>(other)].load() <
             hold.release_after &&
         hold.task_ran_on.load() == -1) {
    std::this_thread::yield();
  }
  hold.ended_by_own_task.store(hold.task_ran_on.load() == holder);
}

// Records the candidate, its thread and the team size, and calls every candidate prime,
// so that the count is the number of candidates tested.
std::int32_t record_candidate(std::int32_t candidate) {
  candidate_record& record = *active_record;
  const std::int32_t index = (candidate - record.range_start) / 2;
  if (candidate < record.range_start || candidate % 2 == 0 ||
      index >= record.candidates) {
    record.outside_range.fetch_add(1);
    return 1;
  }
  const auto slot = static_cast<std::size_t>(index);
  record.times_tested[slot].fetch_add(1);
  record.tested_by[slot].store(omp_get_thread_num());
  // Only ever raised, so a plain maximum kept by compare-and-swap.
  const std::int32_t team = omp_get_num_threads();
  std::int32_t seen = record.largest_team.load();
  while (seen < team && !record.largest_team.compare_exchange_weak(seen, team)) {
  }
  if (record.hold != nullptr && team == 2) {
    first_candidate_hold& hold = *record.hold;
    if (index < hold.release_below) {
      hold.tested_below_by[static_cast<std::size_t>(omp_get_thread_num())].fetch_add(1);
    }
    if (index == 0) {
      hold_first_candidate(hold);
    }
  }
  return 1;
}

// Runs `step`, instantiated with `record_candidate`, over the record's range and
// returns the count it gives.
std::int32_t run_recorded(tally::core::count_step_fn step, candidate_record& record) {
  active_record = &record;
  std::int32_t count = 0;
  step(record.range_start, record.range_end, count);
  active_record = nullptr;
  return count;
}

// Runs `step` as `run_recorded` does with the first candidate held until the other
// thread has tested `release_after` of the first `release_below` candidates, and
// returns the number of candidates tested by a thread other than `expected_thread`
// names, given the candidate's index and the holder's thread number.
template <typename ExpectedThread>
std::int32_t tested_elsewhere_when_held(tally::core::count_step_fn step,
                                        candidate_record& record,
                                        std::int32_t release_below,
                                        std::int32_t release_after,
                                        ExpectedThread expected_thread) {
  first_candidate_hold hold;
  hold.release_below = release_below;
  hold.release_after = release_after;
  record.hold = &hold;
  const std::int32_t count = run_recorded(step, record);
  record.hold = nullptr;

  EXPECT_EQ(count, record.candidates);
  const std::int32_t holder = hold.holder.load();
  EXPECT_TRUE(holder == 0 || holder == 1) << "the first candidate was never held";
  EXPECT_FALSE(hold.ended_by_own_task.load())
      << "the holder ran its own task, so nothing shows the other thread was done";
  std::int32_t elsewhere = 0;
  for (std::int32_t index = 0; index < record.candidates; ++index) {
    elsewhere += record.tested_by[static_cast<std::size_t>(index)].load() ==
                         expected_thread(index, holder)
                     ? 0
                     : 1;
  }
  return elsewhere;
}

struct step_case {
  const char* name;
  tally::core::count_step_fn with_is_prime;
  tally::core::count_step_fn recording;
};

void PrintTo(const step_case& step, std::ostream* os) { *os << step.name; }

const step_case step_cases[] = {
    {"StaticCritical", tally::parallel::count_step<par_a>,
     tally::parallel::count_with<record_candidate, par_a>},
    {"DynamicCritical", tally::parallel::count_step<par_c>,
     tally::parallel::count_with<record_candidate, par_c>},
    {"ChunkedAtomic", tally::parallel::count_step<par_d>,
     tally::parallel::count_with<record_candidate, par_d>},
};

struct range_case {
  const char* what;
  std::int32_t range_start;
  std::int32_t range_end;
};

// Ranges whose candidate numbers fall on and off the static halves and the chunks of 100.
const range_case range_cases[] = {
    {"the fixed range", 1000001, 4000000},
    {"an empty range", 9, 7},
    {"a single candidate", 1000003, 1000003},
    {"an odd number of candidates", 1000001, 1000201},
    {"fewer candidates than a chunk", 3, 99},
    {"a number of candidates not a multiple of 100", 3, 999},
    {"an even range end", 1000001, 1100000},
};

class CountStep : public ::testing::TestWithParam<step_case> {};

TEST_P(CountStep, CountsWhatTheSerialCountCounts) {
  for (const range_case& range : range_cases) {
    SCOPED_TRACE(range.what);
    std::int32_t serial = 0;
    tally::core::serial_count(range.range_start, range.range_end, serial);
    std::int32_t parallel = 0;
    GetParam().with_is_prime(range.range_start, range.range_end, parallel);
    EXPECT_EQ(parallel, serial);
  }
}

TEST_P(CountStep, LosesNoRaiseOverRepeatedRuns) {
  std::int32_t serial = 0;
  tally::core::serial_count(1000001, 1400000, serial);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    std::int32_t parallel = 0;
    GetParam().with_is_prime(1000001, 1400000, parallel);
    ASSERT_EQ(parallel, serial);
  }
}

TEST_P(CountStep, TestsEveryCandidateExactlyOnceAndNothingElse) {
  for (const range_case& range : range_cases) {
    SCOPED_TRACE(range.what);
    candidate_record record(range.range_start, range.range_end);
    const std::int32_t count = run_recorded(GetParam().recording, record);

    EXPECT_EQ(count, record.candidates);
    EXPECT_EQ(record.outside_range.load(), 0);
    std::int32_t not_once = 0;
    for (const std::atomic<std::int32_t>& times : record.times_tested) {
      not_once += times.load() == 1 ? 0 : 1;
    }
    EXPECT_EQ(not_once, 0) << "candidates tested other than once";
    if (record.candidates > 0) {
      EXPECT_EQ(record.largest_team.load(), 2);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Parallel, CountStep, ::testing::ValuesIn(step_cases),
                         [](const ::testing::TestParamInfo<step_case>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(StaticCriticalCount, GivesThreadZeroTheLowerHalfAndThreadOneTheRest) {
  const range_case ranges[] = {
      {"the fixed range", 1000001, 4000000},
      {"an odd number of candidates", 1000001, 1000201},
  };
  for (const range_case& range : ranges) {
    SCOPED_TRACE(range.what);
    candidate_record record(range.range_start, range.range_end);
    const std::int32_t count =
        run_recorded(tally::parallel::count_with<record_candidate, par_a>, record);

    // Blocks as nearly equal as the number of candidates allows, the lower to thread 0.
    const std::int32_t thread_1_from = (record.candidates + 1) / 2;
    std::int32_t elsewhere = 0;
    for (std::int32_t index = 0; index < record.candidates; ++index) {
      const std::int32_t expected = index < thread_1_from ? 0 : 1;
      elsewhere +=
          record.tested_by[static_cast<std::size_t>(index)].load() == expected ? 0 : 1;
    }
    EXPECT_EQ(count, record.candidates);
    EXPECT_EQ(elsewhere, 0) << "candidates outside their thread's block";
  }
}

// Held on the first candidate until the other thread has tested one of the first
// chunk or has nothing left to take, chunks of `chunk_size` leave the holder the first
// chunk whole and give the other thread every later chunk and the short tail. Smaller
// chunks give the other thread part of the first chunk; larger ones, or a static split,
// leave the holder more than it.
TEST(ChunkedAtomicCount, HandsOutWholeChunksAlignedOnTheRangesStart) {
  const range_case ranges[] = {
      {"three whole chunks", 1000001, 1000599},
      {"two chunks and a tail of 50", 3, 501},
      {"a hundred chunks and a tail of 1", 1000001, 1020001},
      {"fewer candidates than a chunk", 3, 99},
  };
  for (const range_case& range : ranges) {
    SCOPED_TRACE(range.what);
    candidate_record record(range.range_start, range.range_end);
    const std::int32_t elsewhere = tested_elsewhere_when_held(
        tally::parallel::count_with<record_candidate, par_d>, record, par_d.chunk, 1,
        [](std::int32_t index, std::int32_t holder) {
          return index < par_d.chunk ? holder : 1 - holder;
        });
    EXPECT_EQ(elsewhere, 0) << "candidates outside the chunk their thread should have";
  }
}

// Held on the first candidate until the other thread has tested every other one, or
// has nothing left to take: only one candidate at a time to whichever thread is free
// lets the other thread test them all.
TEST(DynamicCriticalCount, HandsOutOneCandidateAtATime) {
  const range_case ranges[] = {
      {"150 candidates", 3, 301},
      {"201 candidates", 1000001, 1000401},
  };
  for (const range_case& range : ranges) {
    SCOPED_TRACE(range.what);
    candidate_record record(range.range_start, range.range_end);
    const std::int32_t elsewhere = tested_elsewhere_when_held(
        tally::parallel::count_with<record_candidate, par_c>, record, record.candidates,
        record.candidates - 1, [](std::int32_t index, std::int32_t holder) {
          return index == 0 ? holder : 1 - holder;
        });
    EXPECT_EQ(elsewhere, 0) << "candidates the holder tested beyond its first";
  }
}

}  // namespace
