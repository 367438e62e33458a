// Children are started with posix_spawn and an argument vector: nothing a program
// path or the environment holds can reach a shell.
#include "compare/child_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tally::compare {
namespace {

using clock = std::chrono::steady_clock;

// More than any well-behaved program prints; a runaway one is still drained.
constexpr std::size_t kept_output = 1 << 20;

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

}  // namespace

std::vector<std::string> inherited_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  return environment;
}

child_outcome run_program(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& environment,
                          double timeout_seconds, const std::string& working_directory) {
  child_outcome outcome;
  pipe_ends out_pipe = make_pipe();
  pipe_ends err_pipe = make_pipe();
  if (out_pipe.read < 0 || err_pipe.read < 0) {
    outcome.start_error = std::strerror(errno);
    for (int* fd : {&out_pipe.read, &out_pipe.write, &err_pipe.read, &err_pipe.write}) {
      close_fd(*fd);
    }
    return outcome;
  }

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const std::vector<char*> argv = null_terminated(argv_text);
  std::vector<std::string> env_text(environment);
  const std::vector<char*> envp = null_terminated(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe.write, STDERR_FILENO);
  if (!working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  }

  const clock::time_point start = clock::now();
  const clock::time_point deadline =
      start + std::chrono::duration_cast<clock::duration>(
                  std::chrono::duration<double>(timeout_seconds));
  pid_t pid = -1;
  const int spawn_error =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close_fd(out_pipe.write);
  close_fd(err_pipe.write);
  if (spawn_error != 0) {
    outcome.start_error = std::strerror(spawn_error);
    close_fd(out_pipe.read);
    close_fd(err_pipe.read);
    return outcome;
  }
  outcome.started = true;

  const auto kill_at_deadline = [&] {
    if (!outcome.timed_out && clock::now() >= deadline) {
      kill(pid, SIGKILL);
      outcome.timed_out = true;
    }
  };

  // Drain both streams until the child closes them, so that neither pipe can fill
  // up and stall it; poll sleeps, so the waiting costs the measured child nothing.
  pollfd streams[2] = {{out_pipe.read, POLLIN, 0}, {err_pipe.read, POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  while (streams[0].fd >= 0 || streams[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    const int wait_ms =
        outcome.timed_out ? -1 : static_cast<int>(std::max<long>(left.count(), 0) + 1);
    const int ready = poll(streams, 2, wait_ms);
    if (ready < 0 && errno != EINTR) {
      break;
    }
    kill_at_deadline();
    for (int stream = 0; stream < 2; ++stream) {
      if (streams[stream].fd < 0 || streams[stream].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = read(streams[stream].fd, buffer, sizeof buffer);
      if (got > 0) {
        std::string& text = *texts[stream];
        text.append(buffer, std::min(static_cast<std::size_t>(got),
                                     kept_output - std::min(kept_output, text.size())));
      } else if (got == 0 || errno != EINTR) {
        close_fd(streams[stream].fd);
      }
    }
  }
  close_fd(streams[0].fd);
  close_fd(streams[1].fd);

  // A child may close its streams and go on running: reap it, or kill it at the deadline.
  int status = 0;
  rusage usage{};
  while (true) {
    const pid_t reaped = wait4(pid, &status, WNOHANG, &usage);
    if (reaped == pid || (reaped < 0 && errno != EINTR)) {
      break;
    }
    kill_at_deadline();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  outcome.wall_seconds = std::chrono::duration<double>(clock::now() - start).count();
  outcome.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

}  // namespace tally::compare
