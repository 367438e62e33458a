// One run of a program as a child process, with a time limit and its resource use;
// the child and everything it starts end with its run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tally::process {

struct child_outcome {
  bool started = false;           // false when it could not be started; see `start_error`
  std::string start_error;        // the system's reason, when not started
  bool timed_out = false;         // killed after the time limit
  int exit_status = -1;           // the status it exited with; -1 otherwise
  int signal = 0;                 // the signal that ended it; 0 otherwise
  std::string wait_error;         // why how it ended is unknown; empty when it is known
  std::int32_t left_running = 0;  // its descendants still running when it exited
  std::string out;                // its standard output, up to a limit
  std::string err;                // its standard error, up to a limit
  double wall_seconds = 0.0;      // from just before it was started until it exited
  double cpu_seconds = 0.0;       // user plus system time of the child
  // Its threads seen at work (`seen_at_work`, each by the processor time it had
  // taken at its latest look) and every CPU they were seen on, ascending: looked at
  // in /proc while it ran, every `thread_look_interval`; 0 and none when it ended
  // before the first look.
  std::int32_t threads_seen = 0;
  std::vector<std::int32_t> cpus_seen;
  // How long those threads waited for a CPU while other work held theirs, summed, as
  // /proc/<pid>/task/<tid>/schedstat said at each one's latest look; 0 when it could
  // not be read.
  double waited_seconds = 0.0;
};

// How often a running child's threads are looked at: rarely enough to cost the child
// nothing it would notice, often enough to see a run of a tenth of a second.
inline constexpr double thread_look_interval = 0.025;

// A thread that took less than one part in this of the busiest thread's processor
// time did no share of the count: a team's least loaded thread under any schedule
// here takes far more, and less is what starting, waiting at a barrier and ending
// take.
inline constexpr long busiest_share_parts = 10;

// Whether a thread that had taken `ticks` of processor time (whole clock ticks, as a
// look reads them) beside a busiest thread of `busiest_ticks` was at work: a share of
// the work that can be told from none. The share is judged against the busiest alone,
// as a look may come before the run's end: a thread of a large team on busy CPUs may
// have one tick where the busiest has a few, and a moment's run beside a busiest of a
// whole step is far short of its share.
constexpr bool seen_at_work(long ticks, long busiest_ticks) {
  return ticks > 0 && ticks * busiest_share_parts >= busiest_ticks;
}

// Makes this process fit to run children: SIGCHLD at its default disposition (an
// inherited "ignore" would have the system reap children before their status is
// read), and this process the reaper of every orphaned descendant, so that a child's
// descendants that leave its process group can still be found and ended. Call once,
// before any child is started. Returns the system's reason when it cannot.
std::optional<std::string> prepare_to_run_children();

// This process's own environment, "NAME=value" each, to pass on to a child.
std::vector<std::string> inherited_environment();

// Runs `program` (a path, never looked up or passed through a shell) with the
// arguments `args` after argv[0], the environment `environment` ("NAME=value" each),
// every signal at its default and none blocked, standard input from /dev/null, in a
// process group of its own, in `working_directory` when one is given (then `program`
// must be an absolute path). A child still running after `timeout_seconds` is
// killed. When the child has ended, its process group and every descendant that
// left it are killed and reaped, and its pipes are read for a moment more only: a
// process it left behind cannot hold the run open. The caller must have no other
// children: every child of this process is taken for a descendant of this one.
// A stop signal (stop_signals.hpp) ends the child and its descendants as the time
// limit does, and then throws `interrupted`.
child_outcome run_program(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& environment,
                          double timeout_seconds,
                          const std::string& working_directory = {});

// Told, while a child runs, what more it wrote to its standard error.
using error_watch = std::function<void(const std::string& more)>;

// As run_program in this process's working directory, telling `watch` of the
// child's standard error as it comes, before any of it is cut at the limit.
child_outcome run_program_watched(const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment,
                                  double timeout_seconds, const error_watch& watch);

}  // namespace tally::process
