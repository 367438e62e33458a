// As careful daemons do: a closed standard descriptor is the lowest free number, so
// the first pipe made (the stop signals') would be taken for standard output.
#include "process/standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>

namespace tally::process {

void open_closed_standard_descriptors() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) >= 0) {
      continue;
    }
    const int opened = open("/dev/null", O_RDWR);
    if (opened > stream) {
      dup2(opened, stream);
      close(opened);
    }
  }
}

}  // namespace tally::process
