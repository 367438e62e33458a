// The probe runs only between rounds and after them, never beside a run, so that the
// programs' own seconds are as undisturbed as without it.
#include "runner/probe_session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/explanation.hpp"
#include "analysis/machine_states.hpp"
#include "analysis/round_prediction.hpp"
#include "analysis/what_if_measured.hpp"
#include "process/child_run.hpp"
#include "process/stop_signals.hpp"
#include "runner/run_faults.hpp"
#include "statistics/summary.hpp"
#include "text/formatted.hpp"
#include "text/step_text.hpp"
#include "views/probe_document.hpp"
#include "views/round_costs_document.hpp"
#include "views/sweep_document.hpp"

namespace tally::runner {
namespace {

using statistics::median;
using statistics::median_absolute_deviation;

// Why the probe's findings cannot explain the parallel program `result`, in one line
// naming it, or nothing when they can: what it is must be read from its own file and
// be what the probe timed.
std::optional<std::string> unexplainable(const analysis::program_result& result,
                                         const analysis::probe_findings& findings) {
  if (result.build.step && result.threads_seen > 0 &&
      result.threads_seen < result.build.step->threads) {
    return result.name + text::formatted(
                             ": not explained, as it ran on %d thread%s where its "
                             "step asks for %d",
                             result.threads_seen, result.threads_seen == 1 ? "" : "s",
                             result.build.step->threads);
  }
  if (!result.build.step) {
    return result.name + ": not explained, as its step is not known: " +
           (result.build.note_failure.empty() ? result.build.failure
                                              : result.build.note_failure);
  }
  if (result.build.noted_program != result.name) {
    return result.name + ": not explained, as its file says it is " +
           (result.build.noted_program.empty() ? std::string("no program")
                                               : result.build.noted_program);
  }
  const views::probed_step* timed = step_for(findings, result.name);
  if (timed == nullptr) {
    return result.name + ": not explained, as tally_probe timed no step of it";
  }
  if (!timed->refusal.empty()) {
    return result.name +
           ": not explained, as tally_probe printed what is not its view "
           "of its step: " +
           timed->refusal;
  }
  if (!(timed->step == *result.build.step)) {
    return result.name + ": not explained, as it was built as " +
           text::step_text(*result.build.step) + " on " +
           std::to_string(result.build.step->threads) +
           " threads, but tally_probe timed " + text::step_text(timed->step) + " on " +
           std::to_string(timed->step.threads);
  }
  if (timed->view.team < timed->step.threads) {
    return result.name + text::formatted(
                             ": not explained, as tally_probe's run of its step "
                             "got %d thread%s where the step asks for %d",
                             timed->view.team, timed->view.team == 1 ? "" : "s",
                             timed->step.threads);
  }
  return std::nullopt;
}

// Fresh processes for each team's start, which only a process's first region pays.
constexpr std::int32_t team_start_runs = 7;

// The probe's full document, then the start of each of its teams in fresh processes;
// the first failure, in one line naming the probe, or nothing. What the first run to
// write to standard error wrote goes, quoted, into `said_on_stderr`.
std::optional<std::string> read_probe(const std::string& path,
                                      const analysis::settings& chosen,
                                      const std::vector<std::string>& environment,
                                      const views::range_expectations& expected,
                                      analysis::probe_findings& findings,
                                      std::string& said_on_stderr) {
  if (access(path.c_str(), F_OK) != 0) {
    return "not found in " + chosen.directory;
  }
  // One may look into a directory, so it passes for executable.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return path + " is a directory";
  }
  if (access(path.c_str(), X_OK) != 0) {
    return path + " is not executable";
  }
  const auto run_probe =
      [&](const std::vector<std::string>& args) -> std::optional<std::string> {
    const process::child_outcome outcome =
        process::run_program(path, args, environment, chosen.timeout_seconds);
    const std::string with = args.empty() ? "" : "with " + args.front() + ": ";
    if (const auto fault = fault_of(outcome, true, chosen)) {
      return with + *fault;
    }
    if (said_on_stderr.empty() && !outcome.err.empty()) {
      said_on_stderr = quoted(outcome.err);
    }
    try {
      if (args.empty()) {
        views::probe_document document =
            views::read_probe_document(outcome.out, expected);
        findings.steps = std::move(document.steps);
        findings.teams = std::move(document.teams);
      } else {
        findings.team_starts.back().second.median_seconds =
            views::read_team_start_document(outcome.out, std::stoi(args.back())).seconds;
      }
    } catch (const views::probe_error& error) {
      return with + "printed what is not its report: " + error.what();
    }
    return std::nullopt;
  };
  if (const auto failure = run_probe({})) {
    return failure;
  }
  for (const std::int32_t team : teams_of(findings)) {
    std::vector<double> starts;
    findings.team_starts.emplace_back(team, analysis::construct_cost{});
    for (std::int32_t run = 0; run < team_start_runs; ++run) {
      if (const auto failure = run_probe({"--team-start", std::to_string(team)})) {
        return failure;
      }
      starts.push_back(findings.team_starts.back().second.median_seconds);
    }
    findings.team_starts.back().second = analysis::cost_of(starts);
  }
  return std::nullopt;
}

// Runs the probe after the recorded runs, so that it cannot disturb them, and
// explains each parallel program by it.
void explain_by_probe(analysis::comparison& done, const analysis::settings& chosen,
                      const std::vector<std::string>& environment,
                      std::span<const std::int32_t> work) {
  const std::int64_t total_work =
      std::accumulate(work.begin(), work.end(), std::int64_t{0});
  analysis::probe_findings findings;
  std::string said_on_stderr;
  if (const auto failure =
          read_probe(chosen.directory + "/tally_probe", chosen, environment,
                     {done.range_start, done.range_end, done.prime_count, total_work,
                      done.host.start.allowed_cpus},
                     findings, said_on_stderr)) {
    done.probe_failure = "tally_probe: " + *failure;
    return;
  }
  done.probe_said_on_stderr = said_on_stderr;
  const double serial_median = done.results.front().median;
  for (analysis::program_result& result : done.results) {
    if (is_serial(result)) {
      continue;
    }
    if (const auto failure = unexplainable(result, findings)) {
      result.not_explained = *failure;
      continue;
    }
    const auto step =
        static_cast<std::size_t>(step_for(findings, result.name) - findings.steps.data());
    result.why = explain(findings, step, work, *result.build.step, done.prime_count,
                         serial_median);
  }
  done.what_if = what_if(findings, work, done.prime_count, serial_median);
  done.probe = std::move(findings);
}

// A round's costs cannot be true when the constructs a program's slowest thread meets
// would take this many times the program's whole step in that round: far beyond what a
// busy machine's noise on four repetitions can put on them.
constexpr double impossible_cost_factor = 10.0;

// Why a round's costs cannot be true, in one line naming the probe, or nothing.
std::optional<std::string> impossible_round_cost(const analysis::comparison& done) {
  for (const analysis::program_result& result : done.results) {
    if (!result.why) {
      continue;
    }
    const analysis::explanation& why = *result.why;
    for (std::size_t round = 0;
         round < done.round_costs.size() && round < result.seconds.size(); ++round) {
      const analysis::unit_costs costs =
          round_unit_costs(done.round_costs[round], why.variant, 0.0, 0, 0.0);
      const double constructs =
          static_cast<double>(why.slowest_raises) * costs.raise_seconds +
          static_cast<double>(why.slowest_handouts) * costs.handout_seconds;
      if (constructs > impossible_cost_factor * result.seconds[round]) {
        return text::formatted(
            "tally_probe: with --round-costs: round %zu's costs cannot be true: at them "
            "%s's raises and hand-outs would take %.3f s, its whole step %.3f s",
            round + 1, result.name.c_str(), constructs, result.seconds[round]);
      }
    }
  }
  return std::nullopt;
}

// Reads each round's costs against the steps the full probe timed, and predicts every
// explained program round by round; any round's document that cannot be read leaves
// the programs explained from the full probe alone, and says why.
void explain_by_rounds(analysis::comparison& done, const round_timings_seen& timings,
                       std::span<const std::int32_t> work) {
  const analysis::probe_findings& findings = *done.probe;
  std::vector<core::step_variant> steps;
  for (const views::probed_step& seen : findings.steps) {
    steps.push_back(seen.step);
  }
  const std::vector<double>& serial = done.results.front().seconds;
  if (!timings.failure.empty()) {
    done.round_costs_failure = timings.failure;
    return;
  }
  if (timings.documents.size() != serial.size()) {
    done.round_costs_failure = "tally_probe timed the costs after fewer rounds than ran";
    return;
  }
  try {
    for (const std::string& document : timings.documents) {
      done.round_costs.push_back(analysis::round_findings_of(
          views::read_round_costs_document(document, steps, done.host.start.allowed_cpus),
          steps));
    }
  } catch (const views::probe_error& error) {
    done.round_costs.clear();
    done.round_costs_failure =
        std::string("tally_probe printed what is not its report: ") + error.what();
    return;
  }
  if (auto impossible = impossible_round_cost(done)) {
    done.round_costs.clear();
    done.round_costs_failure = *std::move(impossible);
    return;
  }
  summarise_round_costs(done);
  const std::vector<analysis::round_findings> rounds =
      resolved_round_costs(done, round_states(done.round_costs));
  for (analysis::program_result& result : done.results) {
    if (!result.why) {
      continue;
    }
    analysis::explanation& why = *result.why;
    why.round_speedups = round_speedups(
        rounds, serial, work, why.variant, done.prime_count,
        costs_on(findings, why.variant.threads).team_start.median_seconds, why.costs);
    const analysis::program_result& serial_result = done.results.front();
    why.round_predicted = analysis::predicted_over_rounds(
        why.round_speedups, serial_result.median, serial_result.median_ci, result.bound);
    why.measured_in_prediction = result.speedup >= why.round_predicted.range.low &&
                                 result.speedup <= why.round_predicted.range.high;
  }
  open_predictions(done);
}

// The figures of a line the sweep says how far it is with, or nothing for any other
// line: read back exactly as the probe writes it, never shown as it came.
struct sweep_progress_seen {
  int done = 0;
  int total = 0;
  int seconds_left = 0;
};

// The most runs and seconds a line may say: far beyond any sweep's.
constexpr unsigned most_progress_figure = 100'000'000;

// Takes `expected` off the front of `text`; false when `text` does not start with it.
bool take_text(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) {
    return false;
  }
  text.remove_prefix(expected.size());
  return true;
}

