// The three standard descriptors, open whatever the caller left closed.
#pragma once

namespace tally::process {

// Opens /dev/null (read and write) on each of standard input, output and error that
// is closed. Call first, before any file or pipe is made: otherwise the next one
// takes the closed number, and what is meant for the stream reaches it instead.
void open_closed_standard_descriptors();

}  // namespace tally::process
