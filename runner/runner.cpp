// Runs are interleaved round-robin so that drift of the machine (frequency, other
// load) falls on all five alike instead of on whichever program ran last.
#include "runner/runner.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"
#include "analysis/machine_states.hpp"
#include "analysis/workload_bound.hpp"
#include "core/candidates.hpp"
#include "core/count_run.hpp"
#include "inputs/program_build.hpp"
#include "inputs/run_output.hpp"
#include "process/child_run.hpp"
#include "process/stop_signals.hpp"
#include "runner/probe_session.hpp"
#include "runner/run_faults.hpp"
#include "runner/run_setup.hpp"
#include "statistics/summary.hpp"
#include "text/formatted.hpp"
#include "views/probe_views.hpp"
#include "views/round_costs_document.hpp"

namespace tally::runner {
namespace {

using statistics::median;
using statistics::median_absolute_deviation;

std::string run_label(std::int32_t round, const analysis::settings& chosen) {
  if (round < chosen.warmup_runs) {
    return "warm-up " + std::to_string(round + 1) + " of " +
           std::to_string(chosen.warmup_runs);
  }
  const std::string run = "run " + std::to_string(round - chosen.warmup_runs + 1);
  if (chosen.precision_percent <= 0.0) {
    return run + " of " + std::to_string(chosen.runs);
  }
  return run + " of " + std::to_string(chosen.runs) + " to " +
         std::to_string(chosen.max_runs);
}

std::string range_text(std::int32_t range_start, std::int32_t range_end) {
  return std::to_string(range_start) + " - " + std::to_string(range_end);
}

// Why the values a run printed cannot be true, or nothing: every program counts the
// one fixed range, and its count ran within its life.
std::optional<std::string> impossible_in(const inputs::run_output& output,
                                         const process::child_outcome& run) {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t no_count = 0;
  core::init_range(range_start, range_end, no_count);
  if (output.range_start != range_start || output.range_end != range_end) {
    return "printed the range " + range_text(output.range_start, output.range_end) +
           " where the programs count " + range_text(range_start, range_end);
  }
  if (output.prime_count < 0) {
    return "printed a negative count of primes, " + std::to_string(output.prime_count);
  }
  if (output.seconds < 0.0) {
    return text::formatted("printed negative seconds, %.3f", output.seconds);
  }
  // Speed-ups are ratios within a round: one such run makes its round's infinite.
  if (output.seconds == 0.0) {
    return std::string("printed 0.000 seconds, which no count of the range can take");
  }
  // Its clock reads whole ticks, so its seconds may pass its life by one.
  if (output.seconds > run.wall_seconds + 1.0 / core::ticks_per_second) {
    return text::formatted("printed %.3f seconds, more than the %.3f s it ran for",
                           output.seconds, run.wall_seconds);
  }
  return std::nullopt;
}

// The bound of the step the program's file says it runs, on the team it ran with
// under `thread_limit` (0 for none); 0 when it says none.
double bound_of(const analysis::program_result& result,
                std::span<const std::int32_t> work, std::int32_t thread_limit) {
  if (!result.build.step) {
    return 0.0;
  }
  switch (result.build.step->schedule) {
    case core::schedule_kind::static_blocks:
      return analysis::static_split_bound(work, team_ran(result, thread_limit));
    case core::schedule_kind::dynamic:
      return analysis::dynamic_bound(work, result.build.step->chunk,
                                     team_ran(result, thread_limit));
    case core::schedule_kind::serial:
      break;
  }
  return 1.0;
}

// The environment for the children: this process's own without any OpenMP setting,
// which would change what is measured unannounced, then the placement and what was
// passed on purpose. Fills in what the children get and what was kept from them.
std::vector<std::string> child_environment(const analysis::settings& chosen,
                                           analysis::comparison& done) {
  std::vector<std::string> environment = process::inherited_environment();
  for (const std::string& setting : environment) {
    if (is_openmp_setting(setting)) {
      done.withheld_environment.push_back(setting.substr(0, setting.find('=')));
    }
  }
  std::erase_if(environment,
                [](const std::string& setting) { return is_openmp_setting(setting); });
  if (chosen.placement == inputs::binding::none) {
    environment.emplace_back("OMP_PROC_BIND=false");
  } else {
    environment.emplace_back(std::string("OMP_PROC_BIND=") +
                             binding_name(chosen.placement));
    environment.emplace_back("OMP_PLACES=cores");
  }
  for (const std::string& setting : chosen.passed_environment) {
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(environment, [&](const std::string& inherited) {
      return inherited.starts_with(name);
    });
    environment.push_back(setting);
  }
  for (const std::string& setting : environment) {
    if (is_openmp_setting(setting)) {
      done.openmp_environment.push_back(setting);
    }
  }
  std::sort(done.openmp_environment.begin(), done.openmp_environment.end());
  std::sort(done.withheld_environment.begin(), done.withheld_environment.end());
  return environment;
}

// This machine's cores and processor model.
analysis::machine this_machine() {
  analysis::machine host;
  host.cores = static_cast<std::int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
  host.cpu = inputs::read_cpu_model("/");
  return host;
}

// Fills in the summary of `result` from its recorded runs, with `bound` for its
// schedule; the speed-up and everything with an interval come from `assess`.
void summarise(analysis::program_result& result, double bound) {
  result.median = median(result.seconds);
  result.min = *std::min_element(result.seconds.begin(), result.seconds.end());
  result.max = *std::max_element(result.seconds.begin(), result.seconds.end());
  result.mad = median_absolute_deviation(result.seconds);
  result.bound = bound;
  result.wall_median = median(result.wall_seconds);
  result.cpu_use_median = median(result.cpu_use);
  result.waited_share_median =
      result.waited_share.empty() ? 0.0 : median(result.waited_share);
}

// Checks that all five can be run before any of them is, and reads what each one's
// file says it is into `results`, in their order. Returns their paths.
std::vector<std::string> read_programs(const analysis::settings& chosen,
                                       std::vector<analysis::program_result>& results) {
  std::vector<std::string> paths;
  for (const core::program_variant& listed : core::program_variants) {
    const std::string path = chosen.directory + "/" + listed.name;
    if (const auto unrunnable = why_not_runnable(path)) {
      throw refusal(std::string(listed.name) + ": cannot run " + path + ": " +
                    *unrunnable);
    }
    paths.push_back(path);
    analysis::program_result result;
    result.name = listed.name;
    result.build = inputs::read_program_build(path);
    result.threads = result.build.step ? result.build.step->threads : 0;
    results.push_back(result);
  }
  return paths;
}

// The most rounds, warm-ups included: a precision may take up to --max-runs.
std::int32_t rounds_at_most(const analysis::settings& chosen) {
  return chosen.warmup_runs + (chosen.precision_percent > 0.0
                                   ? std::max(chosen.runs, chosen.max_runs)
                                   : chosen.runs);
}

// The processor time after which a run's every thread has been looked at at work:
// a few looks' worth.
constexpr double team_visible_cpu_seconds = 4 * process::thread_look_interval;

// The first run's output and name: every later run must find its count.
struct first_run {
  inputs::run_output output;
  std::string label;  // empty until the first run is checked
};

// The costs' share of a probe: its timings are sized to take about half a second.
constexpr double probe_costs_seconds = 0.5;

// What the runs ahead and the probes after them are foreseen to take, and how far a
// precision is, as the progress shows them.
struct outlook {
  std::int32_t rounds = 0;  // foreseen, warm-ups included
  std::string said;         // after each run's name: the precision's state, or empty
  double probe_seconds = 0.0;
};

// Each build's probe runs every step its parallel programs take twice, plain and
// instrumented, each about as long as the program ran, then times the costs.
double foreseen_probe_seconds(std::span<const build_runs> builds) {
  double seconds = 0.0;
  for (const build_runs& build : builds) {
    // Over a reference that runs a team the probe is not run.
    if (!speedups_taken(build.done)) {
      continue;
    }
    std::vector<core::step_variant> timed;
    for (const analysis::program_result& result : build.done.results) {
      if (is_serial(result) || result.seconds.empty() || !result.build.step ||
          std::find(timed.begin(), timed.end(), *result.build.step) != timed.end()) {
        continue;
      }
      timed.push_back(*result.build.step);
      seconds += 2.0 * median(result.seconds);
    }
    seconds += probe_costs_seconds;
  }
  return seconds;
}

// Each recorded round's state, from the transfers tally_probe timed after it, read
// against the steps the five's files say they take; none when a round has no timing
// or one cannot be read that way (the full probe's reader, after the rounds, then
// says why), so that the precision is judged over the run as a whole.
std::vector<std::int32_t> states_so_far(const build_runs& build) {
  const round_timings_seen& seen = build.timings;
  const std::vector<analysis::program_result>& results = build.done.results;
  if (!seen.failure.empty() || results.empty() ||
      seen.documents.size() != results.front().seconds.size()) {
    return {};
  }
  std::vector<core::step_variant> steps;
  for (const analysis::program_result& result : results) {
    if (!is_serial(result) && result.build.step &&
        std::find(steps.begin(), steps.end(), *result.build.step) == steps.end()) {
      steps.push_back(*result.build.step);
    }
  }
  std::vector<analysis::round_findings> rounds;
  try {
    for (const std::string& document : seen.documents) {
      rounds.push_back(analysis::round_findings_of(
          views::read_round_costs_document(document, steps,
                                           build.done.host.start.allowed_cpus),
          steps));
    }
  } catch (const views::probe_error&) {
    return {};
  }
  return round_states(rounds);
}

// Whether the precision is reached before `round`; once it can be judged, `ahead`
// says the widest interval so far, the rounds it foresees at that spread and which
// state still lacks rounds. Judged between rounds, so every program has as many runs
// as the others, and by state, as `precision_by_state` judges it.
bool precise_enough(std::int32_t round, const run_setup& setup,
                    const std::vector<build_runs>& builds, outlook& ahead) {
  const analysis::settings& chosen = setup.chosen;
  const bool judged =
      chosen.precision_percent > 0.0 && round >= chosen.warmup_runs + chosen.runs &&
      round >= chosen.warmup_runs +
                   static_cast<std::int32_t>(analysis::fewest_rounds_to_judge);
  if (!judged) {
    return false;
  }
  double widest = 0.0;
  std::int64_t needed = 0;
  bool reached = true;
  bool measured = true;  // every build has a state with enough rounds
  std::string lacking;
  for (const build_runs& build : builds) {
    const analysis::state_precision found = precision_by_state(
        build.done.results, states_so_far(build), chosen.precision_percent);
    reached = reached && found.reached;
    measured = measured && found.judged;
    widest = std::max(widest, found.widest);
    needed = std::max(needed, found.rounds_needed);
    if (!found.lacking.empty() && lacking.empty()) {
      lacking = found.lacking;
    }
  }
  // Over a reference that runs a team, the medians, as no speed-up is taken over it.
  const bool medians =
      std::any_of(builds.begin(), builds.end(),
                  [](const build_runs& build) { return !speedups_taken(build.done); });
  if (reached) {
    return true;
  }
  const std::int64_t most = setup.rounds - chosen.warmup_runs;
  ahead.rounds = chosen.warmup_runs + static_cast<std::int32_t>(std::min(needed, most));
  ahead.said.clear();
  if (measured) {
    ahead.said =
        text::formatted(", widest %s interval ±%.2f%%; ±%g%% needs about %lld",
                        medians ? "median" : "speed-up", widest, chosen.precision_percent,
                        static_cast<long long>(needed));
    ahead.said += needed > most ? text::formatted(" rounds, more than --max-runs %d",
                                                  chosen.max_runs)
                                : std::string(" rounds");
  }
  if (!lacking.empty()) {
    ahead.said +=
        (measured ? "; " : ", ") + std::string("too few rounds yet in ") + lacking;
  }
  return false;
}

// What the run named `label` printed, when it can be used and agrees with the first
// run; throws `refusal`, naming the run, when not.
inputs::run_output checked_output(const process::child_outcome& run,
                                  const std::string& label,
                                  const analysis::settings& chosen, first_run& first) {
  const std::optional<inputs::run_output> parsed = inputs::parse_run_output(run.out);
  if (const auto fault = fault_of(run, parsed.has_value(), chosen)) {
    throw refusal(label + ": " + *fault);
  }
  const inputs::run_output& output = *parsed;
  if (const auto impossible = impossible_in(output, run)) {
    throw refusal(label + ": " + *impossible);
  }
  if (first.label.empty()) {
    first.output = output;
    first.label = label;
  } else if (output.prime_count != first.output.prime_count) {
    throw refusal(label + ": found " + std::to_string(output.prime_count) +
                  " primes where " + first.label + " found " +
                  std::to_string(first.output.prime_count));
  }
  return output;
}

// Keeps what a checked run said on standard error, and its times unless it was a
// warm-up.
void record_run(analysis::program_result& result, const process::child_outcome& run,
                const inputs::run_output& output, bool recorded) {
  // A run that succeeds may still complain: of a setting it ignores, say.
  if (result.said_on_stderr.empty() && !run.err.empty()) {
    result.said_on_stderr = quoted(run.err);
  }
  if (recorded) {
    // A team can show only in a run long enough for each of its threads to have
    // taken processor time before a look; a shorter one says nothing of its size.
    if (run.cpu_seconds >= team_visible_cpu_seconds) {
      result.threads_seen = std::max(result.threads_seen, run.threads_seen);
      // No thread waits longer than the run lived: a wait that says more is not one.
      const double share =
          run.threads_seen > 0 && run.wall_seconds > 0.0
              ? run.waited_seconds / (run.wall_seconds * run.threads_seen)
              : 0.0;
      result.waited_share.push_back(share <= 1.0 ? share : 0.0);
    }
    for (const std::int32_t cpu : run.cpus_seen) {
      if (std::find(result.cpus_seen.begin(), result.cpus_seen.end(), cpu) ==
          result.cpus_seen.end()) {
        result.cpus_seen.insert(
            std::upper_bound(result.cpus_seen.begin(), result.cpus_seen.end(), cpu), cpu);
      }
    }
    result.seconds.push_back(output.seconds);
    result.wall_seconds.push_back(run.wall_seconds);
    result.cpu_use.push_back(run.wall_seconds > 0.0 ? run.cpu_seconds / run.wall_seconds
                                                    : 0.0);
  }
}

// Runs each of a build's five once, in their order, each checked and recorded;
// `runs_before` are the runs done before them, and `ahead` what the progress says is
// left.
void run_round(const run_setup& setup, build_runs& build, std::int32_t round,
               std::int32_t runs_before, const outlook& ahead, first_run& first) {
  const analysis::settings& chosen = setup.chosen;
  for (std::size_t slot = 0; slot < core::program_count; ++slot) {
    analysis::program_result& result = build.done.results[slot];
    const std::string label = build.label + result.name + ", " + run_label(round, chosen);
    process::throw_if_stopped();
    if (setup.progress) {
      // The widest interval so far, so that a user sees how far the precision is.
      setup.progress(
          label + ahead.said, runs_before + static_cast<std::int32_t>(slot),
          ahead.rounds * setup.builds * static_cast<std::int32_t>(core::program_count),
          ahead.probe_seconds);
    }
    const process::child_outcome run = process::run_program(
        build.paths[slot], {}, setup.environment, chosen.timeout_seconds);
    const inputs::run_output output = checked_output(run, label, chosen, first);
    record_run(result, run, output, round >= chosen.warmup_runs);
  }
}

// Runs the rounds until the precision is reached or the most are done, timing each
// build's costs after each recorded one. Returns the first run's output, whose range
// and count every run of every build shares.
inputs::run_output run_rounds(const run_setup& setup, std::vector<build_runs>& builds) {
  const analysis::settings& chosen = setup.chosen;
  outlook ahead;
  // Until a precision can be judged, the least it takes.
  ahead.rounds =
      chosen.precision_percent > 0.0
          ? std::min(setup.rounds,
                     chosen.warmup_runs +
                         std::max(chosen.runs, static_cast<std::int32_t>(
                                                   analysis::fewest_rounds_to_judge)))
          : setup.rounds;
  first_run first;
  const std::size_t count = builds.size();
  for (std::int32_t round = 0; round < setup.rounds; ++round) {
    if (precise_enough(round, setup, builds, ahead)) {
      break;
    }
    ahead.rounds = std::max(ahead.rounds, round + 1);
    ahead.probe_seconds = foreseen_probe_seconds(builds);
    const auto at = static_cast<std::size_t>(round);
    for (std::size_t position = 0; position < count; ++position) {
      // Which build goes first alternates by round, so that what a round's start or
      // end does to its runs falls on both builds alike.
      const auto runs_before =
          static_cast<std::int32_t>((at * count + position) * core::program_count);
      run_round(setup, builds[(position + at) % count], round, runs_before, ahead, first);
    }
    if (round >= setup.chosen.warmup_runs) {
      for (build_runs& build : builds) {
        process::throw_if_stopped();
        time_round_costs(setup, build);
      }
    }
  }
  return first.output;
}

// Takes the range and count the runs agree on, and walks the range: the one walk
// gives the bounds and a count of our own, which five programs agreeing cannot
// replace. Walked after the runs, so that it cannot disturb them. Throws `refusal`
// when the counts differ.
analysis::workload count_of_our_own(const inputs::run_output& agreed,
                                    analysis::comparison& done) {
  done.range_start = agreed.range_start;
  done.range_end = agreed.range_end;
  done.prime_count = agreed.prime_count;
  const analysis::workload walked =
      analysis::candidate_workload(done.range_start, done.range_end);
  process::throw_if_stopped();
  if (walked.prime_count != done.prime_count) {
    throw refusal(text::formatted(
        "every run found %d primes in %s, where tally_compare's own count finds %d",
        done.prime_count, range_text(done.range_start, done.range_end).c_str(),
        walked.prime_count));
  }
  return walked;
}

// Fills in every program's summary, with its bound from `work`, then the speed-ups,
// the intervals and whether the precision was reached, by each round's state in
// `states`. Over a reference of a team
// there are no speed-ups: each is 0 over [0, 0] with no efficiency, as a ratio that
// cannot be taken, rather than a figure over a team shown as one over a serial count.
void sum_up(analysis::comparison& done, std::span<const std::int32_t> work,
            const analysis::settings& chosen, std::span<const std::int32_t> states) {
  for (analysis::program_result& result : done.results) {
    summarise(result, bound_of(result, work, passed_thread_limit(chosen)));
  }
  assess(done);
  if (!speedups_taken(done)) {
    for (analysis::program_result& result : done.results) {
      result.speedup = 0.0;
      result.speedup_ci = {0.0, 0.0};
      result.efficiency = 0.0;
    }
  }
  const analysis::state_precision found =
      precision_by_state(done.results, states, chosen.precision_percent);
  done.widest_interval = found.widest;
  done.precision_reached = chosen.precision_percent > 0.0 && found.reached;
  if (chosen.precision_percent > 0.0) {
    done.precision_rounds_needed = found.rounds_needed;
    done.precision_lacking = found.lacking;
  }
}

}  // namespace

bool is_openmp_setting(std::string_view setting) {
  return setting.starts_with("OMP_") || setting.starts_with("GOMP_") ||
         setting.starts_with("KMP_") || setting.starts_with("LIBOMP_");
}

analysis::comparison run_comparison(const analysis::settings& chosen,
                                    const progress_fn& progress) {
  analysis::comparison done;
  done.used = chosen;
  done.host = this_machine();
  analysis::comparison other;
  std::vector<build_runs> builds;
  builds.reserve(2);
  builds.push_back({chosen, read_programs(chosen, done.results), done, "", {}});
  if (!chosen.against_directory.empty()) {
    other.used = chosen;
    other.used.directory = chosen.against_directory;
    other.used.against_directory.clear();
    other.used.name = chosen.against_name;
    other.used.against_name.clear();
    builds.front().label = chosen.directory + "/";
    builds.push_back({other.used,
                      read_programs(other.used, other.results),
                      other,
                      other.used.directory + "/",
                      {}});
  }
  done.host.start = read_machine_state(
      "/", chosen.placement,
      std::max(largest_team(done.results), largest_team(other.results)));
  const std::vector<std::string> environment = child_environment(chosen, done);
  const run_setup setup{chosen, environment, progress, rounds_at_most(chosen),
                        static_cast<std::int32_t>(builds.size())};
  const inputs::run_output agreed = run_rounds(setup, builds);
  done.host.end = read_machine_state(
      "/", chosen.placement,
      std::max(largest_team(done.results), largest_team(other.results)));
  const analysis::workload walked = count_of_our_own(agreed, done);
  for (build_runs& build : builds) {
    if (&build.done != &done) {
      // One machine, one environment and one range for both builds.
      build.done.host = done.host;
      build.done.openmp_environment = done.openmp_environment;
      build.done.withheld_environment = done.withheld_environment;
      build.done.range_start = done.range_start;
      build.done.range_end = done.range_end;
      build.done.prime_count = done.prime_count;
    }
    sum_up(build.done, walked.work, chosen, states_so_far(build));
  }
  const auto runs_done =
      static_cast<std::int32_t>((static_cast<std::size_t>(chosen.warmup_runs) +
                                 done.results.front().seconds.size()) *
                                core::program_count * builds.size());
  for (std::size_t at = 0; at < builds.size(); ++at) {
    build_runs& build = builds[at];
    // This probe's foreseen seconds and those of the probes after it.
    const double seconds_left =
        foreseen_probe_seconds(std::span<const build_runs>(builds).subspan(at));
    probe_session(setup, build, walked.work, runs_done, seconds_left);
    assess_by_state(build.done);
    // After the probe, whose standard error and rounds may be among them.
    build.done.notes = notes_on(build.done);
    const std::vector<analysis::note> from_rounds = round_notes(build.done);
    build.done.notes.insert(build.done.notes.end(), from_rounds.begin(),
                            from_rounds.end());
    const std::vector<analysis::note> beyond = predictions_beyond_bound(build.done);
    build.done.notes.insert(build.done.notes.end(), beyond.begin(), beyond.end());
  }
  if (builds.size() > 1) {
    // The precision is every speed-up's of both builds: the rounds stop only once
    // both reach it.
    done.widest_interval = std::max(done.widest_interval, other.widest_interval);
    done.precision_reached = done.precision_reached && other.precision_reached;
    done.precision_rounds_needed =
        std::max(done.precision_rounds_needed, other.precision_rounds_needed);
    if (done.precision_lacking.empty()) {
      done.precision_lacking = other.precision_lacking;
    }
    done.pairs = pair_builds(done, other);
    done.against = std::make_shared<const analysis::comparison>(std::move(other));
  }
  process::throw_if_stopped();
  return done;
}

}  // namespace tally::runner