// Takes the figure, digits without a sign, off the front of `text` into `figure`;
// false when there is none or it is past `most_progress_figure`.
bool take_figure(std::string_view& text, int& figure) {
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value > most_progress_figure) {
    return false;
  }
  figure = static_cast<int>(value);
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

std::optional<sweep_progress_seen> sweep_progress_of(const std::string& line) {
  sweep_progress_seen seen;
  std::string_view rest = line;
  const bool read = take_text(rest, "tally_probe: sweep: ") &&
                    take_figure(rest, seen.done) && take_text(rest, " of ") &&
                    take_figure(rest, seen.total) && take_text(rest, " runs, about ") &&
                    take_figure(rest, seen.seconds_left) && take_text(rest, " s left") &&
                    rest.empty();
  // Exactly as the probe writes it, without leading zeros; at a run of its own, of a
  // total it has.
  if (!read ||
      line != text::formatted("tally_probe: sweep: %d of %d runs, about %d s left",
                              seen.done, seen.total, seen.seconds_left) ||
      seen.total < 1 || seen.done > seen.total) {
    return std::nullopt;
  }
  return seen;
}

// The probe's standard error without the lines of its progress, for a message.
std::string without_progress(const std::string& err) {
  std::string kept;
  std::size_t from = 0;
  while (from < err.size()) {
    const std::size_t end = std::min(err.find('\n', from), err.size());
    const std::string line = err.substr(from, end - from);
    if (!sweep_progress_of(line)) {
      kept += line + (end < err.size() ? "\n" : "");
    }
    from = end + 1;
  }
  return kept;
}

