// What the five are built to be, for the tests that hold the table and the built
// programs to it: a change here changes what the programs compare.
#pragma once

#include "core/variants.hpp"

namespace tally::testing {

struct designed_program {
  const char* name;
  core::step_variant step;
};

inline constexpr designed_program designed_programs[] = {
    {"tally_serial", {core::schedule_kind::serial, 0, core::raise_kind::plain, 1}},
    {"tally_par_a",
     {core::schedule_kind::static_blocks, 0, core::raise_kind::critical, 2}},
    {"tally_par_b",
     {core::schedule_kind::static_blocks, 0, core::raise_kind::critical, 2}},
    {"tally_par_c", {core::schedule_kind::dynamic, 1, core::raise_kind::critical, 2}},
    {"tally_par_d", {core::schedule_kind::dynamic, 100, core::raise_kind::atomic, 2}},
};

}  // namespace tally::testing
