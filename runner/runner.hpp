// The runner: the five run round-robin, every run checked, then the probe; summed up
// into the results.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "analysis/results.hpp"

namespace tally::runner {

// Whether `setting` ("NAME=value", or a name) is one of the OpenMP run-times':
// OMP_*, GOMP_*, KMP_* or LIBOMP_* (LLVM's run-time reads both of the last two).
// Of this process's own, none reaches the children.
bool is_openmp_setting(std::string_view setting);

// A comparison that cannot go on: a program missing, failing, or disagreeing.
// The message names the program and the run, and what went wrong.
struct refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Called before each run with what is about to run ("tally_par_c, run 3 of 10"), the
// runs done so far, the runs in all as now foreseen, warm-ups included (under a
// precision, as many as its spread so far asks for, once it can tell), and the seconds
// foreseen after them for the probes, 0 until a run is recorded; once more with `done`
// equal to `total` before each probe, with the seconds foreseen for it and those
// after it, and again so while the what-if sweep runs, `what` saying how far it is
// and the time left, and `seconds_after` 0.
using progress_fn = std::function<void(const std::string& what, std::int32_t done,
                                       std::int32_t total, double seconds_after)>;

// Checks that all five are present and executable, then runs them round-robin,
// first the warm-ups and then the recorded runs (more under a precision, until it is
// reached or the most runs are done), checks every run, and sums up; then runs
// tally_probe from the same directory with the same environment, and its sweep when
// the settings ask for it and the probe was read. Throws `refusal` for the five (a
// probe that cannot be used only sets `probe_failure`, a sweep `what_if_failure`), and
// `interrupted` once a stop signal has been recorded.
analysis::comparison run_comparison(const analysis::settings& chosen,
                                    const progress_fn& progress);

}  // namespace tally::runner
