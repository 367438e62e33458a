// A stand-in for the five programs, installed under their names, that misbehaves on
// request: FAKE_TALLY_FAULT=<program>:<fault> makes <program> commit <fault>.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int /*argc*/, char** argv) {
  const std::string name =
      std::strrchr(argv[0], '/') ? std::strrchr(argv[0], '/') + 1 : argv[0];
  const char* setting = std::getenv("FAKE_TALLY_FAULT");
  std::string fault;
  if (setting != nullptr && std::string(setting).starts_with(name + ":")) {
    fault = std::string(setting).substr(name.size() + 1);
  }
  // Seconds that give the parallel ones speed-ups of 2, except tally_par_d at 2.1.
  const double seconds = name == "tally_serial"  ? 0.420
                         : name == "tally_par_d" ? 0.200
                                                 : 0.210;
  int range_start = 1000001;
  int prime_count = 204648;
  if (fault == "wrong_count") {
    prime_count = 204647;
  } else if (fault == "wrong_range") {
    range_start = 1000003;
  } else if (fault == "malformed") {
    std::printf("Range to check for Primes: %d - %d\n\nFound %d primes\n", range_start,
                4000000, prime_count);
    return 0;
  } else if (fault == "exit") {
    std::fputs("fake: failing on purpose\n", stderr);
    return 3;
  } else if (fault == "show_placement") {
    // The placement it was given, shown through the report of a failed run.
    const char* bind = std::getenv("OMP_PROC_BIND");
    const char* places = std::getenv("OMP_PLACES");
    std::fprintf(stderr, "%s %s", bind ? bind : "unset", places ? places : "unset");
    return 4;
  } else if (fault == "signal") {
    raise(SIGKILL);
  } else if (fault == "hang") {
    sleep(600);
  }
  std::printf("Range to check for Primes: %d - %d\n\n", range_start, 4000000);
  std::printf("\nFound %d primes in %5.3f seconds\n", prime_count, seconds);
  return 0;
}
