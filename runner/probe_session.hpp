// The probe's session: tally_probe's costs timed after each round, then the probe
// after the rounds, every parallel program explained by it, and the what-if sweep.
// Private to tally::runner.
#pragma once

#include <cstdint>
#include <span>

#include "runner/run_setup.hpp"

namespace tally::runner {

// Times the constructs' costs after a round's runs, never between them, so that the
// programs' own seconds are as undisturbed as without it. After the first failure,
// no more: the programs are then explained from the full probe alone.
void time_round_costs(const run_setup& setup, build_runs& build);

// Says that the runs are over, `runs_done` in all, then runs the build's own probe and
// explains its programs by it, then measures the what-if when asked.
void probe_session(const run_setup& setup, build_runs& build,
                   std::span<const std::int32_t> work, std::int32_t runs_done,
                   double seconds_left);

}  // namespace tally::runner
