// tally_probe's full document: each parallel step of the five, run plain and seen
// thread by thread, and the constructs' costs on each team the steps use; and the
// document of `--team-start`, the cost of a process's first region.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "views/probe_views.hpp"

namespace tally::views {

// A step the programs run, once however many run it, and the programs that do.
struct probed_step {
  std::vector<std::string> programs;
  core::step_variant step;
  double plain_seconds = 0.0;  // one run as the programs run it
  step_view view;              // one run with the instrumented test
  // Why the reader refused `view`, which is then empty; empty when it was believed.
  std::string refusal;
};

struct probe_document {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::vector<probed_step> steps;
  std::vector<team_costs> teams;  // one per team of `steps`, ascending
};

std::string probe_document_json(const probe_document& document);

// The document in `text`. Throws `probe_error` unless `text` is one JSON object
// holding exactly the fields the probe writes, each of its type and within its
// range: the range of `expected`; one to four steps, whose programs are parallel ones
// of the five, each in one step only; and one team's costs for each team of the
// steps, with a hand-out cost for each chunk of that team's dynamic steps. A step's
// view that is not as every reader checks one (views/document_reader.hpp) refuses
// that step alone: its `refusal` says why.
probe_document read_probe_document(std::string_view text,
                                   const range_expectations& expected);

// A process's first region on a team of `threads`, beyond the delay each thread spins.
struct team_start {
  std::int32_t threads = 0;
  std::int32_t team = 0;  // the team that region got
  double seconds = 0.0;
};

std::string team_start_json(const team_start& start);

// The document in `text`, of a first region on `threads` threads; throws
// `probe_error` as above.
team_start read_team_start_document(std::string_view text, std::int32_t threads);

}  // namespace tally::views
