// Tests how a hand-out's cost is taken from the timed loops: the steps' seconds made
// up here from known work, a known cost per remainder and a known cost per hand-out.
#include "probe/round_costs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "views/round_costs_document.hpp"

namespace {

using tally::probe::handout_estimates;

// Work per candidate that rises along the slice, as the range's does, with a few
// dear ones: no two static blocks alike.
std::vector<std::int32_t> rising_work(std::int32_t candidates) {
  std::vector<std::int32_t> work;
  for (std::int32_t index = 0; index < candidates; ++index) {
    work.push_back(1 + index / 8 + (index % 13 == 0 ? 90 : 0));
  }
  return work;
}

// The slowest thread's work and hand-outs of `threads` sharing `work`: static blocks
// for chunk 0, else chunks to the thread with least work so far, ties to the lower.
std::pair<std::int64_t, std::int64_t> slowest(const std::vector<std::int32_t>& work,
                                              std::int32_t chunk, std::int32_t threads) {
  const auto team = static_cast<std::size_t>(threads);
  std::vector<std::int64_t> done(team, 0);
  std::vector<std::int64_t> handed(team, 0);
  const auto sum = [&](std::size_t first, std::size_t count) {
    return std::accumulate(work.begin() + static_cast<std::ptrdiff_t>(first),
                           work.begin() + static_cast<std::ptrdiff_t>(first + count),
                           std::int64_t{0});
  };
  if (chunk == 0) {
    std::size_t first = 0;
    for (std::size_t thread = 0; thread < team; ++thread) {
      const std::size_t count =
          work.size() / team + (thread < work.size() % team ? 1 : 0);
      done[thread] = sum(first, count);
      handed[thread] = 1;
      first += count;
    }
  } else {
    for (std::size_t first = 0; first < work.size();
         first += static_cast<std::size_t>(chunk)) {
      const auto thread = static_cast<std::size_t>(
          std::min_element(done.begin(), done.end()) - done.begin());
      done[thread] +=
          sum(first, std::min(static_cast<std::size_t>(chunk), work.size() - first));
      handed[thread] += 1;
    }
  }
  std::size_t most = 0;
  for (std::size_t thread = 1; thread < team; ++thread) {
    most = done[thread] > done[most] ? thread : most;
  }
  return {done.at(most), handed.at(most)};
}

TEST(HandoutEstimates, AreTheHandOutsCostWhateverWorkTheChunksCarry) {
  struct handout_case {
    const char* what;
    std::int32_t candidates;
    std::int32_t chunk;
    std::int32_t threads;
  };
  const handout_case cases[] = {
      {"a chunk larger than the slice, one thread takes it all", 4000, 100000, 4},
      {"a chunk a third of the slice on four threads", 4000, 1334, 4},
      {"small chunks against uneven static blocks", 4000, 7, 5},
      {"chunks of one on a large team", 4000, 1, 8},
      {"chunks of one on two threads", 4000, 1, 2},
  };
  const double region = 2e-6;
  const double per_remainder = 3e-9;
  const double per_handout = 40e-9;
  const double per_raise = 25e-9;
  for (const handout_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::int32_t> work = rising_work(c.candidates);
    const auto [split_work, split_handouts] = slowest(work, 0, c.threads);
    const auto [handed_work, handouts] = slowest(work, c.chunk, c.threads);
    // Each repetition a little slower than the last, as a machine drifting.
    std::vector<double> own;
    std::vector<double> twin;
    std::vector<double> dynamic;
    for (std::int32_t repetition = 0; repetition < 4; ++repetition) {
      const double drift = 1.0 + 0.01 * repetition;
      own.push_back(region + drift * per_remainder * static_cast<double>(split_work));
      twin.push_back(own.back() + 30.0 * per_raise);
      dynamic.push_back(region +
                        drift * per_remainder * static_cast<double>(handed_work) +
                        30.0 * per_raise + static_cast<double>(handouts) * per_handout);
    }
    // With no work, each chunk and each thread's last look at the counter one entry.
    const double entries =
        static_cast<double>((c.candidates + c.chunk - 1) / c.chunk + c.threads);
    const std::vector<double> bare_twin(own.size(), region);
    std::vector<double> bare;
    for (const double twin_bare : bare_twin) {
      bare.push_back(twin_bare + entries * per_handout);
    }
    const std::vector<double> estimates = handout_estimates(
        {dynamic, twin, own, bare, bare_twin}, region, work, c.chunk, c.threads);
    ASSERT_EQ(estimates.size(), own.size());
    for (const double estimate : estimates) {
      EXPECT_NEAR(estimate, per_handout, 1e-3 * per_handout);
    }
  }
}

TEST(HandoutEstimates, StayTheHandOutsWhereTheSlowestThreadTakesFew) {
  // Chunks as a bench drew them, each leaving the slowest thread a hand-out or a few
  // on the slice, timed on a machine whose every step is up to 3% off and whose steps
  // of no work are up to a microsecond off: each repetition's noise over so few
  // hand-outs must not be taken for their cost.
  struct few_case {
    const char* what;
    std::int32_t chunk;
    std::int32_t threads;
    tally::core::raise_kind raise;
  };
  const few_case cases[] = {
      {"a chunk beyond the slice on 15 threads", 28231, 15,
       tally::core::raise_kind::atomic},
      {"a chunk beyond the slice on 7 threads", 341940, 7,
       tally::core::raise_kind::critical},
      {"a chunk of a few per thread", 1500, 4, tally::core::raise_kind::atomic},
  };
  const std::int32_t candidates = 20000;
  const double region = 8e-6;
  const double per_remainder = 2.5e-9;
  const double per_handout = 150e-9;
  const double step_noise = 0.03;
  const double bare_noise = 1e-6;
  std::mt19937 generator(20270103);
  std::uniform_real_distribution<double> spread(-1.0, 1.0);
  const std::vector<std::int32_t> work = rising_work(candidates);
  for (const few_case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [split_work, split_handouts] = slowest(work, 0, c.threads);
    const auto [handed_work, handouts] = slowest(work, c.chunk, c.threads);
    ASSERT_LT(handouts, tally::probe::fewest_differenced_handouts);
    const double entries =
        static_cast<double>((candidates + c.chunk - 1) / c.chunk + c.threads);
    std::vector<double> own;
    std::vector<double> twin;
    std::vector<double> dynamic;
    std::vector<double> bare;
    std::vector<double> bare_twin;
    for (std::int32_t repetition = 0; repetition < 8; ++repetition) {
      const auto noisy = [&](double seconds) {
        return seconds * (1.0 + step_noise * spread(generator));
      };
      own.push_back(noisy(region + per_remainder * static_cast<double>(split_work)));
      twin.push_back(noisy(own.back()));
      dynamic.push_back(noisy(region + per_remainder * static_cast<double>(handed_work) +
                              static_cast<double>(handouts) * per_handout));
      bare_twin.push_back(region + bare_noise * spread(generator));
      bare.push_back(region + entries * per_handout + bare_noise * spread(generator));
    }
    const std::vector<double> estimates = handout_estimates(
        {dynamic, twin, own, bare, bare_twin}, region, work, c.chunk, c.threads);
    ASSERT_EQ(estimates.size(), own.size());
    for (const double estimate : estimates) {
      EXPECT_NEAR(estimate, per_handout, 2.0 * bare_noise / entries);
    }

    // And the rounds' document that carries them is read, not refused.
    tally::views::team_costs team;
    team.threads = c.threads;
    team.team = c.threads;
    team.region_seconds = region;
    team.slice_start = 2000001;
    team.slice_candidates = candidates;
    team.slice_primes = 1400;
    team.critical_seconds = {5e-8};
    team.atomic_seconds = {3e-8};
    team.handout_seconds = {{c.chunk, estimates}};
    tally::views::round_costs document;
    document.teams = {team};
    document.threads = c.threads;
    document.cpus.resize(static_cast<std::size_t>(c.threads));
    std::iota(document.cpus.begin(), document.cpus.end(), 0);
    document.transfer_seconds = 1e-7;
    document.transfers = 1000;
    const std::vector<tally::core::step_variant> steps = {
        {tally::core::schedule_kind::dynamic, c.chunk, c.raise, c.threads}};
    EXPECT_NO_THROW(static_cast<void>(tally::views::read_round_costs_document(
        tally::views::round_costs_json(document), steps, document.cpus)));
  }
}

TEST(HandoutEstimates, AreNoneWithoutWork) {
  const std::vector<double> seconds = {1e-3};
  EXPECT_TRUE(
      handout_estimates({seconds, seconds, seconds, seconds, seconds}, 0.0, {}, 1, 2)
          .empty());
}

}  // namespace
