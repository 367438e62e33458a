// Every file read here is outside input: a missing file, a missing field or a value
// out of range leaves that figure absent rather than guessed.
#include "inputs/machine_state.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "text/display.hpp"

namespace tally::inputs {
namespace {

// Longer than any processor's model, governor or kernel a header needs.
constexpr std::size_t shown_length = 80;

namespace fs = std::filesystem;

// Nothing when the file cannot be opened or is empty; a file that starts with a line feed gives an
// empty string instead, which the parsers below then judge.
std::optional<std::string> first_line(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) {
    return std::nullopt;
  }
  return line;
}

// The number must fill the whole text: "12 " and "max" give nothing, as does an empty text or one
// past 64 bits. "-1" does parse, so callers check the sign themselves.
std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// A list in the kernel's form, "0-3,8,10-11"; nothing when malformed.
std::optional<std::vector<std::int32_t>> parse_cpu_list(std::string_view text) {
  // Caps the loop over a range, so that "0-9999999999" is refused instead of filling memory, and
  // keeps each number within the 32 bits it is cast to.
  constexpr std::int64_t most_cpus = 1 << 16;
  // A set, so the result is ascending and free of duplicates whatever the order in the text:
  // "3,1-2,2" gives 1, 2, 3.
  std::set<std::int32_t> cpus;
  // parse_whole_number refuses trailing blanks, so they would make the last item malformed.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    // Without a comma `comma` is npos and the item is all that is left. An empty item between two
    // commas fails to parse and so refuses the whole list, while an empty text never enters the
    // loop and gives an empty list.
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const auto first = parse_whole_number(item.substr(0, dash));
    const auto last = dash == std::string_view::npos
                          ? first
                          : parse_whole_number(item.substr(dash + 1));
    if (!first || !last || *first < 0 || *last < *first || *last >= most_cpus) {
      return std::nullopt;
    }
    for (std::int64_t cpu = *first; cpu <= *last; ++cpu) {
      cpus.insert(static_cast<std::int32_t>(cpu));
    }
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return std::vector<std::int32_t>(cpus.begin(), cpus.end());
}

fs::path cpu_directory(const fs::path& root, std::int32_t cpu) {
  return root / "sys/devices/system/cpu" / ("cpu" + std::to_string(cpu));
}

// quota / period, when both are whole numbers above 0.
std::optional<double> quota_in_cpus(std::string_view quota, std::string_view period) {
  const auto allowed = parse_whole_number(quota);
  const auto each = parse_whole_number(period);
  // A quota that sets no limit ends here: cgroup v2 writes "max", which is no number, and v1
  // writes -1.
  if (!allowed || !each || *allowed <= 0 || *each <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(*allowed) / static_cast<double>(*each);
}

// The levels of a cgroup from `path` up to the hierarchy's root, under `mount`.
std::vector<fs::path> cgroup_levels(const fs::path& mount, const std::string& path) {
  std::vector<fs::path> levels;
  for (fs::path level = fs::path(path).relative_path();; level = level.parent_path()) {
    levels.push_back(mount / level);
    if (level.empty()) {
      return levels;
    }
  }
}

std::optional<double> least(std::optional<double> one, std::optional<double> other) {
  if (!one || !other) {
    return one ? one : other;
  }
  return std::min(*one, *other);
}

// The one-minute load average from proc/loadavg, or nothing when it cannot be read.
std::optional<double> read_load_average(const fs::path& root) {
  const auto line = first_line(root / "proc/loadavg");
  if (!line) {
    return std::nullopt;
  }
  std::istringstream fields(*line);
  double load = 0.0;
  // Stream extraction stops at the first blank, so "0.52 0.58 0.59 1/389 4242" gives 0.52, the
  // one-minute figure.
  if (!(fields >> load) || !std::isfinite(load) || load < 0.0) {
    return std::nullopt;
  }
  return load;
}

// The CPUs this process may run on, from "Cpus_allowed_list" in proc/self/status
// (the affinity mask), in ascending order; empty when it cannot be read.
std::vector<std::int32_t> read_allowed_cpus(const fs::path& root) {
  std::ifstream status(root / "proc/self/status");
  constexpr std::string_view field = "Cpus_allowed_list:";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) {
      std::string_view list = std::string_view(line).substr(field.size());
      while (!list.empty() && (list.front() == ' ' || list.front() == '\t')) {
        list.remove_prefix(1);
      }
      return parse_cpu_list(list).value_or(std::vector<std::int32_t>{});
    }
  }
  return {};
}

