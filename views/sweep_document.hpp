// The document of `tally_probe --sweep`: every step of the what-if sweep the usable
// CPUs allow, its seconds repetition by repetition and one run seen thread by
// thread, and the constructs' costs at each team's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "views/probe_views.hpp"

namespace tally::views {

struct swept_step {
  core::step_variant step;
  std::vector<double> seconds;   // each repetition's run, as the programs run it
  std::int32_t prime_count = 0;  // what every timed run found; -1 when they disagreed
  step_view view;                // its one run with the instrumented test
  // Each repetition's wait of the process's threads for a CPU, in seconds, as the
  // system counts it: other load on their CPUs; 0 where it could not be read.
  std::vector<double> waited;
};

struct sweep_document {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  std::int32_t usable_cpus = 0;
  std::int32_t repetitions = 0;
  std::vector<swept_step> steps;  // sweep_steps_for(usable_cpus), in its order
  std::vector<team_costs> teams;  // one per team of `steps`, ascending
};

std::string sweep_document_json(const sweep_document& document);

// The document in `text`. Throws `probe_error`, its message starting "with --sweep: "
// and naming the field, unless `text` is one JSON object holding exactly the fields
// the probe writes, each of its type and within its range: the range and count of
// `expected`, `repetitions` of them when that is above 0, usable CPUs no more than
// `most_usable` (the reader's own count, a quota among them), the steps of
// sweep_steps_for(its usable CPUs) in order, each with the range's count, that many
// timings and as many waits for a CPU, each no more than its team (and the process's
// initial thread) could wait in that timing, and a view as every reader checks one,
// and one team's costs for each of
// their teams, with a hand-out cost for each of the sweep's chunks.
sweep_document read_sweep_document(std::string_view text,
                                   const range_expectations& expected,
                                   std::int32_t repetitions, std::int32_t most_usable);

}  // namespace tally::views
