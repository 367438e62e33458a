// What the machine was doing and what it let this process use, read from the files
// /proc and /sys keep under a root directory ("/" for this machine, another for tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tally::compare {

// How the children's OpenMP threads are placed: OMP_PROC_BIND with OMP_PLACES=cores
// for spread and close, binding switched off for none.
enum class binding { spread, close, none };

const char* binding_name(binding placement);

// The one-minute load average from proc/loadavg, or nothing when it cannot be read.
std::optional<double> read_load_average(const std::filesystem::path& root);

// The CPUs this process may run on, from "Cpus_allowed_list" in proc/self/status
// (the affinity mask), in ascending order; empty when it cannot be read.
std::vector<std::int32_t> read_allowed_cpus(const std::filesystem::path& root);

// The CPU time this process's cgroup may take, in CPUs (quota over period): from
// cpu.max (cgroup v2) or cpu.cfs_quota_us and cpu.cfs_period_us (v1), under
// sys/fs/cgroup at the path proc/self/cgroup names and every level above it, the
// least of them. Nothing when no level sets a quota or none can be read.
std::optional<double> read_cpu_quota(const std::filesystem::path& root);

// `allowed` grouped into cores: CPUs that are SMT siblings of one another
// (sys/devices/system/cpu/cpuN/topology/thread_siblings_list) share a group; a CPU
// whose topology cannot be read is a core of its own. Ordered by their first CPU, as
// OMP_PLACES=cores lists them.
std::vector<std::vector<std::int32_t>> read_cores(
    const std::filesystem::path& root, const std::vector<std::int32_t>& allowed);

// The processor's model as proc/cpuinfo names it ("model name"), shown by the display
// rule; empty when it names none.
std::string read_cpu_model(const std::filesystem::path& root);

// The machine's state at one moment; figures the system does not show are absent.
struct machine_state {
  std::optional<double> load_average;
  std::vector<std::int32_t> allowed_cpus;
  std::optional<double> cpu_quota;  // in CPUs
  // The two places OMP_PLACES=cores with the placement gives the two threads (each
  // a core's CPUs), empty when the placement is left to the system.
  std::vector<std::vector<std::int32_t>> thread_places;
  std::vector<std::string> governors;   // of the places' first CPUs, one each
  std::vector<double> frequencies_mhz;  // of the same CPUs, where shown
  std::string kernel;                   // as uname -sr gives it
  // The governors and the kernel are shown by the display rule: they are the
  // system's files, which a container or a test may have written.
};

// How many CPUs this process may really use: the affinity mask's CPUs, fewer when a
// quota allows less; 0 when neither can be read.
double usable_cpus(const machine_state& state);

// Whether the two threads' places are one core: one CPU, or SMT siblings.
bool threads_share_a_core(const machine_state& state);

// Reads everything above under `root`. When `root` is "/" and the status file cannot
// be read, the affinity mask comes from sched_getaffinity instead.
machine_state read_machine_state(const std::filesystem::path& root, binding placement);

// CPUs as a list in the kernel's own form, ranges joined: "0-3,8".
std::string cpu_list(const std::vector<std::int32_t>& cpus);

}  // namespace tally::compare