// The CPU time this process's cgroup may take, in CPUs (quota over period): from
// cpu.max (cgroup v2) or cpu.cfs_quota_us and cpu.cfs_period_us (v1), under
// sys/fs/cgroup at the path proc/self/cgroup names and every level above it, the
// least of them. Nothing when no level sets a quota or none can be read.
std::optional<double> read_cpu_quota(const fs::path& root) {
  std::ifstream membership(root / "proc/self/cgroup");
  std::optional<double> quota;
  // Lines are "id:controllers:path"; v2 has id 0 and no controllers.
  for (std::string line; std::getline(membership, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second =
        first == std::string::npos ? first : line.find(':', first + 1);
    // Also catches a line with no colon at all, since `second` then takes over the npos of
    // `first`.
    if (second == std::string::npos) {
      continue;
    }
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      for (const fs::path& level : cgroup_levels(root / "sys/fs/cgroup", path)) {
        // The line holds quota and period: "150000 100000" gives 1.5 CPUs. A level without the
        // file, as the hierarchy's root is, leaves the quota as it was.
        const auto limit = first_line(level / "cpu.max");
        const std::size_t space = limit ? limit->find(' ') : std::string::npos;
        if (space != std::string::npos) {
          quota = least(quota, quota_in_cpus(std::string_view(*limit).substr(0, space),
                                             std::string_view(*limit).substr(space + 1)));
        }
      }
      continue;
    }
    std::stringstream names(controllers);
    bool has_cpu = false;
    for (std::string name; std::getline(names, name, ',');) {
      // Compares whole names, so "cpuset" or "cpuacct" alone does not pass for "cpu", while
      // "cpu,cpuacct" does.
      has_cpu = has_cpu || name == "cpu";
    }
    if (!has_cpu) {
      continue;
    }
    // v1 mounts the controller under its joined names, often linked from "cpu".
    for (const std::string& mount : {controllers, std::string("cpu")}) {
      // Both mounts may lead to the same files; reading a limit twice does no harm, because
      // `least` keeps the smaller.
      for (const fs::path& level : cgroup_levels(root / "sys/fs/cgroup" / mount, path)) {
        const auto allowed = first_line(level / "cpu.cfs_quota_us");
        const auto period = first_line(level / "cpu.cfs_period_us");
        if (allowed && period) {
          quota = least(quota, quota_in_cpus(*allowed, *period));
        }
      }
    }
  }
  return quota;
}

// `allowed` grouped into cores: CPUs that are SMT siblings of one another
// (sys/devices/system/cpu/cpuN/topology/thread_siblings_list) share a group; a CPU
// whose topology cannot be read is a core of its own. Ordered by their first CPU, as
// OMP_PLACES=cores lists them.
std::vector<std::vector<std::int32_t>> read_cores(
    const fs::path& root, const std::vector<std::int32_t>& allowed) {
  std::vector<std::vector<std::int32_t>> cores;
  std::set<std::int32_t> placed;
  for (const std::int32_t cpu : allowed) {
    if (placed.contains(cpu)) {
      continue;
    }
    std::set<std::int32_t> core;
    core.insert(cpu);
    // When the sibling list is missing or malformed the CPU stands as a core of its own.
    const auto siblings =
        first_line(cpu_directory(root, cpu) / "topology/thread_siblings_list");
    for (const std::int32_t sibling :
         siblings ? parse_cpu_list(*siblings).value_or(std::vector<std::int32_t>{})
                  : std::vector<std::int32_t>{}) {
      // Siblings this process may not run on are dropped, and one already placed is not taken
      // again, even if two CPUs' lists disagree.
      if (std::find(allowed.begin(), allowed.end(), sibling) != allowed.end() &&
          !placed.contains(sibling)) {
        core.insert(sibling);
      }
    }
    placed.insert(core.begin(), core.end());
    cores.emplace_back(core.begin(), core.end());
  }
  return cores;
}

}  // namespace

// May be a fraction: 4 allowed CPUs under a quota of 1.5 give 1.5. 0 means that neither figure
// could be read.
double usable_cpus(const machine_state& state) {
  const auto allowed = static_cast<double>(state.allowed_cpus.size());
  if (state.allowed_cpus.empty()) {
    return state.cpu_quota.value_or(0.0);
  }
  return state.cpu_quota ? std::min(allowed, *state.cpu_quota) : allowed;
}

// Compares whole places, not single CPUs, so two threads both placed on {0,2} share a core. False
// for a single thread and when no places are known.
bool threads_share_a_core(const machine_state& state) {
  const auto& places = state.thread_places;
  return places.size() > 1 &&
         std::all_of(places.begin(), places.end(),
                     [&places](const auto& place) { return place == places.front(); });
}

