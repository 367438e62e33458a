// /proc is outside input even for this process's own threads: a file may be missing,
// short or of another layout on another kernel, and is then taken for no wait.
#include "probe/run_queue.hpp"

#include <dirent.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>

namespace tally::probe {
namespace {

// Takes a whole number, then the spaces after it, off the front of `text`.
bool take_number(std::string_view& text, std::uint64_t& number) {
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  return true;
}

}  // namespace

double waited_seconds_of(std::string_view schedstat) {
  std::uint64_t on_cpu = 0;
  std::uint64_t waited = 0;
  std::uint64_t slices = 0;
  if (!take_number(schedstat, on_cpu) || !take_number(schedstat, waited) ||
      !take_number(schedstat, slices) || !schedstat.empty()) {
    return 0.0;
  }
  const double seconds = static_cast<double>(waited) * 1e-9;
  return seconds <= most_waited_seconds ? seconds : 0.0;
}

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
    waited += waited_seconds_of(
        std::string_view(line, static_cast<std::size_t>(file.gcount())));
  }
  closedir(tasks);
  return waited;
}

}  // namespace tally::probe
