// Tests the what-if sweep's steps for each number of usable CPUs, its light test's
// view of each thread on small ranges worked by hand, its timed steps' counts, its
// costs' layout, and the document the probe writes of it.
#include "probe/sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <vector>

#include "core/candidates.hpp"
#include "core/sweep_steps.hpp"
#include "probe/instrumented_steps.hpp"

namespace {

using tally::core::raise_kind;
using tally::core::schedule_kind;
using tally::core::step_variant;

// The set folds a team's ten steps into one entry, leaving the distinct team sizes.
std::set<std::int32_t> teams_of(std::span<const step_variant> steps) {
  std::set<std::int32_t> teams;
  for (const step_variant& step : steps) {
    teams.insert(step.threads);
  }
  return teams;
}

TEST(SweepSteps, AreTheTeamsTheUsableCpusAllowEachWithEveryScheduleAndRaise) {
  struct cpus_case {
    std::int32_t usable;
    std::set<std::int32_t> teams;
  };
  // Teams double from 1 up to the usable CPUs and stop at 8: 3 CPUs give no team of 3, 7 stop at
  // 4, and 64 give no more than 8 do. With 0 usable CPUs the team of one remains.
  const cpus_case cases[] = {
      {0, {1}},       {1, {1}},       {2, {1, 2}},       {3, {1, 2}},
      {4, {1, 2, 4}}, {7, {1, 2, 4}}, {8, {1, 2, 4, 8}}, {64, {1, 2, 4, 8}},
  };
  for (const cpus_case& c : cases) {
    SCOPED_TRACE(c.usable);
    const std::span<const step_variant> steps = tally::core::sweep_steps_for(c.usable);
    EXPECT_EQ(teams_of(steps), c.teams);
    // Each team: the static split and chunks of 1, 10, 100 and 1000, each raise.
    ASSERT_EQ(steps.size(), 10 * c.teams.size());
    for (std::size_t at = 0; at < steps.size(); ++at) {
      // The index counts in the whole table, so equality at each position shows that the steps for
      // fewer CPUs are the table's head, in the same order.
      EXPECT_EQ(tally::core::sweep_index(steps[at]), at);
    }
  }
  // One team's steps in their order, the reference among them.
  const step_variant one_thread[] = {
      {schedule_kind::static_blocks, 0, raise_kind::critical, 1},
      {schedule_kind::static_blocks, 0, raise_kind::atomic, 1},
      {schedule_kind::dynamic, 1, raise_kind::critical, 1},
      {schedule_kind::dynamic, 1, raise_kind::atomic, 1},
      {schedule_kind::dynamic, 10, raise_kind::critical, 1},
      {schedule_kind::dynamic, 10, raise_kind::atomic, 1},
      {schedule_kind::dynamic, 100, raise_kind::critical, 1},
      {schedule_kind::dynamic, 100, raise_kind::atomic, 1},
      {schedule_kind::dynamic, 1000, raise_kind::critical, 1},
      {schedule_kind::dynamic, 1000, raise_kind::atomic, 1},
  };
  const std::span<const step_variant> steps = tally::core::sweep_steps_for(1);
  // Given both ends, the comparison also fails when the lengths differ, not just when a step does.
  EXPECT_TRUE(std::equal(steps.begin(), steps.end(), std::begin(one_thread),
                         std::end(one_thread)));
  EXPECT_EQ(tally::core::sweep_index(tally::core::sweep_reference), 1U);
  // No step has chunks of 5. The answer for such a step is the number of steps, one past the last
  // index, so a caller must compare before using it.
  EXPECT_EQ(tally::core::sweep_index({schedule_kind::dynamic, 5, raise_kind::atomic, 2}),
            tally::core::sweep_step_count);
}

TEST(SweepTimedSteps, CountThePrimesOfTheRangeInEveryStep) {
  // 3 to 401: 78 odd primes, on teams larger than some machines' CPUs too.
  for (std::size_t step = 0; step < tally::core::sweep_step_count; ++step) {
    SCOPED_TRACE(step);
    // Starts at a value no count can have, so that a step which never sets it fails.
    std::int32_t prime_count = -1;
    static_cast<void>(tally::probe::run_timed(step, 3, 401, prime_count));
    EXPECT_EQ(prime_count, 78);
  }
}

// Remainders taken over `count` candidates from position `first`, where position 0 is the range's
// first candidate. The two together must not pass the end of the list; a count of 0 gives 0. The
// 64-bit zero makes the sum 64-bit as well.
std::int64_t work_of(const std::vector<std::int32_t>& work, std::size_t first,
                     std::size_t count) {
  return std::accumulate(work.begin() + static_cast<std::ptrdiff_t>(first),
                         work.begin() + static_cast<std::ptrdiff_t>(first + count),
                         std::int64_t{0});
}

TEST(SweepViewedSteps, GiveEachThreadOfTheStaticSplitItsBlock) {
  struct split_case {
    std::int32_t threads;
    std::int32_t range_end;
    std::vector<std::int64_t> blocks;  // candidates per thread, from 3
  };
  // The first count % threads threads take one candidate more.
  const split_case cases[] = {
      {1, 21, {10}},
      {2, 21, {5, 5}},
      {4, 21, {3, 3, 2, 2}},
      {8, 21, {2, 2, 1, 1, 1, 1, 1, 1}},
      {8, 9, {1, 1, 1, 1, 0, 0, 0, 0}},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.blocks));
    const std::vector<std::int32_t> work = tally::probe::candidate_work(3, c.range_end);
    const std::size_t step = tally::core::sweep_index(
        {schedule_kind::static_blocks, 0, raise_kind::critical, c.threads});
    const tally::views::step_view view =
        tally::probe::run_viewed(step, 3, c.range_end, work);
    // An assertion, because the loop below reads a thread for each expected block.
    ASSERT_EQ(view.threads.size(), c.blocks.size());
    std::int32_t primes = 0;
    tally::core::serial_count(3, c.range_end, primes);
    EXPECT_EQ(view.prime_count, primes);
    std::int64_t raises = 0;
    // Blocks follow one another in thread order, so each starts where the one before ended. For 3
    // to 21 on four threads, the third starts at position 3 + 3 = 6 and holds 15 and 17; its work
    // must be exactly that slice's.
    std::size_t first = 0;
    for (std::size_t thread = 0; thread < c.blocks.size(); ++thread) {
      SCOPED_TRACE(thread);
      const tally::views::thread_view& part = view.threads[thread];
      const auto block = static_cast<std::size_t>(c.blocks[thread]);
      EXPECT_EQ(part.candidates, c.blocks[thread]);
      EXPECT_EQ(part.work, work_of(work, first, block));
      // More threads than candidates leave some without a block: on 3 to 9 the last four of eight
      // have no hand-out and a negative CPU, yet their busy and idle seconds must still fill the
      // step.
      EXPECT_EQ(part.handouts, block > 0 ? 1 : 0);
      EXPECT_EQ(part.cpu >= 0, block > 0);
      EXPECT_DOUBLE_EQ(part.busy_seconds + part.idle_seconds, view.seconds);
      raises += part.raises;
      first += block;
    }
    EXPECT_EQ(raises, primes);
    // The team has to be as large as asked even where that exceeds the machine's CPUs.
    EXPECT_EQ(view.team, c.threads);
  }
}

