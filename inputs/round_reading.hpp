// Reading back what `tally_probe --round-costs` timed after a round: the constructs'
// costs in the programs' own loops, and a cache line's transfer between the threads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/variants.hpp"

namespace tally::compare {

struct round_raise_cost {
  raise_kind raise = raise_kind::critical;
  double seconds = 0.0;  // per raise of one thread
};

struct round_handout_cost {
  std::int32_t chunk = 0;
  double seconds = 0.0;  // per hand-out of one thread
};

// One round's timings.
struct round_findings {
  std::int32_t threads = 0;  // the team the probe's steps got
  std::array<std::int32_t, 2> cpus{-1, -1};
  std::vector<round_raise_cost> raises;
  std::vector<round_handout_cost> handouts;  // ascending chunks
  double transfer_seconds = 0.0;             // one way; 0 when the team had one thread
  std::int32_t transfers = 0;
};

// The findings of one `--round-costs` document. Throws `probe_error`
// (inputs/probe_reading.hpp), its message naming the field, unless `text` is one
// JSON object holding exactly the fields the probe writes, each of its type and
// within its range, with a raise cost for each raise and a hand-out cost for each
// chunk of the steps in `probed` (the steps of the full probe's document), and no
// other.
round_findings read_round_costs_document(std::string_view text,
                                         const std::vector<step_variant>& probed);

}  // namespace tally::compare
