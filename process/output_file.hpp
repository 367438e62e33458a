// Writing an output file (an export or a chart) so that nothing is destroyed by it.
#pragma once

#include <optional>
#include <string>

namespace tally::process {

// Writes `contents` to `path` and returns the system's reason when it cannot.
// - A symlink is followed: its target is written, the link stays.
// - A regular file, or a path where nothing is yet, is written through a temporary
//   file in the same directory renamed over it, so that it holds either its old
//   contents or all of the new ones. An existing file keeps its permission bits (and
//   its owner, where this process may give it), and one this process may not write is
//   refused; a new one gets 0666 less the umask.
//   The temporary's name is short and fixed in length, so any valid name works.
// - Anything else (a device, a FIFO, a terminal, a file only a link of /proc leads
//   to) is written in place, as a shell's redirection would; a directory is refused.
//   This process's own standard output or error (/dev/stdout, or the very file they
//   are redirected to) is written through that stream, after what it already holds.
// A FIFO without a reader waits until one opens it, and a FIFO or pipe (standard
// output's included) whose reader does not read until it does; a stop signal
// (stop_signals.hpp) ends either wait by throwing `interrupted`. A reader that goes away
// is a write error, not a signal.
std::optional<std::string> write_output_file(const std::string& path,
                                             const std::string& contents);

// Writes `contents` to this process's standard output, after what stdout's buffer
// holds, as an export to it is written: a reader that does not read holds it until a
// stop signal throws `interrupted`. Returns the system's reason when it cannot.
std::optional<std::string> write_standard_output(const std::string& contents);

// The same on standard error, where the report goes when an export takes standard
// output.
std::optional<std::string> write_standard_error(const std::string& contents);

// Whether writing `one` and writing `other` would write one file: names of one
// existing file, or, once symlinks are followed, one name in one directory.
bool same_output_file(const std::string& one, const std::string& other);

}  // namespace tally::process
