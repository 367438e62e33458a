// The build each of the five is read as from a stock tree's file, for the tests that
// make up a comparison: its step as designed, and one code for one step.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "inputs/program_build.hpp"
#include "tests/support/designed_programs.hpp"

namespace tally::testing {

// The build of `name`, one of the five, as its file in a stock tree shows it: the note
// of its designed step, and the code fingerprint of the first program of that step,
// so that tally_par_a and tally_par_b are one build under two names.
inline inputs::program_build stock_build(std::string_view name) {
  inputs::program_build build;
  for (const designed_program& designed : designed_programs) {
    if (designed.name == name) {
      build.noted_program = designed.name;
      build.step = designed.step;
    }
  }
  for (std::size_t at = 0; at < std::size(designed_programs); ++at) {
    if (build.step && designed_programs[at].step == *build.step) {
      build.code_digest = at + 1;
      break;
    }
  }
  return build;
}

}  // namespace tally::testing
