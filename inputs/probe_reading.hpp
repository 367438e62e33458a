// Reading tally_probe's JSON back: each parallel step thread by thread, and what
// each OpenMP construct cost, checked field by field before anything is believed.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/variants.hpp"

namespace tally::compare {

struct probe_sample {
  double seconds = 0.0;    // after the step was called
  std::int32_t index = 0;  // of the candidate about to be tested, 0 for the range's start
};

// One thread's part in one run of a step.
struct thread_part {
  std::int64_t candidates = 0;
  std::int64_t work = 0;  // remainders
  std::int64_t handouts = 0;
  std::int64_t raises = 0;
  std::int32_t cpu = -1;  // where it tested its first candidate; -1 for none
  double busy_seconds = 0.0;
  double idle_seconds = 0.0;
  double first_start_seconds = 0.0;
  double last_end_seconds = 0.0;
  std::vector<probe_sample> samples;  // ascending in time
};

// One step as the probe timed it, and the programs it names as running it.
struct step_seen {
  std::vector<std::string> programs;
  step_variant step;
  std::int32_t team = 0;  // the team it got, as its threads saw it
  double seconds = 0.0;   // instrumented
  double plain_seconds = 0.0;
  std::array<thread_part, 2> threads;
};

struct construct_cost {
  double median_seconds = 0.0;
  double mad_seconds = 0.0;
  std::int32_t repetitions = 0;
};

struct handout_cost {
  std::int32_t chunk = 0;
  construct_cost cost;
};

struct probe_findings {
  std::vector<step_seen> steps;        // as the probe ran them
  std::vector<handout_cost> handouts;  // one per chunk of its dynamic steps, ascending
  construct_cost critical;
  construct_cost atomic;
  construct_cost team_start;  // over the `--team-start` runs
};

// The step the probe names `program` in, or none.
const step_seen* step_for(const probe_findings& findings, std::string_view program);

// The measured hand-out of `chunk` candidates or, for a chunk the probe did not
// time, of the largest it timed below it, else its smallest; none when it timed none.
const construct_cost* handout_for(const probe_findings& findings, std::int32_t chunk);

// What the probe must agree with: the range and count the five printed and the
// runner's own count of the range's work.
struct probe_expectations {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  std::int64_t total_work = 0;
};

// Outside input that is not what the probe writes. The message names the field.
struct probe_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The findings of the probe's full document `text`, all but `team_start`. Throws
// `probe_error` unless `text` is one JSON object holding exactly the fields the
// probe writes, each of its type and within its range, and per step: programs that
// are parallel ones of the five, each in one step only, a schedule, chunk and raise
// a step can have, candidates summing to the range's, work to `total_work`, raises to
// `prime_count`, no thread with hand-outs but no candidates or the reverse, busy and
// idle time summing to the step's, samples within the step and the range; and a
// hand-out cost for each chunk of its dynamic steps.
probe_findings read_probe_document(std::string_view text,
                                   const probe_expectations& expected);

// The seconds of one `--team-start` document; throws `probe_error` as above.
double read_team_start_document(std::string_view text);

}  // namespace tally::compare