// Which thread gets which chunk changes from run to run, so a thread is checked only for whole
// chunks, and the rest on sums over the team. With one chunk of 1000 on two threads, one of them
// takes everything and the other shows zeros.
TEST(SweepViewedSteps, CountEveryChunkOfTheDynamicScheduleOnce) {
  struct chunk_case {
    std::int32_t chunk;
    std::int32_t threads;
  };
  // 3 to 2001: 1000 candidates, so 1000, 100, 10 and 1 chunks.
  const chunk_case cases[] = {{1, 1}, {1, 4}, {10, 2}, {100, 8}, {1000, 2}};
  const std::vector<std::int32_t> work = tally::probe::candidate_work(3, 2001);
  const std::int64_t total = work_of(work, 0, work.size());
  for (const chunk_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dynamic," << c.chunk << " on " << c.threads);
    const std::size_t step = tally::core::sweep_index(
        {schedule_kind::dynamic, c.chunk, raise_kind::atomic, c.threads});
    const tally::views::step_view view = tally::probe::run_viewed(step, 3, 2001, work);
    ASSERT_EQ(view.threads.size(), static_cast<std::size_t>(c.threads));
    std::int64_t candidates = 0;
    std::int64_t handouts = 0;
    std::int64_t thread_work = 0;
    for (const tally::views::thread_view& part : view.threads) {
      candidates += part.candidates;
      handouts += part.handouts;
      thread_work += part.work;
      // Whole chunks only, but for none.
      EXPECT_EQ(part.candidates % c.chunk, 0);
      // Exact because 1000 is a multiple of each chunk size here; a range that is not would end in
      // a short chunk and break both this and the remainder check.
      EXPECT_EQ(part.handouts, part.candidates / c.chunk);
    }
    EXPECT_EQ(candidates, 1000);
    EXPECT_EQ(handouts, 1000 / c.chunk);
    EXPECT_EQ(thread_work, total);
  }
}

