// A count step as reports and messages write it.
#pragma once

#include <string>

#include "core/variants.hpp"

namespace tally::text {

// The schedule as OpenMP's clause writes it: "static", "dynamic,100"; "serial".
std::string schedule_text(const core::step_variant& step);

// "critical section", "atomic update" or "plain add".
const char* raise_text(core::raise_kind raise);

// The same of many: "critical sections", "atomic updates" or "plain adds".
const char* raises_text(core::raise_kind raise);

// The schedule and the raise: "dynamic,100 with atomic updates".
std::string step_text(const core::step_variant& step);

// The same as the pragmas name them, for a column: "dynamic,100, atomic",
// "static, critical"; "serial".
std::string step_brief(const core::step_variant& step);

}  // namespace tally::text
