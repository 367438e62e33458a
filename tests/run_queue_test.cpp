// Tests how tally_probe reads its threads' waits for a CPU from /proc, a line at a time
// and over the whole process.
#include "probe/run_queue.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/schedstat.hpp"

namespace {

using tally::core::waited_seconds_of;

// A schedstat line is outside input: anything but three whole numbers is no wait.
TEST(RunQueue, ReadsTheWaitOfALineOrNone) {
  struct line_case {
    const char* line;
    double waited;
  };
  const line_case cases[] = {
      {"123 2500000000 7\n", 2.5},
      {"0 0 0\n", 0.0},
      {"123 45 7", 45e-9},
      {"", 0.0},
      {"123 45\n", 0.0},
      {"123 45 7 9\n", 0.0},
      {"123 -45 7\n", 0.0},
      {"a b c\n", 0.0},
      {"123 45x 7\n", 0.0},
      // Past a 64-bit count, and a count of more than a year.
      {"1 99999999999999999999999 3\n", 0.0},
      {"1 18446744073709551615 3\n", 0.0},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_DOUBLE_EQ(waited_seconds_of(c.line), c.waited);
  }
}

// Two threads kept busy on one CPU take turns on it: each waits about half the time,
// and the process's wait grows by about as much as one ran.
TEST(RunQueue, SeesThreadsThatShareOneCpuWaitForIt) {
  if (!std::ifstream("/proc/self/schedstat").good() &&
      !std::ifstream("/proc/thread-self/schedstat").good()) {
    GTEST_SKIP() << "this kernel keeps no scheduler statistics";
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  if (sched_getaffinity(0, sizeof one, &one) != 0) {
    GTEST_SKIP() << "no affinity mask";
  }
  std::size_t first = 0;
  while (!CPU_ISSET(first, &one)) {
    ++first;
  }
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  const double before = tally::probe::process_waited_seconds();
  std::atomic<bool> stop{false};
  const auto spin = [&]() {
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    while (!stop.load(std::memory_order_relaxed)) {
    }
  };
  std::thread a(spin);
  std::thread b(spin);
  const double spun = 0.4;
  std::this_thread::sleep_for(std::chrono::duration<double>(spun));
  // Read while they run: a thread that has ended is no longer in /proc/self/task.
  const double during = tally::probe::process_waited_seconds();
  stop = true;
  a.join();
  b.join();
  EXPECT_GE(during - before, 0.25 * spun);
}

}  // namespace
