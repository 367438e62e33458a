// What the machine was doing and what it let this process use, read from the files
// /proc and /sys keep under a root directory ("/" for this machine, another for tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tally::inputs {

// How the children's OpenMP threads are placed: OMP_PROC_BIND with OMP_PLACES=cores
// for spread and close, binding switched off for none.
enum class binding { spread, close, none };

const char* binding_name(binding placement);

// The processor's model as proc/cpuinfo names it ("model name"), shown by the display
// rule; empty when it names none.
std::string read_cpu_model(const std::filesystem::path& root);

// The machine's state at one moment; figures the system does not show are absent.
struct machine_state {
  std::optional<double> load_average;
  std::vector<std::int32_t> allowed_cpus;
  std::optional<double> cpu_quota;  // in CPUs
  binding placement = binding::none;
  // The places OMP_PLACES=cores makes of the allowed CPUs (each a core's CPUs, SMT
  // siblings together), by their first CPU; empty when the placement is left to the
  // system.
  std::vector<std::vector<std::int32_t>> places;
  // The place of each thread of the largest team the programs ask for, thread by
  // thread, as `team_places` gives them; empty when the placement is left to the
  // system or no team is known.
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

// Whether the largest team's threads, more than one, are all bound to one core: one
// CPU, or SMT siblings.
bool threads_share_a_core(const machine_state& state);

// The place of each of a team of `team` threads, thread by thread, under the state's
// placement and places, as libgomp binds them with the first thread on the first
// place. Up to one thread a place, spread splits the places into `team` runs as
// equal as the count allows, the first ones a place longer, and binds each thread to
// its run's first; close takes the places in turn. With more threads than places
// each place takes team / places threads in a row, and the rest start again from
// the first place. Empty for a team below one or without places.
std::vector<std::vector<std::int32_t>> team_places(const machine_state& state,
                                                   std::int32_t team);

// Reads everything above under `root`, the threads' places for a team of `team` (0
// when no team is known). When `root` is "/" and the status file cannot be read, the
// affinity mask comes from sched_getaffinity instead.
machine_state read_machine_state(const std::filesystem::path& root, binding placement,
                                 std::int32_t team);

// CPUs as a list in the kernel's own form, ranges joined: "0-3,8".
std::string cpu_list(const std::vector<std::int32_t>& cpus);

}  // namespace tally::inputs
