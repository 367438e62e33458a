// A stand-in for the five programs, installed under their names, that misbehaves on
// request: FAKE_TALLY_FAULT=<program>:<fault> makes <program> commit <fault>; several
// such pairs may be given, separated by commas, and <program> may be `*`, every one.
// A stand-in that starts processes appends their IDs, and its own, one a line, to
// the file FAKE_TALLY_PIDS names; one about to hang first writes a line to the FIFO
// FAKE_TALLY_READY names, so that a test knows when it hangs. One that waits says so
// the same way, then runs on once the test has written to the FIFO FAKE_TALLY_GO.
// FAKE_TALLY_SCALE=<program>:<factor> (pairs separated by commas, `*` for every one)
// multiplies the seconds it reports; FAKE_TALLY_JITTER=<percent> varies them by up to
// that many percent either way, by a draw that is a fixed function of the program's
// name, the build it stands in for and the runs the file FAKE_TALLY_RUNS holds before
// this one: a different amount in every run that file counts, the same amounts each
// time a test runs. Without that file every run of one program draws the same.
// FAKE_TALLY_FAULT=<program>:second_thread_<ms> makes it count on the processor for
// half a second while a second thread works <ms> milliseconds of processor time and
// then idles (`second_thread_all`: works as long as the first).
// FAKE_TALLY_STATES=<n and f, one a round> gives the machine's state round by round,
// the round the one the stand-in for tally_probe has timed the costs after so far, as
// counted in the file FAKE_TALLY_STATES_FILE names (none yet: the first);
// FAKE_TALLY_FAR_SCALE=<program>:<factor> then multiplies the seconds in far rounds;
// built for another build, it reads the other build's state of each round.
// FAKE_TALLY_RUNS names a file to which every run appends, one line each, the path
// it was run by and the seconds it printed, so that a test can tell which ran when.
// Built with FAKE_BUILD_SCALE defined, it stands in for another build, its seconds
// that many times what the environment makes them: both builds' children get one
// environment. FAKE_TALLY_BUILD_SCALE_RUNS=<n> holds that factor only while the file
// FAKE_TALLY_RUNS names has fewer than <n> runs in it, so that a build slower in the
// first rounds is as fast as the first build when they are run again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/machine_states_stand_in.hpp"

#ifdef FAKE_PROGRAM_NOTE
#include "core/program_note.hpp"

TALLY_PROGRAM_NOTE(FAKE_PROGRAM_NOTE);
#endif

extern char** environ;

namespace {

// The value the setting `variable` gives the program called `name`, or empty.
std::string setting_for(const char* variable, const std::string& name) {
  const char* setting = std::getenv(variable);
  std::stringstream entries(setting == nullptr ? "" : setting);
  for (std::string entry; std::getline(entries, entry, ',');) {
    const std::size_t colon = entry.find(':');
    if (colon != std::string::npos &&
        (entry.substr(0, colon) == name || entry.substr(0, colon) == "*")) {
      return entry.substr(colon + 1);
    }
  }
  return "";
}

void record_pid(pid_t pid) {
  const char* path = std::getenv("FAKE_TALLY_PIDS");
  if (path == nullptr) {
    return;
  }
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    dprintf(fd, "%d\n", static_cast<int>(pid));
    close(fd);
  }
}

[[noreturn]] void wait_forever() {
  while (true) {
    pause();
  }
}

// A process of our own that keeps standard output and error open and never ends,
// as `sleep 1000 &` in a shell script would; its ID is recorded before it runs.
void leave_a_sleeper() {
  const pid_t sleeper = fork();
  if (sleeper == 0) {
    wait_forever();
  }
  record_pid(sleeper);
}

// A process that leaves this one's process group and session and is orphaned at
// once, as a daemon does: only a subreaper can still find it.
void leave_a_daemon() {
  const pid_t first = fork();
  if (first == 0) {
    setsid();
    const pid_t daemon = fork();
    if (daemon == 0) {
      wait_forever();
    }
    record_pid(daemon);
    _exit(0);
  }
  int status = 0;
  waitpid(first, &status, 0);
}

// Tells the test, through its FIFO, that this process now hangs.
void say_ready() {
  const char* path = std::getenv("FAKE_TALLY_READY");
  if (path == nullptr) {
    return;
  }
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    dprintf(fd, "ready\n");
    close(fd);
  }
}

