// What the first parallel region of a process costs: the team's start, which the
// programs pay once and every other timing of the probe leaves out.
#pragma once

#include <cstdint>

namespace tally::probe {

// Spins on the calling thread for `iterations` steps of a calculation that cannot be
// left out: the fixed delay the team's start is timed around.
void spin(std::int64_t iterations);

// The seconds the first parallel region of the process costs beyond the delay its
// two threads each spin (the team's creation and its join), against the same delay
// on the initial thread alone. Meaningful only as the process's first region: call
// before anything else uses OpenMP.
double team_start_seconds();

}  // namespace tally::probe