// A step of the sweep cannot count the range this many times faster than its team's
// size allows over the programs' own serial count: far beyond any machine's change of
// speed between the runs and the sweep.
constexpr double impossible_sweep_factor = 2.0;

// Why a timing of the sweep cannot be true, in one line naming the probe, or nothing:
// each must be no less than the fastest serial run of the five over its team's size
// and `impossible_sweep_factor`.
std::optional<std::string> impossible_sweep_timing(const views::sweep_document& sweep,
                                                   const analysis::comparison& done) {
  const std::vector<double>& serial = done.results.front().seconds;
  if (serial.empty()) {
    return std::nullopt;
  }
  const double fastest = *std::min_element(serial.begin(), serial.end());
  for (std::size_t at = 0; at < sweep.steps.size(); ++at) {
    const views::swept_step& swept = sweep.steps[at];
    const double least = fastest / (impossible_sweep_factor * swept.step.threads);
    for (std::size_t repetition = 0; repetition < swept.seconds.size(); ++repetition) {
      if (swept.seconds[repetition] < least) {
        return text::formatted(
            "tally_probe printed what is not its report: with --sweep: "
            "sweep.steps[%zu].seconds[%zu]: %g s, where %s on %d thread%s cannot take "
            "less than %.3f s",
            at, repetition, swept.seconds[repetition],
            text::step_text(swept.step).c_str(), swept.step.threads,
            swept.step.threads == 1 ? "" : "s", least);
      }
    }
  }
  return std::nullopt;
}

// The CPUs a team may use whole, as the header counts them, a quota among them: the
// most threads the sweep may measure; 1 when none can be read.
std::int32_t usable_for_teams(const inputs::machine_state& state) {
  return std::max(1, static_cast<std::int32_t>(std::floor(usable_cpus(state))));
}

