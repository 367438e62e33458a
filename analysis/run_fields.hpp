// How a run was made, as the fields a saved export of it gives, made from the model.
#pragma once

#include <vector>

#include "analysis/results.hpp"
#include "inputs/baseline_file.hpp"

namespace tally::compare {

// The fields of how `done` was made, with the keys, values and order that
// `exported_fields` reads from its JSON export: every setting, the machine but its
// load average, and each program's team, schedule, raise, compiler and OpenMP
// run-time, null where the export writes null. Set against an earlier run's fields,
// a run and a saved export of itself differ in none.
std::vector<exported_field> run_fields(const comparison& done);

}  // namespace tally::compare
