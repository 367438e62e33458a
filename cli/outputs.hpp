// What tally_compare writes after its report: which exports, charts and page go to
// which file or to standard output, each written through process/output_file.
#pragma once

#include <string>

#include "analysis/results.hpp"
#include "cli/options.hpp"

namespace tally::cli {

// Whether any export goes to standard output, which then is the export's alone.
bool exports_to_standard_output(const choices& given);

// Why the outputs `given` asks for cannot all be written, or empty: two in one file
// would leave only the one written last, two on standard output would run into one
// another, and the runs --compare reads are not to be replaced by what was made of
// them.
std::string outputs_clash(const choices& given);

// Writes each output asked for, in their order, each failure said on standard error
// naming its file; false when one could not be written. Under --compare, the exports
// of the two files side by side.
bool write_outputs(const analysis::comparison& done, const choices& given);

}  // namespace tally::cli
