// What each construct and share costs the slowest thread of a program's step, which
// sets the step's time: the losses every report names, made once; and the probe's
// other figures of a step, its instrumentation's overhead and each thread's rate.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/results.hpp"

namespace tally::analysis {

struct step_loss {
  enum class kind { uneven_shares, raises, handouts, team_start };
  kind what = kind::uneven_shares;
  // Below 0 for uneven shares that leave the slowest thread a hair less than an even
  // share, which a dynamic schedule may.
  double seconds = 0.0;
  // The raises or hand-outs the slowest thread pays, and the cost of each the seconds
  // are made of; 0 for the shares and the team's start.
  std::int64_t count = 0;
  double each_seconds = 0.0;
  // Where costs were timed after each round: the cost over them, or none when the
  // rounds timed no such cost ("untimed"). The seconds are 0 for a cost not told from
  // none. Without round costs, none, and the full probe's cost is taken.
  bool by_rounds = false;
  std::optional<cost_over_rounds> over_rounds;
  // Raises whose price is net of what the step's hand-outs, timed below none, saved
  // them (`raise_net_of_handouts`), and those hand-outs, their cost 0 here.
  bool net_of_handouts = false;
};

// The losses of `result`'s step against an even share, largest first; empty when the
// program is not explained.
std::vector<step_loss> losses_of(const comparison& done, const program_result& result);

// The largest loss beyond the shares that a run's own milliseconds can show (half a
// millisecond and up): the one the default report names; nullptr when none is.
const step_loss* largest_told_loss(const std::vector<step_loss>& losses);

// "uneven_shares", "raises", "handouts" or "team_start", as the exports name a loss.
const char* loss_name(step_loss::kind what);

// What instrumenting `step`'s test added to its seconds, as a fraction of its plain
// run's: 0.06 for 6% slower.
double instrumentation_overhead(const views::probed_step& step);

// The work `thread` did per second of its busy time, in remainders per second; none
// for a thread that was never busy.
std::optional<double> thread_rate(const views::thread_view& thread);

}  // namespace tally::analysis
