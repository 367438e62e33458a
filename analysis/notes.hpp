// What a reader of the figures should know of a comparison, decided once from its
// results so that the terminal and every export tell the same; said_notes.hpp gives
// them in each report's words.
#pragma once

#include <string>
#include <vector>

namespace tally::analysis {

struct comparison;

struct note {
  // A short identifier that stays the same from run to run, for readers of the
  // export: "no_processor", "fewer_threads", "shared_core", "above_bound",
  // "too_efficient", "stderr", "noise_floor", "load_rose", "governor", "one_core",
  // "drift", "outliers", "disturbed_rounds", "cost_moved", "far_rounds",
  // "predicted_above_bound", "team_reference", "beyond_cpus", "cpus_busy" or
  // "missed_by_load".
  std::string kind;
  std::string program;  // the program it is about; empty when about the machine or run
  std::string text;     // one line, without the "note: " the terminal puts before it
  // Its figure, for a report that says the notes of one kind on several programs at
  // once: a drift's percent, the far rounds' percent slower, the runs far from the
  // median; 0 for a note of another kind.
  double figure = 0.0;
};

// Every note on `done` once it is assessed, in the order the terminal shows them:
// each program's figures that look suspect, the noise floor, the machine's state, the
// CPUs busy with other work and each prediction missed for it,
// each program's drift and outliers, then what the probe said on standard error.
std::vector<note> notes_on(const comparison& done);

// The notes the rounds' timings add once they are read and the machine's states
// assessed: the rounds whose transfer was disturbed, in one note; each cost told from
// none whose most round was more than twice its least, said to have moved with the cache
// line when its far rounds' median was more than 1.5 times its near rounds', and
// otherwise with something else; then each program whose rounds with far transfers
// of the cache line ran slower than the rest, when the rounds fell into two groups.
// Shown after the others.
std::vector<note> round_notes(const comparison& done);

}  // namespace tally::analysis
