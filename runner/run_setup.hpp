// What every round is run with, and what each build's runs are recorded in: for the
// rounds and the probe's session alike. Private to tally::runner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/results.hpp"
#include "core/variants.hpp"
#include "runner/runner.hpp"

namespace tally::runner {

// What every round is run with.
struct run_setup {
  const analysis::settings& chosen;
  const std::vector<std::string>& environment;  // the children's
  const progress_fn& progress;
  std::int32_t rounds = 0;  // the most, warm-ups included
  std::int32_t builds = 1;  // sets of the five in each round

  std::int32_t runs_in_all() const {
    return rounds * builds * static_cast<std::int32_t>(core::program_count);
  }
};

// What `tally_probe --round-costs` printed after each recorded round, read once the
// full probe has said which steps it times; or why it could not be run.
struct round_timings_seen {
  std::vector<std::string> documents;
  std::string failure;
};

// One build's five as the rounds run them: its settings (its own directory), their
// paths in their order, the comparison their runs are recorded in, and what its
// probe timed after each round.
struct build_runs {
  analysis::settings chosen;
  std::vector<std::string> paths;
  analysis::comparison& done;
  // Put before each run's name in messages: empty for one build; beside another, its
  // directory, so that a message says whose run it was.
  std::string label;
  round_timings_seen timings;
};

}  // namespace tally::runner