// The runs recorded in the file FAKE_TALLY_RUNS names, one a line; 0 without it.
long runs_recorded() {
  const char* runs = std::getenv("FAKE_TALLY_RUNS");
  std::FILE* file = runs == nullptr ? nullptr : std::fopen(runs, "r");
  long seen = 0;
  for (int c = 0; file != nullptr && (c = std::fgetc(file)) != EOF;) {
    seen += c == '\n' ? 1 : 0;
  }
  if (file != nullptr) {
    std::fclose(file);
  }
  return seen;
}

#ifdef FAKE_BUILD_SCALE
// Whether another build's factor holds now, as FAKE_TALLY_BUILD_SCALE_RUNS says.
bool build_scale_holds() {
  const char* most = std::getenv("FAKE_TALLY_BUILD_SCALE_RUNS");
  if (most == nullptr || std::getenv("FAKE_TALLY_RUNS") == nullptr) {
    return true;
  }
  return runs_recorded() < std::strtol(most, nullptr, 10);
}
#endif

// The jitter's factor, 1 plus or minus up to `percent` percent: the draw at the run's
// position in the sequence of a stream seeded by the program and its build. A fixed
// hash rather than a library engine, so that every platform draws the same seconds.
double jitter_factor(double percent, const std::string& name, bool other_build) {
  // FNV-1a of the name: the seed each program keeps.
  std::uint64_t seed = 0xcbf29ce484222325U;
  for (const char c : name) {
    seed = (seed ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
  }
  seed ^= other_build ? 0x5bd1e9955bd1e995U : 0U;
  // splitmix64's n-th output, which any position reaches at once.
  constexpr std::uint64_t gamma = 0x9e3779b97f4a7c15U;
  std::uint64_t draw = seed + (static_cast<std::uint64_t>(runs_recorded()) + 1U) * gamma;
  draw = (draw ^ (draw >> 30)) * 0xbf58476d1ce4e5b9U;
  draw = (draw ^ (draw >> 27)) * 0x94d049bb133111ebU;
  draw ^= draw >> 31;
  const double unit = static_cast<double>(draw >> 11) * 0x1.0p-53;
  return 1.0 + percent / 100.0 * (2.0 * unit - 1.0);
}

[[noreturn]] void hang() {
  say_ready();
  wait_forever();
}

// The FIFO is opened before the test is told, so that the test's open finds a reader.
void wait_for_go() {
  const char* path = std::getenv("FAKE_TALLY_GO");
  const int go = path == nullptr ? -1 : open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  say_ready();
  pollfd watched = {go, POLLIN, 0};
  while (go >= 0 && (poll(&watched, 1, -1) < 0 || watched.revents == 0)) {
  }
  if (go >= 0) {
    close(go);
  }
}

// Works on the processor for `seconds` of this thread's own processor time.
void work_for(double seconds) {
  const auto used = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  };
  const double start = used();
  // Reading the clock is the work: a call the compiler cannot leave out.
  while (used() - start < seconds) {
  }
}

