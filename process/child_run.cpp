// Children are started with posix_spawn and an argument vector: nothing a program
// path or the environment holds can reach a shell. Each child leads a process group
// of its own, so that one signal reaches whatever it started; descendants that leave
// the group come back to this process, a child subreaper, when their parents end,
// and are found among its own children.
#include "process/child_run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "core/schedstat.hpp"
#include "process/stop_signals.hpp"

extern char** environ;

namespace tally::process {
namespace {

using clock = std::chrono::steady_clock;

// More than any well-behaved program prints; a runaway one is still drained.
constexpr std::size_t kept_output = 1 << 20;

// How long the pipes are still read once the child and its descendants are gone:
// what they wrote is in the pipes already, so this bounds only a writer that escaped.
constexpr auto drain_time = std::chrono::milliseconds(100);

struct pipe_ends {
  int read = -1;
  int write = -1;
};

pipe_ends make_pipe() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return {};
  }
  return {ends[0], ends[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// The C strings of `texts`, ended by a null pointer, as posix_spawn takes them; they
// live as long as `texts` does.
std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Reads what is ready on each stream of `streams` into the text beside it, keeping
// up to `kept_output`; closes a stream at its end.
void read_ready(pollfd* streams, std::string* const* texts, int count) {
  for (int stream = 0; stream < count; ++stream) {
    if (streams[stream].fd < 0 || streams[stream].revents == 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(streams[stream].fd, buffer, sizeof buffer);
    if (got > 0) {
      std::string& text = *texts[stream];
      text.append(buffer, std::min(static_cast<std::size_t>(got),
                                   kept_output - std::min(kept_output, text.size())));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      close_fd(streams[stream].fd);
    }
  }
}

// Whether `pid`, a child, has ended, without reaping it: while it is not reaped, its
// process ID, and so its process group's, cannot be taken by another process. A
// child that cannot be waited for counts as ended; reaping it says why.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;
  }
  return info.si_pid == pid;
}

// The children of this process, from every thread's list; nothing when /proc cannot
// tell.
std::optional<std::vector<pid_t>> own_children() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return std::nullopt;
  }
  std::vector<pid_t> children;
  bool listed = true;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') {
      continue;
    }
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    listed = listed && list.is_open();
    for (long child = 0; list >> child;) {
      children.push_back(static_cast<pid_t>(child));
    }
  }
  closedir(tasks);
  if (!listed) {
    return std::nullopt;
  }
  return children;
}

// Whether `pid` is still running, rather than ended and waiting to be reaped.
bool is_running(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(stat_file, stat);
  // The state follows the command name, which is in parentheses and may hold any.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) {
    return false;
  }
  const char state = stat[name_end + 2];
  return state != 'Z' && state != 'X';
}

// The children of this process other than `leader` that are still running. Once
// `leader` has ended, each descendant of it that still runs is one of them or
// descends from one through running processes only, since orphans come here.
std::int32_t running_children_besides(pid_t leader) {
  const auto children = own_children();
  return children
             ? static_cast<std::int32_t>(std::count_if(children->begin(), children->end(),
                                                       [leader](pid_t child) {
                                                         return child != leader &&
                                                                is_running(child);
                                                       }))
             : 0;
}

// Kills and reaps every child of this process, and every orphan they leave, which
// this process inherits as their subreaper, until none is left. Without /proc to
// list them, it reaps only those already ended.
void end_all_children() {
  // A bound on rounds that find nothing to kill yet a child not reaped, which /proc
  // lists a moment late at most.
  for (int unlisted_rounds = 0; unlisted_rounds < 10000;) {
    const auto children = own_children();
    if (children) {
      for (const pid_t child : *children) {
        kill(child, SIGKILL);
      }
    }
    // Each one reaped may have handed on orphans of its own: list them again.
    int status = 0;
    const bool may_block = children.has_value() && !children->empty();
    const pid_t reaped = waitpid(-1, &status, may_block ? 0 : WNOHANG);
    if (reaped < 0 && errno == EINTR) {
      continue;
    }
    if (reaped < 0 || (reaped == 0 && !children.has_value())) {
      return;
    }
    unlisted_rounds = reaped == 0 ? unlisted_rounds + 1 : 0;
  }
}

// The pipes of a child's standard output and error.
struct child_pipes {
  pipe_ends out;
  pipe_ends err;
};

// Both pipes, or false with errno set and whatever was opened left for close_pipes.
bool open_pipes(child_pipes& pipes) {
  pipes.out = make_pipe();
  pipes.err = make_pipe();
  return pipes.out.read >= 0 && pipes.err.read >= 0;
}

void close_pipes(child_pipes& pipes) {
  for (int* fd : {&pipes.out.read, &pipes.out.write, &pipes.err.read, &pipes.err.write}) {
    close_fd(*fd);
  }
}

// Standard input from /dev/null, output and error into the pipes, and the working
// directory when one is given.
void set_child_files(posix_spawn_file_actions_t& actions, const child_pipes& pipes,
                     const std::string& working_directory) {
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes.out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes.err.write, STDERR_FILENO);
  if (!working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  }
}

