// The document of `tally_probe --round-costs`, timed after every round: each team's
// constructs in the programs' own loops on a slice, and how long a cache line takes
// between the threads of a team.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "views/probe_views.hpp"

namespace tally::views {

struct round_costs {
  std::vector<team_costs> teams;  // one per team of the programs' steps, ascending
  // A cache line's transfer, timed between the first two threads of the largest of
  // those teams, or of as many threads as there are CPUs when it is larger: the team
  // its region got, where each of its threads ran (-1 when unseen), and one transfer,
  // the median over round trips; 0 and no transfers when that team had one thread.
  std::int32_t threads = 0;
  std::vector<std::int32_t> cpus;
  double transfer_seconds = 0.0;
  std::int32_t transfers = 0;
};

std::string round_costs_json(const round_costs& costs);

// The document in `text`. Throws `probe_error`, its message starting "with
// --round-costs: " and naming the field, unless `text` is one JSON object holding
// exactly the fields the probe writes, each of its type and within its range: one
// team's costs for each team of `probed` (the full probe's steps), each with a
// hand-out cost for each chunk of that team's dynamic steps and timed on the whole
// team, a transfer's team no larger than the largest, and a CPU for each of its
// threads, each one of `allowed_cpus` when that is known.
round_costs read_round_costs_document(std::string_view text,
                                      std::span<const core::step_variant> probed,
                                      std::span<const std::int32_t> allowed_cpus);

}  // namespace tally::views
