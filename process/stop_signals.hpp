// SIGINT, SIGTERM and SIGHUP as a request to stop: recorded, then acted on where it is
// safe.
#pragma once

#include <stdexcept>

namespace tally::process {

// Thrown where a recorded stop signal is noticed, after the running child and every
// process it started have been ended; it unwinds to the command line, so that every
// destructor on the way removes what it made.
struct interrupted : std::runtime_error {
  explicit interrupted(int signal_number);
  int signal;
};

// While an object lives, SIGINT, SIGTERM and SIGHUP are only recorded; a second signal of
// the same kind ends the process at once, for a user whose first one went unheeded. One
// object at a time, made on the main thread before any child is started; the
// dispositions before it are restored when it goes.
class stop_on_signals {
 public:
  stop_on_signals();
  stop_on_signals(const stop_on_signals&) = delete;
  stop_on_signals& operator=(const stop_on_signals&) = delete;
  ~stop_on_signals();
};

// A descriptor that stays readable once a stop signal has been recorded, for a poll
// loop to wake on; -1 while no `stop_on_signals` lives. Never read from it.
int stop_signal_descriptor();

// Throws `interrupted` when a stop signal has been recorded.
void throw_if_stopped();

}  // namespace tally::process