// A process group of its own, every signal at its default and none blocked:
// dispositions and a mask this process inherited or set are not the child's.
void set_own_group_and_signals(posix_spawnattr_t& attributes) {
  sigset_t every_signal;
  sigset_t no_signal;
  sigfillset(&every_signal);
  sigemptyset(&no_signal);
  posix_spawnattr_setsigdefault(&attributes, &every_signal);
  posix_spawnattr_setsigmask(&attributes, &no_signal);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETSIGMASK);
}

struct spawned {
  pid_t pid = -1;
  int error = 0;            // posix_spawn's; 0 when the child started
  clock::time_point start;  // just before it was started
};

// Starts `program` as run_program says, writing into the pipes' write ends, which
// the caller closes.
spawned spawn_in_own_group(const std::string& program,
                           const std::vector<std::string>& args,
                           const std::vector<std::string>& environment,
                           const std::string& working_directory,
                           const child_pipes& pipes) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const std::vector<char*> argv = null_terminated(argv_text);
  std::vector<std::string> env_text(environment);
  const std::vector<char*> envp = null_terminated(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  set_child_files(actions, pipes, working_directory);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  set_own_group_and_signals(attributes);

  spawned child;
  child.start = clock::now();
  child.error = posix_spawn(&child.pid, program.c_str(), &actions, &attributes,
                            argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return child;
}

// Readable once the child has ended; -1 on an old kernel without it. (glibc's
// pidfd_open cannot be called from C++ before 2.37, so the call is made directly.)
int open_exit_descriptor(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// What run_program polls, in this order: the child's output and error first, as
// read_ready takes them, then its exit and the stop signals.
enum : std::size_t { out_slot, err_slot, exit_slot, stop_slot, watched_count };

// Tells `watch` (when set) what more the child wrote to its standard error, whatever
// of it is kept.
void read_child_output(pollfd* watched, child_outcome& outcome,
                       const error_watch* watch = nullptr) {
  if (watch == nullptr || !*watch) {
    std::string* const texts[2] = {&outcome.out, &outcome.err};
    read_ready(watched, texts, 2);
    return;
  }
  std::string more;
  std::string* const texts[2] = {&outcome.out, &more};
  read_ready(watched, texts, 2);
  if (!more.empty()) {
    outcome.err.append(more, 0, kept_output - std::min(kept_output, outcome.err.size()));
    (*watch)(more);
  }
}

// Each thread of the child seen so far, by its ID: the processor time it had taken at
// its latest look, in ticks, and every CPU it was seen on. A thread that ends keeps
// what it was last seen with.
struct thread_seen {
  long ticks = 0;
  std::vector<std::int32_t> cpus;  // ascending
  double waited_seconds = 0.0;     // its wait for a CPU at its latest look
};
using threads_seen_by_id = std::map<long, thread_seen>;

void insert_sorted(std::vector<std::int32_t>& cpus, std::int32_t cpu) {
  if (std::find(cpus.begin(), cpus.end(), cpu) == cpus.end()) {
    cpus.insert(std::upper_bound(cpus.begin(), cpus.end(), cpu), cpu);
  }
}

// Looks at the child's threads in /proc/<pid>/task/<tid>/stat: the state's fields
// after the command's closing parenthesis, the 12th and 13th user and system time,
// the 37th the CPU last run on; and at each one's wait for a CPU in its schedstat.
void look_at_threads(pid_t pid, threads_seen_by_id& seen) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) {
    return;
  }
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t command_end = line.rfind(')');
    if (command_end == std::string::npos) {
      continue;
    }
    std::istringstream fields(line.substr(command_end + 1));
    std::vector<std::string> field;
    for (std::string one; fields >> one && field.size() < 38;) {
      field.push_back(one);
    }
    if (field.size() < 38) {
      continue;
    }
    const long ticks = std::atol(field[11].c_str()) + std::atol(field[12].c_str());
    if (ticks <= 0) {
      continue;
    }
    thread_seen& thread = seen[std::atol(entry->d_name)];
    thread.ticks = std::max(thread.ticks, ticks);
    insert_sorted(thread.cpus, static_cast<std::int32_t>(std::atol(field[36].c_str())));
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    // Three numbers of twenty digits at the most, and a line feed.
    char waits[128] = {};
    schedstat.read(waits, sizeof waits - 1);
    thread.waited_seconds = std::max(
        thread.waited_seconds, core::waited_seconds_of(std::string_view(
                                   waits, static_cast<std::size_t>(schedstat.gcount()))));
  }
  closedir(directory);
}

// The threads of `seen` at work, and their CPUs, into `outcome`.
void judge_threads(const threads_seen_by_id& seen, child_outcome& outcome) {
  long busiest = 0;
  for (const auto& [id, thread] : seen) {
    busiest = std::max(busiest, thread.ticks);
  }
  for (const auto& [id, thread] : seen) {
    if (seen_at_work(thread.ticks, busiest)) {
      outcome.threads_seen += 1;
      outcome.waited_seconds += thread.waited_seconds;
      for (const std::int32_t cpu : thread.cpus) {
        insert_sorted(outcome.cpus_seen, cpu);
      }
    }
  }
}

