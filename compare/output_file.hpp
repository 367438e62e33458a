// Writing an output file so that it is never left half written.
#pragma once

#include <optional>
#include <string>

namespace tally::compare {

// Writes `contents` to `path` through a temporary file beside it, so that `path`
// holds either its old contents or all of the new ones. Returns the system's reason
// when it fails.
std::optional<std::string> write_file_atomically(const std::string& path,
                                                 const std::string& contents);

}  // namespace tally::compare
