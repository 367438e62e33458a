// The machine's state the stand-ins share, round by round: FAKE_TALLY_STATES gives
// it, one letter a round ('n' near, 'f' far), and the file FAKE_TALLY_STATES_FILE
// names counts the rounds whose costs the stand-in for tally_probe has timed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tally::testing {

// The rounds timed so far, 0 without the file.
inline long machine_rounds_timed() {
  const char* path = std::getenv("FAKE_TALLY_STATES_FILE");
  long rounds = 0;
  if (path == nullptr) {
    return rounds;
  }
  if (std::FILE* file = std::fopen(path, "r")) {
    if (std::fscanf(file, "%ld", &rounds) != 1) {
      rounds = 0;
    }
    std::fclose(file);
  }
  return rounds;
}

// The state of the round now running, or of the one just timed when `timed`: 'n',
// 'f', or 0 without FAKE_TALLY_STATES. The pattern repeats. Beside another build,
// each round's costs are timed twice, the first build's then the other's, so that
// the pattern holds a letter for each build in turn: `later` reads the other's.
inline char machine_state_now(bool timed = false, bool later = false) {
  const char* pattern = std::getenv("FAKE_TALLY_STATES");
  if (pattern == nullptr || *pattern == 0) {
    return 0;
  }
  const std::string states = pattern;
  const long round = machine_rounds_timed() - (timed ? 1 : 0) + (later ? 1 : 0);
  return states[static_cast<std::size_t>(round < 0 ? 0 : round) % states.size()];
}

// Counts one more round timed.
inline void count_round_timed() {
  const char* path = std::getenv("FAKE_TALLY_STATES_FILE");
  if (path == nullptr) {
    return;
  }
  const long rounds = machine_rounds_timed() + 1;
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%ld\n", rounds);
    std::fclose(file);
  }
}

}  // namespace tally::testing
