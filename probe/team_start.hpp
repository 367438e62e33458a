// What the first parallel region of a process costs: the team's start, which the
// programs pay once and every other timing of the probe leaves out.
#pragma once

#include <cstdint>

namespace tally::probe {

// Spins on the calling thread for `iterations` steps of a calculation that cannot be
// left out: the fixed delay the team's start is timed around.
void spin(std::int64_t iterations);

// The seconds the first parallel region of the process, on a team of `threads`,
// costs beyond the delay each of its threads spins (the team's creation and its
// join), against the same delay on the initial thread alone; the team it got in
// `team`. Meaningful only as the process's first region: call before anything else
// uses OpenMP.
double team_start_seconds(std::int32_t threads, std::int32_t& team);

}  // namespace tally::probe
