// The instrumented test keeps its tallies in slots of the probe's own, one per thread
// of the step on a cache line of its own, found through a pointer set before the step
// starts its threads and cleared after they end: the count steps take their test as a
// plain function, and the threads only ever read the pointer. The probe's steps and
// the sweep's are seen by this one test.
#include "probe/instrumented_steps.hpp"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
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
  std::int32_t hand_out_end = 0;  // first index past the chunk or block being tested
  std::int32_t team = 0;          // the team's size and this thread's CPU, at its first
  std::int32_t cpu = -1;
  clock::time_point first_start;
  clock::time_point last_end;
  std::vector<std::pair<clock::time_point, std::int32_t>> samples;
  std::vector<std::uint64_t> tested;  // a bit per candidate index
};

struct seen_state {
  std::int32_t range_start = 0;
  std::int32_t candidates = 0;
  std::int32_t tail_from = 0;
  std::int32_t chunk = 0;  // 0 for the static split
  bool sampled = false;
  std::int32_t sample_mask = 0;
  std::vector<thread_slot> slots;  // one per thread the step asks for
  // Set by a thread beyond the slots, which a run-time never makes of a step that
  // asks for as many: its candidates go untallied, so the view's sums fail its check.
  std::atomic<bool> beyond_slots{false};
};

seen_state* active_state = nullptr;

// The first index past the hand-out that starts at `index` for thread `thread` of a
// team of `team`: the chunk's end, or the end of the block the static schedule gives
// the thread (the first count % team threads one candidate more, as both run-times
// split it), or never when the block does not start there.
std::int32_t hand_out_end(const seen_state& state, std::int32_t thread, std::int32_t team,
                          std::int32_t index) {
  // A division per candidate would cost as much as a short test: chunks of one
  // need none.
  if (state.chunk == 1) {
    return index + 1;
  }
  if (state.chunk > 1) {
    return (index / state.chunk + 1) * state.chunk;
  }
  const std::int32_t share = state.candidates / team;
  const std::int32_t longer = state.candidates % team;
  const std::int32_t start = thread * share + std::min(thread, longer);
  return index == start ? start + share + (thread < longer ? 1 : 0)
                        : std::numeric_limits<std::int32_t>::max();
}

double seconds_between(clock::time_point from, clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::int32_t instrumented_test(std::int32_t candidate) {
  seen_state& state = *active_state;
  const std::int32_t thread = omp_get_thread_num();
  if (static_cast<std::size_t>(thread) >= state.slots.size()) {
    state.beyond_slots.store(true, std::memory_order_relaxed);
    return core::is_prime(candidate) == 1 ? 1 : 0;
  }
  thread_slot& slot = state.slots[static_cast<std::size_t>(thread)];
  const std::int32_t index = (candidate - state.range_start) >> 1;
  const bool first = slot.candidates == 0;
  if (first) {
    // Seen once a thread, outside the timed test: the team the step really got.
    slot.team = omp_get_num_threads();
    slot.cpu = sched_getcpu();
  }
  const bool handout =
      first || index != slot.previous_index + 1 || index >= slot.hand_out_end;
  const bool sampled = state.sampled && (index & state.sample_mask) == 0;
  if (handout) {
    slot.handouts += 1;
    slot.hand_out_end = hand_out_end(state, thread, slot.team, index);
  }
  // Chunks of one are read only at samples: a reading per candidate would cost as
  // much as a short test.
  if (first || sampled || (handout && state.chunk != 1)) {
    const clock::time_point now = clock::now();
    if (first) {
      slot.first_start = now;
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
  const std::int32_t found = core::is_prime(candidate) == 1 ? 1 : 0;
  slot.raises += found;
  if (first || (index & end_read_mask) == end_read_mask || index >= state.tail_from ||
      (state.chunk != 1 && index == slot.hand_out_end - 1)) {
    slot.last_end = clock::now();
  }
  return found;
}

views::step_view run_seen(const core::step_variant& step, std::int32_t range_start,
                          std::int32_t range_end, std::span<const std::int32_t> work,
                          bool sampled, const std::function<void(std::int32_t&)>& run) {
  const std::int32_t candidates = core::candidate_count(range_start, range_end);
  std::int32_t stride = 1;
  while (stride * 2 <= candidates / samples_wanted) {
    stride *= 2;
  }
  seen_state state;
  state.range_start = range_start;
  state.candidates = candidates;
  state.tail_from = candidates - tail_read;
  state.chunk = step.schedule == core::schedule_kind::dynamic ? step.chunk : 0;
  state.sampled = sampled;
  state.sample_mask = stride - 1;
  state.slots.resize(static_cast<std::size_t>(std::max(1, step.threads)));
  for (thread_slot& slot : state.slots) {
    if (sampled) {
      slot.samples.reserve(static_cast<std::size_t>(candidates / stride + 2));
    }
    slot.tested.assign(static_cast<std::size_t>(candidates / 64 + 1), 0);
  }

  views::step_view view;
  view.sample_stride = sampled ? stride : 0;
  active_state = &state;
  const clock::time_point called = clock::now();
  run(view.prime_count);
  const clock::time_point returned = clock::now();
  active_state = nullptr;

  view.seconds = seconds_between(called, returned);
  for (const thread_slot& slot : state.slots) {
    views::thread_view seen;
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
    } else {
      seen.first_start_seconds = seconds_between(called, slot.first_start);
      seen.last_end_seconds = seconds_between(called, slot.last_end);
      seen.busy_seconds = seen.last_end_seconds - seen.first_start_seconds;
      seen.idle_seconds = view.seconds - seen.busy_seconds;
      for (const auto& [read_at, index] : slot.samples) {
        seen.samples.push_back({seconds_between(called, read_at), index});
      }
    }
    view.threads.push_back(std::move(seen));
  }
  return view;
}

namespace {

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

}  // namespace

views::step_view run_instrumented(std::size_t step, std::int32_t range_start,
                                  std::int32_t range_end,
                                  std::span<const std::int32_t> work) {
  return run_seen(probed_steps[step].step, range_start, range_end, work, true,
                  [&](std::int32_t& prime_count) {
                    run_step(step, true, range_start, range_end, prime_count);
                  });
}

std::vector<std::int32_t> candidate_work(std::int32_t range_start,
                                         std::int32_t range_end) {
  const std::int32_t candidates = core::candidate_count(range_start, range_end);
  std::vector<std::int32_t> work(static_cast<std::size_t>(candidates));
  std::int32_t index = 0;
  // Each candidate's count is its own, so any order will do; the probed steps' team
  // halves the wait or better, and stands no thread up that the steps do not use.
  omp_set_num_threads(largest_probed_team);
#pragma omp parallel for default(none) \
    shared(range_start, candidates, work) private(index) schedule(dynamic, 1000)
  for (index = 0; index < candidates; ++index) {
    work[static_cast<std::size_t>(index)] =
        core::remainders_taken(range_start + 2 * index);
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
