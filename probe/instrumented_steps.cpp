// The instrumented test keeps its tallies in slots of the probe's own, one per
// thread on a cache line of its own, found through a pointer set before the step
// starts its threads and cleared after they end: the count steps take their test
// as a plain function, and the threads only ever read the pointer.
#include "probe/instrumented_steps.hpp"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <utility>

#include "core/candidates.hpp"
#include "parallel/count_steps.hpp"

namespace tally::probe {
namespace {

using clock = std::chrono::steady_clock;

// Samples over the whole range, about; enough for a chart, few enough to be cheap.
constexpr std::int32_t samples_wanted = 1024;
// The end of a candidate's test is read at every 16th index and over the range's
// last 64, where each thread's last candidate lies under a dynamic schedule.
constexpr std::int32_t end_read_mask = 15;
constexpr std::int32_t tail_read = 64;

struct alignas(64) thread_slot {
  std::int64_t candidates = 0;
  std::int64_t handouts = 0;
  std::int64_t raises = 0;
  std::int32_t previous_index = -2;
  std::int32_t chunk_end = 0;  // first index past the chunk being tested
  std::int32_t team = 0;       // the team's size and this thread's CPU, at its first
  std::int32_t cpu = -1;
  clock::time_point first_start;
  clock::time_point last_end;
  std::vector<std::pair<clock::time_point, std::int32_t>> samples;
  std::vector<std::uint64_t> tested;  // a bit per candidate index
};

struct probe_state {
  std::int32_t range_start = 0;
  std::int32_t tail_from = 0;
  std::int32_t chunk = 0;
  std::int32_t sample_mask = 0;
  std::array<thread_slot, 2> slots;
};

probe_state* active_state = nullptr;

// The end of the test of the candidate at `index`, read where a thread's last
// candidate may be.
void note_end(const probe_state& state, thread_slot& slot, std::int32_t index,
              bool first) {
  if (first || (index & end_read_mask) == end_read_mask || index >= state.tail_from ||
      (state.chunk > 1 && index == slot.chunk_end - 1)) {
    slot.last_end = clock::now();
  }
}

std::int32_t instrumented_test(std::int32_t candidate) {
  probe_state& state = *active_state;
  // The steps run two threads; the mask keeps the slot in bounds all the same.
  thread_slot& slot = state.slots[static_cast<std::size_t>(omp_get_thread_num() & 1)];
  const std::int32_t index = (candidate - state.range_start) >> 1;
  const bool first = slot.candidates == 0;
  const bool handout =
      first || index != slot.previous_index + 1 || index >= slot.chunk_end;
  const bool sampled = (index & state.sample_mask) == 0;
  if (handout) {
    slot.handouts += 1;
    // A division per candidate would cost as much as a short test: chunks of one
    // need none.
    if (state.chunk == 1) {
      slot.chunk_end = index + 1;
    } else if (state.chunk > 1) {
      slot.chunk_end = (index / state.chunk + 1) * state.chunk;
    } else {
      slot.chunk_end = std::numeric_limits<std::int32_t>::max();
    }
  }
  // Chunks of one are read only at samples: a reading per candidate would cost as
  // much as a short test.
  if (first || sampled || (handout && state.chunk != 1)) {
    const clock::time_point now = clock::now();
    if (first) {
      slot.first_start = now;
      // Seen once a thread, outside the timed test: the team the step really got.
      slot.team = omp_get_num_threads();
      slot.cpu = sched_getcpu();
    }
    if (sampled) {
      slot.samples.emplace_back(now, index);
    }
  }
  // The programs' own test, untouched: its work is summed after the step from which
  // candidates the thread tested, as counting it in the loop would slow the loop. Its
  // result only steers branches, as in the steps, so that it compiles as there.
  slot.tested[static_cast<std::size_t>(index >> 6)] |= std::uint64_t{1} << (index & 63);
  slot.candidates += 1;
  slot.previous_index = index;
  if (is_prime(candidate) == 1) {
    slot.raises += 1;
    note_end(state, slot, index, first);
    return 1;
  }
  note_end(state, slot, index, first);
  return 0;
}

void run_step(std::size_t step, bool instrumented, std::int32_t range_start,
              std::int32_t range_end, std::int32_t& prime_count) {
  [&]<std::size_t... index>(std::index_sequence<index...>) {
    const auto run = [&]<std::size_t at>() {
      if (step == at) {
        instrumented ? parallel::count_with<instrumented_test, probed_steps[at].step>(
                           range_start, range_end, prime_count)
                     : parallel::count_step<probed_steps[at].step>(range_start, range_end,
                                                                   prime_count);
      }
    };
    (run.template operator()<index>(), ...);
  }
  (std::make_index_sequence<probed_steps.size()>());
}

double seconds_between(clock::time_point from, clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

step_seen run_instrumented(std::size_t step, std::int32_t range_start,
                           std::int32_t range_end, std::span<const std::int32_t> work) {
  const std::int32_t candidates = candidate_count(range_start, range_end);
  std::int32_t stride = 1;
  while (stride * 2 <= candidates / samples_wanted) {
    stride *= 2;
  }
  probe_state state;
  state.range_start = range_start;
  state.tail_from = candidates - tail_read;
  state.chunk = probed_steps[step].step.chunk;
  state.sample_mask = stride - 1;
  for (thread_slot& slot : state.slots) {
    slot.samples.reserve(static_cast<std::size_t>(candidates / stride + 2));
    slot.tested.assign(static_cast<std::size_t>(candidates / 64 + 1), 0);
  }

  step_seen view;
  view.sample_stride = stride;
  active_state = &state;
  const clock::time_point called = clock::now();
  run_step(step, true, range_start, range_end, view.prime_count);
  const clock::time_point returned = clock::now();
  active_state = nullptr;

  view.seconds = seconds_between(called, returned);
  for (std::size_t thread = 0; thread < state.slots.size(); ++thread) {
    const thread_slot& slot = state.slots[thread];
    thread_part& seen = view.threads[thread];
    seen.candidates = slot.candidates;
    for (std::size_t word = 0; word < slot.tested.size(); ++word) {
      for (std::uint64_t bits = slot.tested[word]; bits != 0; bits &= bits - 1) {
        seen.work += work[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
      }
    }
    seen.handouts = slot.handouts;
    seen.raises = slot.raises;
    seen.cpu = slot.cpu;
    view.team = std::max(view.team, slot.team);
    if (slot.candidates == 0) {
      seen.idle_seconds = view.seconds;
      continue;
    }
    seen.first_start_seconds = seconds_between(called, slot.first_start);
    seen.last_end_seconds = seconds_between(called, slot.last_end);
    seen.busy_seconds = seen.last_end_seconds - seen.first_start_seconds;
    seen.idle_seconds = view.seconds - seen.busy_seconds;
    for (const auto& [read_at, index] : slot.samples) {
      seen.samples.push_back({seconds_between(called, read_at), index});
    }
  }
  return view;
}

std::vector<std::int32_t> candidate_work(std::int32_t range_start,
                                         std::int32_t range_end) {
  const std::int32_t candidates = candidate_count(range_start, range_end);
  std::vector<std::int32_t> work(static_cast<std::size_t>(candidates));
  std::int32_t index = 0;
  // Two threads halve the wait; each candidate's count is its own, so any order will do.
  omp_set_num_threads(2);
#pragma omp parallel for default(none) \
    shared(range_start, candidates, work) private(index) schedule(dynamic, 1000)
  for (index = 0; index < candidates; ++index) {
    work[static_cast<std::size_t>(index)] = remainders_taken(range_start + 2 * index);
  }
  return work;
}

double run_plain(std::size_t step, std::int32_t range_start, std::int32_t range_end,
                 std::int32_t& prime_count) {
  prime_count = 0;
  const clock::time_point called = clock::now();
  run_step(step, false, range_start, range_end, prime_count);
  return seconds_between(called, clock::now());
}

}  // namespace tally::probe
