// Predicted speed-ups: a count step's time from the serial time, each thread's share
// of the work, and the measured costs of the constructs it passes through.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tally::analysis {

// What one thread does in a step: remainders, hand-outs taken, raises of the count.
struct thread_load {
  std::int64_t work = 0;
  std::int64_t handouts = 0;
  std::int64_t raises = 0;
};

// Seconds per unit, all measured: `remainder_seconds` is the serial time over the
// range's work, the rest the constructs' costs.
struct unit_costs {
  double remainder_seconds = 0.0;
  double handout_seconds = 0.0;
  double raise_seconds = 0.0;
  double team_start_seconds = 0.0;
  // Per entry, with the whole team queueing on the raise's lock or line and on the
  // schedule's chunks: 0 where not timed.
  double raise_hold_seconds = 0.0;
  double handout_hold_seconds = 0.0;
};

// A predicted step: `seconds` = team start + the slowest thread's work, hand-outs and
// raises at their costs, a raise costing only while another thread still runs (the
// slowest's raises after the others end are left uncosted); or, when longer, the
// queue on the lock or line every thread raises through, or on the chunks, every
// entry of the team one after another at its hold, which no share of the work can
// shorten (the excess counted to the raises or the hand-outs). The losses are what that
// adds to an even share of the work (the total over the number of threads): `seconds`
// is even_share_seconds + uneven_seconds + handout_seconds + raise_seconds +
// team_start_seconds.
struct prediction {
  double seconds = 0.0;
  double speedup = 0.0;  // serial seconds over `seconds`
  std::size_t slowest = 0;
  double even_share_seconds = 0.0;
  double uneven_seconds = 0.0;  // the slowest thread's work beyond the even share
  double handout_seconds = 0.0;
  double raise_seconds = 0.0;
  double team_start_seconds = 0.0;
};

// Average over maximum work per thread: 1 for an even split, 1 / threads when one
// thread did all of it; 1 when there are no threads or no work.
double load_balance(std::span<const thread_load> threads);

// The price of each of `raises` raises that pays for `handouts` hand-outs timed at
// `handout_seconds` each too: `raise_seconds` when the hand-out costs something, else
// the raise net of what the hand-outs saved, never below none. A hand-out is timed as
// its dynamic step less the static twin that raises the same way; timed below none,
// the hand-outs spaced the team's raises out, so that they queued less than the
// twin's, and the saving is the raises'.
double raise_net_of_handouts(double raise_seconds, double handout_seconds,
                             std::int64_t raises, std::int64_t handouts);

// The step predicted for `threads` (at least one) taking `serial_seconds` on one
// thread for their whole work; negative costs, which a measurement within its noise
// may give, count as none, but for a hand-out's, which its raises are net of
// (`raise_net_of_handouts`).
prediction predict(double serial_seconds, std::span<const thread_load> threads,
                   const unit_costs& costs);

// The loads of `threads` threads over candidates of work `work` (in order), handed
// out as `schedule(static)` does for `chunk` 0 (blocks as equal as the count allows,
// the larger first) or `schedule(dynamic, chunk)`: each chunk to whichever thread is
// free first, by the time its work and hand-outs so far take at `costs`, ties to the
// lower thread. The `prime_count` raises are shared in proportion to work, rounded
// down, the rest to the last thread.
std::vector<thread_load> modelled_loads(std::span<const std::int32_t> work,
                                        std::int32_t chunk, std::int32_t threads,
                                        std::int64_t prime_count,
                                        const unit_costs& costs);

}  // namespace tally::analysis
