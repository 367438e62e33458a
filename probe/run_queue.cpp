// Each line is read by the one reader of schedstat lines, which takes what it cannot
// read for no wait.
#include "probe/run_queue.hpp"

#include <dirent.h>

#include <fstream>
#include <string>
#include <string_view>

#include "core/schedstat.hpp"

namespace tally::probe {

double process_waited_seconds() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return 0.0;
  }
  double waited = 0.0;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') {
      continue;
    }
    std::ifstream file(std::string("/proc/self/task/") + task->d_name + "/schedstat");
    // Three numbers of twenty digits at the most, and a line feed.
    char line[128] = {};
    file.read(line, sizeof line - 1);
    waited += core::waited_seconds_of(
        std::string_view(line, static_cast<std::size_t>(file.gcount())));
  }
  closedir(tasks);
  return waited;
}

}  // namespace tally::probe