// Runs `tally_probe --sweep` after the probe, showing how far it is as it says, and
// sets every step it measured against the model; or says why it could not, in one
// line naming the probe.
void measure_what_if_sweep(const run_setup& setup, analysis::comparison& done,
                           std::span<const std::int32_t> work, std::int32_t runs_done) {
  const analysis::settings& chosen = setup.chosen;
  const std::string path = chosen.directory + "/tally_probe";
  const std::vector<std::string> args = {
      "--sweep",
      "--repeats",
      std::to_string(chosen.what_if_repeats),
      "--usable",
      std::to_string(usable_for_teams(done.host.start)),
      "--progress"};
  std::string partial;
  const process::error_watch watch = [&](const std::string& more) {
    partial += more;
    for (std::size_t end = partial.find('\n'); end != std::string::npos;
         end = partial.find('\n')) {
      const auto seen = sweep_progress_of(partial.substr(0, end));
      partial.erase(0, end + 1);
      if (seen && setup.progress) {
        setup.progress(
            text::formatted("tally_probe --sweep: %d of %d runs, about %d s left",
                            seen->done, seen->total, seen->seconds_left),
            runs_done, runs_done, 0.0);
      }
    }
    // A line longer than any of the progress's is none of them.
    if (partial.size() > 4096) {
      partial.clear();
    }
  };
  // Each pass over the steps may take as long as a run may; the first two passes
  // see each step and time the costs. A sweep killed is said with its own limit.
  analysis::settings limited = chosen;
  limited.timeout_seconds =
      chosen.timeout_seconds * static_cast<double>(chosen.what_if_repeats + 2);
  process::child_outcome swept = process::run_program_watched(
      path, args, setup.environment, limited.timeout_seconds, watch);
  swept.err = without_progress(swept.err);
  if (const auto fault = fault_of(swept, true, limited)) {
    done.what_if_failure = "tally_probe: with --sweep: " + *fault;
    return;
  }
  const std::int64_t total_work =
      std::accumulate(work.begin(), work.end(), std::int64_t{0});
  try {
    const views::sweep_document findings = views::read_sweep_document(
        swept.out,
        {done.range_start, done.range_end, done.prime_count, total_work,
         done.host.start.allowed_cpus},
        chosen.what_if_repeats, usable_for_teams(done.host.start));
    if (auto impossible = impossible_sweep_timing(findings, done)) {
      done.what_if_failure = *std::move(impossible);
      return;
    }
    done.what_if_measured = analysis::measure_what_if(findings, work, done.prime_count);
  } catch (const views::probe_error& error) {
    done.what_if_failure =
        std::string("tally_probe printed what is not its report: ") + error.what();
  }
}

}  // namespace

void time_round_costs(const run_setup& setup, build_runs& build) {
  round_timings_seen& seen = build.timings;
  // Over a reference that runs a team nothing is predicted from the rounds' costs.
  if (!seen.failure.empty() || !speedups_taken(build.done)) {
    return;
  }
  const std::string path = build.chosen.directory + "/tally_probe";
  if (why_not_runnable(path)) {
    seen.failure = "tally_probe cannot be run";
    return;
  }
  const process::child_outcome timed = process::run_program(
      path, {"--round-costs"}, setup.environment, setup.chosen.timeout_seconds);
  if (const auto fault = fault_of(timed, true, setup.chosen)) {
    seen.failure = "tally_probe: with --round-costs: " + *fault;
    return;
  }
  seen.documents.push_back(timed.out);
}

void probe_session(const run_setup& setup, build_runs& build,
                   std::span<const std::int32_t> work, std::int32_t runs_done,
                   double seconds_left) {
  analysis::comparison& done = build.done;
  process::throw_if_stopped();
  // Every prediction is a speed-up over one thread's seconds: over a reference that
  // runs a team there is none to make, as its note says, and the sweep's check of its
  // timings has no serial count to take. A sweep asked for is said not run.
  if (!speedups_taken(done)) {
    if (build.chosen.what_if_sweep &&
        build.chosen.against_directory == setup.chosen.against_directory) {
      done.what_if_failure =
          "tally_probe: with --sweep: not run, as tally_serial's file says it runs a "
          "team, and the sweep is checked against a serial count";
    }
    return;
  }
  if (setup.progress) {
    setup.progress(build.label +
                       "tally_probe: each step again thread by thread, and the "
                       "constructs' costs",
                   runs_done, runs_done, seconds_left);
  }
  explain_by_probe(done, build.chosen, setup.environment, work);
  if (!done.probe_failure.empty()) {
    done.probe_failure.insert(0, build.label);
  }
  if (done.probe) {
    explain_by_rounds(done, build.timings, work);
  }
  // After the probe, never during the rounds; a probe that could not be read is not
  // asked again. The what-if is the --dir build's, not the other's of --against, even
  // where --against names the same directory: the --dir build's settings are the
  // command line's own, with its --against, where the other's name none.
  if (build.chosen.what_if_sweep && done.probe &&
      build.chosen.against_directory == setup.chosen.against_directory) {
    process::throw_if_stopped();
    measure_what_if_sweep(setup, done, work, runs_done);
  }
}

}  // namespace tally::runner