// As FAKE_TALLY_FAULT's second_thread_<ms> says; returns the wall seconds it took.
double work_with_a_second_thread(const std::string& second) {
  constexpr double first_seconds = 0.5;
  const double second_seconds =
      second == "all" ? first_seconds : std::strtod(second.c_str(), nullptr) / 1000.0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::atomic<bool> done{false};
  // The helper idles, alive, until the count is done, as a team's thread would.
  std::thread helper([second_seconds, &done] {
    work_for(second_seconds);
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  work_for(first_seconds);
  done.store(true);
  helper.join();
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

}  // namespace

int main(int /*argc*/, char** argv) {
  const std::string name =
      std::strrchr(argv[0], '/') ? std::strrchr(argv[0], '/') + 1 : argv[0];
  const std::string fault = setting_for("FAKE_TALLY_FAULT", name);
  if (!fault.empty()) {
    record_pid(getpid());
  }
  // Seconds that give the parallel ones speed-ups of 2, except tally_par_d at 2.1;
  // each stand-in lives as long as it says its count took, as a real one does.
  double seconds = name == "tally_serial" ? 0.042 : name == "tally_par_d" ? 0.020 : 0.021;
  const std::string scale = setting_for("FAKE_TALLY_SCALE", name);
  if (!scale.empty()) {
    seconds *= std::strtod(scale.c_str(), nullptr);
  }
  const std::string far_scale = setting_for("FAKE_TALLY_FAR_SCALE", name);
#ifdef FAKE_BUILD_SCALE
  const bool other_build = true;
#else
  const bool other_build = false;
#endif
  if (!far_scale.empty() &&
      tally::testing::machine_state_now(false, other_build) == 'f') {
    seconds *= std::strtod(far_scale.c_str(), nullptr);
  }
#ifdef FAKE_BUILD_SCALE
  if (build_scale_holds()) {
    seconds *= FAKE_BUILD_SCALE;
  }
#endif
  if (const char* jitter = std::getenv("FAKE_TALLY_JITTER")) {
    seconds *= jitter_factor(std::strtod(jitter, nullptr), name, other_build);
  }
  double lived = seconds;
  int range_start = 1000001;
  int range_end = 4000000;
  int prime_count = 204648;
  if (fault == "wrong_count") {
    prime_count = 204647;
  } else if (fault == "negative_count") {
    prime_count = -204648;
  } else if (fault == "wrong_range") {
    range_start = 1000003;
  } else if (fault == "backwards_range") {
    range_start = 5;
    range_end = 3;
  } else if (fault == "negative_seconds") {
    seconds = -1.0;
  } else if (fault == "zero_seconds") {
    seconds = 0.0;
  } else if (fault == "overstated_seconds") {
    seconds = 0.4;
  } else if (fault == "huge_seconds") {
    seconds = 1e20;
  } else if (fault == "malformed") {
    std::printf("Range to check for Primes: %d - %d\n\nFound %d primes\n", range_start,
                4000000, prime_count);
    return 0;
  } else if (fault == "exit") {
    std::fputs("fake: failing on purpose\n", stderr);
    return 3;
  } else if (fault == "complain") {
    // As an OpenMP run-time does of a setting it ignores, then runs as ever.
    std::fputs("fake: invalid value for FAKE_SETTING\n", stderr);
  } else if (fault == "show_placement") {
    // The placement it was given, shown through the report of a failed run.
    const char* bind = std::getenv("OMP_PROC_BIND");
    const char* places = std::getenv("OMP_PLACES");
    std::fprintf(stderr, "%s %s", bind ? bind : "unset", places ? places : "unset");
    return 4;
  } else if (fault == "show_openmp_environment") {
    // Every OpenMP setting it was given, sorted, shown as the placement is.
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string setting = *entry;
      if (setting.starts_with("OMP_") || setting.starts_with("GOMP_") ||
          setting.starts_with("KMP_") || setting.starts_with("LIBOMP_")) {
        settings.push_back(setting);
      }
    }
    std::sort(settings.begin(), settings.end());
    std::string shown;
    for (const std::string& setting : settings) {
      shown += (shown.empty() ? "" : " ") + setting;
    }
    std::fputs(shown.c_str(), stderr);
    return 4;
  } else if (fault == "show_process_group") {
    std::fprintf(stderr, "%s", getpgrp() == getpid() ? "leads its group" : "joined one");
    return 4;
  } else if (fault == "signal") {
    raise(SIGKILL);
  } else if (fault == "hang") {
    hang();
  } else if (fault == "wait") {
    wait_for_go();
  } else if (fault == "sleeper") {
    leave_a_sleeper();
  } else if (fault == "sleeper_exit") {
    leave_a_sleeper();
    return 3;
  } else if (fault == "daemon") {
    leave_a_daemon();
  } else if (fault.starts_with("second_thread_")) {
    seconds = work_with_a_second_thread(fault.substr(std::strlen("second_thread_")));
    lived = 0.0;
  } else if (fault == "hang_with_sleeper") {
    leave_a_sleeper();
    leave_a_daemon();
    hang();
  }
  const auto whole_seconds = static_cast<time_t>(lived);
  const timespec pause_for = {
      whole_seconds,
      static_cast<long>((lived - static_cast<double>(whole_seconds)) * 1e9)};
  nanosleep(&pause_for, nullptr);
  std::printf("Range to check for Primes: %d - %d\n\n", range_start, range_end);
  std::printf("\nFound %d primes in %5.3f seconds\n", prime_count, seconds);
  std::fflush(stdout);
  if (const char* runs = std::getenv("FAKE_TALLY_RUNS")) {
    const int fd = open(runs, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      dprintf(fd, "%s %5.3f\n", argv[0], seconds);
      close(fd);
    }
  }
  return 0;
}