// Computes which place each thread of the team gets, by thread number. Needs `places` and
// `placement` set in `state` beforehand.
std::vector<std::vector<std::int32_t>> team_places(const machine_state& state,
                                                   std::int32_t team) {
  if (team < 1 || state.places.empty() || state.placement == binding::none) {
    return {};
  }
  const std::size_t count = state.places.size();
  const auto threads = static_cast<std::size_t>(team);
  std::vector<std::vector<std::int32_t>> placed;
  // Spread of 3 threads over 8 places: the step is 8 / 3 = 2 and the remainder 2, so the threads
  // start at places 0, 3 and 6.
  for (std::size_t thread = 0; thread < threads; ++thread) {
    std::size_t place = 0;
    if (threads > count) {
      // More threads than places: equal consecutive groups first, then the remainder one by one
      // from place 0. With 5 threads on 2 places, threads 0 and 1 get place 0, 2 and 3 get place
      // 1, and 4 gets place 0.
      const std::size_t per_place = threads / count;
      place =
          thread < per_place * count ? thread / per_place : thread - per_place * count;
    } else if (state.placement == binding::spread) {
      // The first count % threads runs are a place longer.
      place = thread * (count / threads) + std::min(thread, count % threads);
    } else {
      // Here threads do not outnumber the places, so the thread's number is a valid index.
      place = thread;
    }
    placed.push_back(state.places[place]);
  }
  return placed;
}

std::string read_cpu_model(const fs::path& root) {
  std::ifstream cpuinfo(root / "proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.starts_with("model name")) {
      const std::size_t colon = line.find(':');
      const std::size_t model =
          colon == std::string::npos ? colon : line.find_first_not_of(" \t", colon + 1);
      return model == std::string::npos
                 ? ""
                 : text::displayed(line.substr(model), shown_length);
    }
  }
  return "";
}

machine_state read_machine_state(const fs::path& root, binding placement,
                                 std::int32_t team) {
  machine_state state;
  state.placement = placement;
  state.load_average = read_load_average(root);
  state.allowed_cpus = read_allowed_cpus(root);
  if (state.allowed_cpus.empty() && root == fs::path("/")) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
      for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) {
          state.allowed_cpus.push_back(static_cast<std::int32_t>(cpu));
        }
      }
    }
  }
  state.cpu_quota = read_cpu_quota(root);

  if (placement != binding::none) {
    state.places = read_cores(root, state.allowed_cpus);
  }
  state.thread_places = team_places(state, team);
  std::vector<std::int32_t> watched;
  for (const auto& place : state.thread_places) {
    if (std::find(watched.begin(), watched.end(), place.front()) == watched.end()) {
      watched.push_back(place.front());
    }
  }
  if (watched.empty() && !state.allowed_cpus.empty()) {
    watched.push_back(state.allowed_cpus.front());
  }
  for (const std::int32_t cpu : watched) {
    const fs::path frequency = cpu_directory(root, cpu) / "cpufreq";
    if (const auto governor = first_line(frequency / "scaling_governor")) {
      state.governors.push_back(text::displayed(*governor, shown_length));
    }
    if (const auto khz = first_line(frequency / "scaling_cur_freq")) {
      if (const auto value = parse_whole_number(*khz); value && *value > 0) {
        state.frequencies_mhz.push_back(static_cast<double>(*value) / 1000.0);
      }
    }
  }
  const auto system = first_line(root / "proc/sys/kernel/ostype");
  const auto release = first_line(root / "proc/sys/kernel/osrelease");
  if (system && release) {
    state.kernel = text::displayed(*system + " " + *release, shown_length);
  }
  return state;
}

// Writes the form parse_cpu_list reads: {0,1,2,3,8} gives "0-3,8". Only neighbours in the vector
// are joined, so an unsorted list stays correct but is not shortened.
std::string cpu_list(const std::vector<std::int32_t>& cpus) {
  std::string text;
  for (std::size_t index = 0; index < cpus.size();) {
    std::size_t last = index;
    while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) {
      ++last;
    }
    if (!text.empty()) {
      text += ',';
    }
    text += std::to_string(cpus[index]);
    if (last > index) {
      text += '-';
      text += std::to_string(cpus[last]);
    }
    // Continues after the run just written, which is why the loop header has no increment.
    index = last + 1;
  }
  return text;
}

const char* binding_name(binding placement) {
  switch (placement) {
    case binding::spread:
      return "spread";
    case binding::close:
      return "close";
    case binding::none:
      return "none";
  }
  // Reached only by a value that is none of the enumerators above.
  return "none";
}

}  // namespace tally::inputs
