// The gate speaks last, after every output is written, and gives way to a failure of
// any of them; a precision missed gives way to both.
#include "cli/exit_status.hpp"

#include <cstdio>
#include <string>

#include "report/report.hpp"

namespace tally::cli {
namespace {

// status_slower when --fail-if-slower finds a program slower, as its record says (a
// parallel program's speed-up lower than in --baseline, or a program of --against
// slower than in --dir in the same rounds), status_done otherwise, status_failed when
// it could not judge, as this run's tally_serial runs a team under --baseline.
int gate_status(const analysis::comparison& done, double fail_if_slower) {
  // The earlier run's reference was checked before the runs; this one's is known only
  // once read, and a gate that could not judge must not pass.
  if (done.baseline && fail_if_slower >= 0.0 && !speedups_taken(done)) {
    std::fprintf(stderr,
                 "tally_compare: --fail-if-slower could not judge: tally_serial's file "
                 "says it runs a team, and no speed-up is taken over it\n");
    return status_failed;
  }
  const std::string line = report::gate_line(done, fail_if_slower);
  if (line.empty()) {
    return status_done;
  }
  std::fprintf(stderr, "tally_compare: %s\n", line.c_str());
  return done.record.gate_slower.empty() ? status_done : status_slower;
}

}  // namespace

std::string status_shown(const exit_status_meaning& listed) {
  return listed.status == status_stopped ? std::to_string(status_stopped) + " + N"
                                         : std::to_string(listed.status);
}

int final_status(const analysis::comparison& done, bool failed, double fail_if_slower) {
  const std::string missed = report::precision_missed(done);
  if (!missed.empty()) {
    std::fprintf(stderr, "tally_compare: %s\n", missed.c_str());
  }
  const int gate = gate_status(done, fail_if_slower);
  return failed                ? status_failed
         : gate != status_done ? gate
         : missed.empty()      ? status_done
                               : status_imprecise;
}

}  // namespace tally::cli
