// A signal handler may do almost nothing safely: it records the signal and writes one
// byte to a pipe (the self-pipe), which wakes the child poll loop; everything else
// happens in ordinary code. The handler's state is file-wide because a handler takes
// no argument.
#include "process/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace tally::process {
namespace {

volatile std::sig_atomic_t recorded_signal = 0;
int wake_pipe[2] = {-1, -1};
// SIGHUP too: a closed terminal hangs up its shell's jobs, and the running child's
// process group is not one of them.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int stop_signal_count = sizeof stop_signals / sizeof stop_signals[0];
struct sigaction previous_actions[stop_signal_count];

extern "C" void record_stop(int signal_number) {
  const int saved_errno = errno;
  recorded_signal = signal_number;
  const char byte = 1;
  // Non-blocking: once a byte is in the pipe it is readable, and more change nothing.
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

interrupted::interrupted(int signal_number)
    : std::runtime_error(std::string("stopped by signal ") +
                         std::to_string(signal_number) + " (" + strsignal(signal_number) +
                         ")"),
      signal(signal_number) {}

stop_on_signals::stop_on_signals() {
  recorded_signal = 0;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = record_stop;
  sigemptyset(&action.sa_mask);
  // Interrupted calls resume; every wait a stop must end polls the pipe instead.
  action.sa_flags = static_cast<int>(static_cast<unsigned>(SA_RESTART) | SA_RESETHAND);
  for (int slot = 0; slot < stop_signal_count; ++slot) {
    sigaction(stop_signals[slot], &action, &previous_actions[slot]);
  }
}

stop_on_signals::~stop_on_signals() {
  for (int slot = 0; slot < stop_signal_count; ++slot) {
    sigaction(stop_signals[slot], &previous_actions[slot], nullptr);
  }
  for (int& end : wake_pipe) {
    if (end >= 0) {
      close(end);
      end = -1;
    }
  }
}

int stop_signal_descriptor() { return wake_pipe[0]; }

void throw_if_stopped() {
  if (recorded_signal != 0) {
    throw interrupted(recorded_signal);
  }
}

}  // namespace tally::process