// Reads the child's output until it ends, `deadline` passes (then sets `timed_out`)
// or a stop signal comes, looking at its threads meanwhile. Returns whether it ended.
// poll sleeps, so the waiting costs the measured child nothing; without an exit
// descriptor it looks every millisecond.
bool collect_until_end(pid_t pid, clock::time_point deadline, pollfd* watched,
                       child_outcome& outcome, const error_watch* watch) {
  bool ended = false;
  threads_seen_by_id seen;
  const auto look_every = std::chrono::duration_cast<clock::duration>(
      std::chrono::duration<double>(thread_look_interval));
  clock::time_point next_look = clock::now() + look_every;
  while (!ended && watched[stop_slot].revents == 0) {
    const clock::time_point wake = std::min(deadline, next_look);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(wake - clock::now());
    const int wait_ms = watched[exit_slot].fd < 0
                            ? 1
                            : static_cast<int>(std::max<long>(left.count(), 0) + 1);
    if (poll(watched, watched_count, wait_ms) < 0 && errno != EINTR) {
      break;
    }
    read_child_output(watched, outcome, watch);
    ended = has_ended(pid);
    if (!ended && clock::now() >= next_look) {
      look_at_threads(pid, seen);
      next_look = clock::now() + look_every;
    }
    if (!ended && clock::now() >= deadline) {
      outcome.timed_out = true;
      break;
    }
  }
  judge_threads(seen, outcome);
  return ended;
}

// Kills the child's process group and the child, ended or not, and reaps it: how it
// ended and the processor time it took go into `outcome`.
void kill_and_reap(pid_t pid, child_outcome& outcome) {
  // The child is not reaped yet, so its group's ID is still its own. It is killed by
  // its ID too, in case it moved to another group.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  pid_t reaped = -1;
  do {
    reaped = wait4(pid, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != pid) {
    outcome.wait_error = std::strerror(errno);
  } else if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  } else {
    outcome.wait_error = "it neither exited nor was ended by a signal";
  }
  outcome.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// Reads what is left in the pipes for `drain_time` at most, then closes them.
void drain_output(pollfd* watched, child_outcome& outcome) {
  const clock::time_point drain_end = clock::now() + drain_time;
  while (watched[out_slot].fd >= 0 || watched[err_slot].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(drain_end - clock::now());
    if (left.count() <= 0) {
      break;
    }
    if (poll(watched, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      break;
    }
    read_child_output(watched, outcome);
  }
  close_fd(watched[out_slot].fd);
  close_fd(watched[err_slot].fd);
}

}  // namespace

std::optional<std::string> prepare_to_run_children() {
  if (signal(SIGCHLD, SIG_DFL) == SIG_ERR) {
    return std::string("cannot reset SIGCHLD: ") + std::strerror(errno);
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    return std::string("cannot become a child subreaper: ") + std::strerror(errno);
  }
  return std::nullopt;
}

std::vector<std::string> inherited_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  return environment;
}

namespace {

// run_program, telling `watch` of the child's standard error as it comes.
child_outcome run_child_program(const std::string& program,
                                const std::vector<std::string>& args,
                                const std::vector<std::string>& environment,
                                double timeout_seconds,
                                const std::string& working_directory,
                                const error_watch* watch) {
  child_outcome outcome;
  child_pipes pipes;
  if (!open_pipes(pipes)) {
    outcome.start_error = std::strerror(errno);
    close_pipes(pipes);
    return outcome;
  }
  const spawned child =
      spawn_in_own_group(program, args, environment, working_directory, pipes);
  close_fd(pipes.out.write);
  close_fd(pipes.err.write);
  if (child.error != 0) {
    outcome.start_error = std::strerror(child.error);
    close_pipes(pipes);
    return outcome;
  }
  outcome.started = true;

  const clock::time_point deadline =
      child.start + std::chrono::duration_cast<clock::duration>(
                        std::chrono::duration<double>(timeout_seconds));
  int exit_fd = open_exit_descriptor(child.pid);
  pollfd watched[watched_count] = {{pipes.out.read, POLLIN, 0},
                                   {pipes.err.read, POLLIN, 0},
                                   {exit_fd, POLLIN, 0},
                                   {stop_signal_descriptor(), POLLIN, 0}};
  const bool ended = collect_until_end(child.pid, deadline, watched, outcome, watch);
  outcome.wall_seconds =
      std::chrono::duration<double>(clock::now() - child.start).count();
  if (ended) {
    outcome.left_running = running_children_besides(child.pid);
  }
  kill_and_reap(child.pid, outcome);
  end_all_children();
  close_fd(exit_fd);
  drain_output(watched, outcome);
  throw_if_stopped();
  return outcome;
}

}  // namespace

child_outcome run_program(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& environment,
                          double timeout_seconds, const std::string& working_directory) {
  return run_child_program(program, args, environment, timeout_seconds, working_directory,
                           nullptr);
}

child_outcome run_program_watched(const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment,
                                  double timeout_seconds, const error_watch& watch) {
  return run_child_program(program, args, environment, timeout_seconds, {}, &watch);
}

}  // namespace tally::process