TEST(SweepTeamCosts, TimeEachRaiseAndEachChunkOnTheTeamAsked) {
  // No figure is asserted: they are the machine's. Their layout and slice are ours.
  const tally::views::team_costs costs =
      tally::probe::time_sweep_team_costs(2, 3, 200, 2);
  EXPECT_EQ(costs.threads, 2);
  EXPECT_EQ(costs.team, 2);
  EXPECT_EQ(costs.slice_candidates, 200);
  // 3 to 401.
  EXPECT_EQ(costs.slice_primes, 78);
  ASSERT_EQ(costs.handout_seconds.size(), 4U);
  const std::int32_t chunks[] = {1, 10, 100, 1000};
  for (std::size_t at = 0; at < 4; ++at) {
    EXPECT_EQ(costs.handout_seconds[at].first, chunks[at]);
    EXPECT_EQ(costs.handout_seconds[at].second.size(), 2U);
  }
  EXPECT_EQ(costs.critical_seconds.size(), 2U);
  EXPECT_EQ(costs.atomic_seconds.size(), 2U);
  // Only the region's time is held to a sign. The raise and hand-out estimates are checked for
  // their number alone.
  EXPECT_GE(costs.region_seconds, 0.0);
}

TEST(SweepDocument, HoldsEveryStepTeamAndRepetitionAsRun) {
  // Filled in by hand rather than run, so that the whole document can be compared with fixed text.
  tally::views::sweep_document run;
  run.range_start = 3;
  run.range_end = 13;
  run.prime_count = 5;
  run.usable_cpus = 2;
  run.repetitions = 2;
  // Position 13 is chunks of one with atomic raises on two threads: ten one-thread steps, two
  // static ones and the critical variant come before it.
  run.steps.push_back(
      {tally::core::sweep_steps[13], {0.25, 0.5}, 5, {2, 5, 0.5, 0, {}}, {0.0, 0.125}});
  // The values go by position, from candidates to last end and then samples, so reordering the
  // struct's members would shift them. They need not make a possible run, as the second thread's 3
  // candidates with CPU -1 show: the writer is expected to lay out what it is given.
  run.steps.back().view.threads = {{3, 2, 1, 3, 4, 0.4, 0.1, 0.05, 0.45, {}},
                                   {3, 3, 2, 2, -1, 0.0, 0.5, 0.0, 0.0, {}}};
  // Two chunks' costs are enough here, since the writer is expected to put out those it holds. The
  // empty last member has no counterpart in the expected text.
  run.teams.push_back({2,
                       2,
                       1e-6,
                       1001,
                       4000,
                       300,
                       {3e-8, 4e-8},
                       {1e-8, 0.0},
                       {{1, {2e-8}}, {10, {4e-8}}},
                       {}});
  // Parsed before it is compared, so that spacing and the order of keys do not matter. The struct
  // holds one record per thread while the document holds one list per figure, and this comparison
  // covers that turn.
  const nlohmann::json document =
      nlohmann::json::parse(tally::views::sweep_document_json(run));
  const nlohmann::json expected = nlohmann::json::parse(R"({"sweep": {
    "range": {"start": 3, "end": 13}, "count": 5, "usable_cpus": 2, "repetitions": 2,
    "teams": [{"threads": 2, "team": 2, "region_seconds": 1e-6,
               "slice": {"start": 1001, "candidates": 4000, "primes": 300},
               "raise_seconds": {"critical": [3e-8, 4e-8], "atomic": [1e-8, 0.0]},
               "handout_seconds": {"1": [2e-8], "10": [4e-8]}}],
    "steps": [{"schedule": "dynamic", "chunk": 1, "raise": "atomic", "threads": 2,
               "count": 5, "seconds": [0.25, 0.5], "waited": [0.0, 0.125],
               "view": {"team": 2, "count": 5, "seconds": 0.5, "sample_stride": 0,
                        "threads_view": {"candidates": [3, 3], "work": [2, 3],
                                         "handouts": [1, 2], "raises": [3, 2],
                                         "cpus": [4, -1], "busy_seconds": [0.4, 0.0],
                                         "idle_seconds": [0.1, 0.5],
                                         "first_start_seconds": [0.05, 0.0],
                                         "last_end_seconds": [0.45, 0.0]},
                        "samples": [[], []]}}]}})");
  EXPECT_EQ(document, expected);
}

}  // namespace
