// What each team pays for its constructs, timed in the programs' own loops on one
// slice of the range, fast enough to be timed after every round; and how long a cache
// line takes to pass between a team's threads, which sets those costs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/variants.hpp"
#include "views/probe_views.hpp"

namespace tally::probe {

// The test a timed step applies: the programs' own, or one of no work that finds every
// candidate prime (each candidate a raise) or none (each chunk only a hand-out), so
// that the whole team queues on the step's lock, counter or chunks.
enum class timed_test : std::int32_t { programs, every_prime, no_prime };

[[nodiscard]] inline std::int32_t every_prime(std::int32_t) noexcept { return 1; }
[[nodiscard]] inline std::int32_t no_prime(std::int32_t) noexcept { return 0; }

// Runs `step` once with `test` in the programs' own loop over the odd candidates
// from `range_start` to `range_end`, giving its count in `prime_count`: the caller's
// own instantiations of the count steps, as each step is a template of its own.
using step_runner = std::function<void(const core::step_variant& step, timed_test test,
                                       std::int32_t range_start, std::int32_t range_end,
                                       std::int32_t& prime_count)>;

// The first of `candidates` odd candidates around the middle of the range from
// `range_start` to `range_end`: the slice every cost is timed on, whose tests cost
// about what the range's do on average.
std::int32_t middle_slice_start(std::int32_t range_start, std::int32_t range_end,
                                std::int32_t candidates);

// The costs on a team of `threads`, timed on `slice_candidates` odd candidates from
// `slice_start`: the static split counting on its own, the static split with each
// raise, and each of `dynamic_steps` (of that team) run by `run`, once untimed and
// then in the order A B C ... and back, as many times as `repetitions`, so that drift
// falls on every step alike; each dynamic step and its static twin also with the test
// of no work. A raise is its static step less the one counting on its own, over its
// events per thread; a hand-out as `handout_estimates` gives it; also the median of
// empty regions of the standing team. With `holds`, each raise and each chunk's
// hand-out is also timed with the whole team queueing on it (`queue_holds`). Call
// from the initial thread.
views::team_costs time_team_costs(std::int32_t threads,
                                  std::span<const core::step_variant> dynamic_steps,
                                  std::int32_t slice_start, std::int32_t slice_candidates,
                                  std::int32_t repetitions, bool holds,
                                  const step_runner& run);

// The time one entry holds its lock or counter when the whole team of `threads`
// queues on it: the static split with each raise and a test that finds every
// candidate prime, less the same with one that finds none, over its entries, the
// median of a few timings of `candidates` candidates from `start`. What a step whose
// threads meet there more often than that cannot pass, however little its threads pay
// alone. The chunks' holds are `time_team_costs`' own. Call from the initial thread.
views::queue_holds time_raise_holds(std::int32_t threads, std::int32_t start,
                                    std::int32_t candidates, const step_runner& run);

// The fewest hand-outs of the dynamic step's slowest thread on the slice whose cost
// its step less its twin can tell: a timing's noise, tens of microseconds, over fewer
// is a hand-out's cost only by chance (a chunk of 28 231 on 15 threads, one hand-out
// each, came out at -0.18 s).
inline constexpr std::int64_t fewest_differenced_handouts = 50;

// The odd candidates from `slice_start` the steps of no work in chunks of `chunk` on
// a team of `threads` are timed on: the slice's, or enough for
// `fewest_differenced_handouts` chunks per thread where the slice holds fewer, as far
// as the largest candidate allows. Their test of no work leaves no loop to run, so
// that a chunk of any size costs only its hand-out, and a timing's noise falls over
// that many entries.
std::int32_t bare_candidates(std::int32_t slice_start, std::int32_t slice_candidates,
                             std::int32_t chunk, std::int32_t threads);

// Each repetition's cost of a hand-out of `chunk` on a team of `threads`, timed on a
// slice whose candidates take `work` remainders each, with empty regions taking
// `region_seconds`. Where the dynamic step's slowest thread (chunks to the first free
// thread, by work, ties to the lower) takes at least `fewest_differenced_handouts`,
// from the seconds of the dynamic step (`steps.dynamic`), its static twin with the
// same raise (`steps.twin`) and the split counting on its own (`steps.own`): the two
// schedules give the slowest thread unlike work (a chunk as large as the slice gives
// all of it to one thread, and a static block may be dearer than the dynamic shares),
// so that difference, at the split's own seconds per remainder, is taken out, and what
// is left is over that thread's hand-outs. Where it takes fewer, from the same two
// steps with the test of no work on `steps.bare_candidates` candidates (`steps.bare`,
// `steps.bare_twin`): their difference over every entry of the team (each chunk, and
// each thread's last look that finds none), what one hand-out pays when the
// counter's line comes from another thread, as every entry's does there. None without
// work or repetitions.
struct handout_timings {
  std::span<const double> dynamic;
  std::span<const double> twin;
  std::span<const double> own;
  std::span<const double> bare;
  std::span<const double> bare_twin;
  std::int32_t bare_candidates = 0;
};
std::vector<double> handout_estimates(const handout_timings& steps, double region_seconds,
                                      std::span<const std::int32_t> work,
                                      std::int32_t chunk, std::int32_t threads);

// Each repetition's step of no work in chunks of `chunk` on `threads` threads less its
// static twin of no work, over every entry of the team on `candidates` candidates:
// each chunk, and each thread's last look at the counter, which finds it spent.
std::vector<double> bare_entry_estimates(std::span<const double> bare,
                                         std::span<const double> bare_twin,
                                         std::int64_t candidates, std::int32_t chunk,
                                         std::int32_t threads);

// The estimates of `more`, timed later, after those of `costs`, and the least team
// either got, so that a team short of its threads at any time is seen.
void add_costs(views::team_costs& costs, const views::team_costs& more);

// A cache line handed from thread 0 of a team of `threads` to thread 1 and back, in
// batches of round trips for a few milliseconds: one transfer, the median over the
// batches' means (0 and no transfers on a team of one); the team the region got and
// each of its threads' CPUs. Call from the initial thread.
struct transfer_timing {
  std::int32_t team = 0;
  std::vector<std::int32_t> cpus;  // one per thread asked for; -1 for one not seen
  double seconds = 0.0;
  std::int32_t transfers = 0;
};
transfer_timing time_transfers(std::int32_t threads);

// The static split on `threads` threads with each thread counting on its own and
// adding its count once at the end: the same loop body as the programs', no raise
// in it. Bounds as for the count steps.
void own_count(std::int32_t range_start, std::int32_t range_end, std::int32_t threads,
               std::int32_t& prime_count);

}  // namespace tally::probe
