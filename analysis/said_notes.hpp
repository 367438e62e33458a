// The notes in the words the reports say them: the default report's, each kind said
// once for every program of either build it concerns, weightiest first; the full
// report's, every note as it is. Made once here so that no writer rewords a note.
#pragma once

#include <string>
#include <vector>

namespace tally::analysis {

struct comparison;

// A note as the default report says it.
struct said_note {
  std::string kind;  // as `note::kind`, or "pair_disagreement"
  std::string text;  // one line, without the "note: " the terminal puts before it
  // Whether it says the figures cannot be trusted: a report short of room shows none
  // less weighty before it.
  bool suspect = false;
};

// The notes of `done`, the lines where a pair's ratio and its medians' quotient part
// ways, and the other build's notes on its programs, its noise floor and its disturbed
// rounds: notes of one kind on programs merged into one line ("all four parallel
// programs drifted by 2.4–7.2%: ..."), one on the run as a whole alone, the other
// build's named by its directory; ordered by how much they change what the figures
// mean, most first, in their own order within a kind.
std::vector<said_note> brief_notes(const comparison& done);

// Every note of `done` as it is, then the other build's on its programs and its
// noise floor, each after "in DIRECTORY: "; the machine's are this build's.
std::vector<std::string> full_notes(const comparison& done);

// Items as a sentence lists them: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);

// The cache line's transfer in each round it moved far, of the rounds timed; empty
// when no rounds fell into near and far.
std::vector<double> far_transfers(const comparison& done);

// Those transfers from the least to the most, as `time_range` says them; empty
// without any.
std::string far_transfer_range(const comparison& done);

}  // namespace tally::analysis
