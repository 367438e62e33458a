#include "analysis/notes.hpp"

#include <cmath>

#include "analysis/confidence.hpp"
#include "analysis/results.hpp"
#include "inputs/machine_state.hpp"
#include "text/formatted.hpp"

namespace tally::compare {
namespace {

void suspect_figures(const program_result& result, std::vector<note>& notes) {
  // Neither the bound nor the team is known of a program whose file does not say its
  // step.
  const bool unknown = result.threads == 0;
  if (!is_serial(result) && result.cpu_use_median < 1.5) {
    notes.push_back(
        {"shared_core", result.name,
         formatted("%s used %.2f processors while it ran: its two threads seem to have "
                   "shared one core, so its speed-up says little",
                   result.name.c_str(), result.cpu_use_median)});
  }
  // The bound counts work only; passing it by more than noise (the whole interval
  // above it) means the measurement, not the schedule, is off.
  if (!is_serial(result) && !unknown && result.speedup_ci.low > result.bound * 1.01) {
    notes.push_back({"above_bound", result.name,
                     formatted("%s reached %.2f, above the %.2f its schedule allows: "
                               "treat its figures as suspect",
                               result.name.c_str(), result.speedup, result.bound)});
  }
  if (!unknown && result.speedup_ci.low / result.threads > 1.0) {
    notes.push_back(
        {"too_efficient", result.name,
         formatted("%s is %.0f%% efficient, more than %d threads can give: "
                   "treat its figures as suspect",
                   result.name.c_str(), result.efficiency * 100.0, result.threads)});
  }
  if (!result.said_on_stderr.empty()) {
    notes.push_back({"stderr", result.name,
                     formatted("%s wrote to standard error while it ran: %s: a setting "
                               "it was given may have been ignored",
                               result.name.c_str(), result.said_on_stderr.c_str())});
  }
}

void noise_floor_note(const comparison& done, std::vector<note>& notes) {
  const bool rounds_to_compare =
      !done.results.empty() &&
      done.results.front().seconds.size() >= fewest_rounds_to_judge;
  if (rounds_to_compare && excludes(done.floor.ci, 0.0)) {
    notes.push_back(
        {"noise_floor", "",
         formatted("tally_par_a and tally_par_b, one build under two names, differed by "
                   "%+.1f%%: the machine treated two identical builds differently, so "
                   "differences of up to %.1f%% between the others cannot be trusted",
                   done.floor.difference, noise_floor_reach(done.floor))});
  }
}

void machine_notes(const machine& host, std::vector<note>& notes) {
  const auto& before = host.start.load_average;
  const auto& after = host.end.load_average;
  // A rise of one is one more processor's worth of other work.
  if (before && after && *after - *before >= 1.0) {
    notes.push_back({"load_rose", "",
                     formatted("the load average rose from %.2f to %.2f during the run: "
                               "other work shared the machine",
                               *before, *after)});
  }
  std::vector<std::string> governors = host.start.governors;
  governors.insert(governors.end(), host.end.governors.begin(), host.end.governors.end());
  for (const std::string& governor : governors) {
    if (governor != "performance") {
      notes.push_back({"governor", "",
                       "the frequency governor is " + governor +
                           ", not performance: the clock may change under the runs"});
      break;
    }
  }
  if (threads_share_a_core(host.start)) {
    notes.push_back({"one_core", "",
                     "the two threads are bound to one core: the parallel programs "
                     "cannot run two at once, so their speed-ups say little"});
  }
}

void over_the_run(const program_result& result, const noise_floor& floor,
                  std::vector<note>& notes) {
  // A drift that its own interval cannot tell from none is no drift.
  if (result.seconds.size() >= fewest_rounds_to_judge &&
      excludes(result.drift.range, 0.0) &&
      std::fabs(result.drift_percent) > noise_floor_reach(floor)) {
    notes.push_back(
        {"drift", result.name,
         formatted("%s drifted by %+.1f%% over the run, more than the noise "
                   "floor's %.1f%%: the machine changed while it ran",
                   result.name.c_str(), result.drift_percent, noise_floor_reach(floor))});
  }
  if (result.outliers > 0) {
    notes.push_back(
        {"outliers", result.name,
         formatted("%s had %d %s far from its median (modified z-score above 3.5): "
                   "something disturbed %s",
                   result.name.c_str(), result.outliers,
                   result.outliers == 1 ? "run" : "runs",
                   result.outliers == 1 ? "it" : "them")});
  }
}

}  // namespace

std::vector<note> notes_on(const comparison& done) {
  std::vector<note> notes;
  for (const program_result& result : done.results) {
    suspect_figures(result, notes);
  }
  noise_floor_note(done, notes);
  machine_notes(done.host, notes);
  for (const program_result& result : done.results) {
    over_the_run(result, done.floor, notes);
  }
  if (!done.probe_said_on_stderr.empty()) {
    notes.push_back({"stderr", "tally_probe",
                     "tally_probe wrote to standard error while it ran: " +
                         done.probe_said_on_stderr +
                         ": a setting it was given may have been ignored"});
  }
  return notes;
}

}  // namespace tally::compare
