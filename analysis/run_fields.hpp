// How a run was made, as the fields a saved export of it gives, made from the model.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "analysis/results.hpp"
#include "inputs/baseline_file.hpp"

namespace tally::analysis {

// The fields of how `done` was made, with the keys, values and order that
// `exported_fields` reads from its JSON export: every setting, the machine but its
// load average, and each program's team, schedule, raise, compiler and OpenMP
// run-time, null where the export writes null. Set against an earlier run's fields,
// a run and a saved export of itself differ in none.
std::vector<inputs::exported_field> run_fields(const comparison& done);

// The JSON export's "settings" of `done`, and what a program's result there says of
// how it was built and runs ("threads", "schedule", "raise", "compiler",
// "openmp_runtime"), in the export's order: what it writes and `run_fields` reads.
nlohmann::ordered_json settings_entry(const comparison& done);
nlohmann::ordered_json build_entry(const program_result& result);

}  // namespace tally::analysis
