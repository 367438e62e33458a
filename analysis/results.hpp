// The results of a comparison: what was run, on what, and every figure made of it.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/explanation.hpp"
#include "analysis/machine_states.hpp"
#include "analysis/notes.hpp"
#include "analysis/round_prediction.hpp"
#include "analysis/what_if_measured.hpp"
#include "core/sweep_steps.hpp"
#include "core/variants.hpp"
#include "inputs/baseline_file.hpp"
#include "inputs/machine_state.hpp"
#include "inputs/program_build.hpp"
#include "statistics/bootstrap.hpp"
#include "statistics/theil_sen.hpp"

namespace tally::analysis {

struct settings {
  std::string directory;  // where the programs are
  // Where another build's five are, run in the same rounds beside them; empty when
  // none is.
  std::string against_directory;
  // What the user calls this run, and the other build's; empty when not named.
  std::string name;
  std::string against_name;
  std::int32_t warmup_runs = 1;
  std::int32_t runs = 10;
  inputs::binding placement = inputs::binding::spread;
  double timeout_seconds = 120.0;
  // When above 0: rounds beyond `runs` (and at least five), up to `max_runs`, until
  // every speed-up's 95% interval lies within this many percent of it on either side.
  double precision_percent = 0.0;
  std::int32_t max_runs = 100;
  // "NAME=VALUE" each, passed on to the children on purpose, in the order given.
  std::vector<std::string> passed_environment;
  // Whether to run the what-if sweep after the probe, and its repetitions.
  bool what_if_sweep = false;
  std::int32_t what_if_repeats = core::sweep_default_repetitions;
};

struct program_result {
  std::string name;
  // Read from the program's file before the runs; its step, from the note the file
  // carries, is the only source of what the report says of the program's schedule,
  // chunk, raise and team. `threads` is the step's, 0 when the step is not known.
  inputs::program_build build;
  std::int32_t threads = 0;
  std::vector<double> seconds;  // the program's own reported seconds, every recorded run
  std::vector<double> wall_seconds;  // the process's wall time, every recorded run
  std::vector<double> cpu_use;       // (user + system) / wall, every recorded run
  double median = 0.0;
  statistics::interval median_ci;  // 95%
  double min = 0.0;
  double max = 0.0;
  double mad = 0.0;
  // The median over the rounds of the serial seconds over this program's in the same
  // round, and its 95% interval with rounds resampled.
  double speedup = 1.0;
  statistics::interval speedup_ci{1.0, 1.0};
  double bound = 1.0;       // the most its schedule allows on this range; 0 if unknown
  double efficiency = 1.0;  // speed-up per thread
  double wall_median = 0.0;
  double cpu_use_median = 0.0;
  // Its threads that did work, the most any recorded run long enough to show its
  // team was seen with (0 when none was), and every CPU they were seen on.
  std::int32_t threads_seen = 0;
  std::vector<std::int32_t> cpus_seen;
  // The share of its threads' time at work they spent waiting for a CPU while other
  // work held theirs, every recorded run that showed its team (0 where the system
  // did not say), and its median: other load on the CPUs it ran on.
  std::vector<double> waited_share;
  double waited_share_median = 0.0;
  statistics::trend drift;     // seconds against the round, in seconds per round
  double drift_percent = 0.0;  // the slope over the whole run, in percent of the median
  std::int32_t outliers = 0;   // runs with a modified z-score above 3.5
  // What its first run to write to standard error wrote, quoted on one line; empty
  // when none did.
  std::string said_on_stderr;
  std::optional<explanation> why;  // parallel programs, when the probe was read
  // Why a parallel program is not explained though the probe was read, in one line
  // naming it: its step cannot be known, or the probe timed another.
  std::string not_explained;
};

// Whether `result` is the serial program's, over which the others' speed-ups are
// taken: the first of the five, which the runner runs as the reference.
inline bool is_serial(const program_result& result) {
  return result.name == core::program_variants[0].name;
}

// Whether speed-ups may be taken over `reference`: a step of one thread, or one whose
// file says nothing of its team (then it is taken at its name). Over a team they
// would be speed-ups over a parallel program, shown as if over a serial count.
inline bool serial_reference(const program_result& reference) {
  return reference.threads <= 1;
}

// The most threads OMP_THREAD_LIMIT passed with --env allows a team, which every
// OpenMP run-time holds to whatever the step asks; 0 when none was passed or its
// value is not a whole number from 1 up. The last one passed is the one the children
// get.
inline std::int32_t passed_thread_limit(const settings& used) {
  constexpr std::string_view name = "OMP_THREAD_LIMIT=";
  std::int32_t limit = 0;
  for (const std::string& setting : used.passed_environment) {
    if (!setting.starts_with(name)) {
      continue;
    }
    const char* const first = setting.data() + name.size();
    const char* const last = setting.data() + setting.size();
    // A number beyond std::int32_t limits no team the programs can ask for.
    std::int32_t number = 0;
    const auto [end, failed] = std::from_chars(first, last, number);
    limit = failed == std::errc() && end == last && number >= 1 ? number : 0;
  }
  return limit;
}

// The team `result` ran with: its step's, or fewer where the thread limit passed with
// --env allows fewer. Its bound and efficiency are this team's, as its figures were
// made with it. What the runs were seen with is a measurement, which a busy machine
// can lower, and only its notes say it.
inline std::int32_t team_ran(const program_result& result, std::int32_t thread_limit) {
  return thread_limit > 0 ? std::min(result.threads, thread_limit) : result.threads;
}

// The largest team the steps of `results` ask for; 0 when no step is known.
inline std::int32_t largest_team(std::span<const program_result> results) {
  std::int32_t largest = 0;
  for (const program_result& result : results) {
    largest = std::max(largest, result.threads);
  }
  return largest;
}

struct machine {
  std::int32_t cores = 0;
  std::string cpu;              // the model the system names, or empty
  inputs::machine_state start;  // before the first run
  inputs::machine_state end;    // after the last
};

// How far apart the two identical builds, tally_par_b against tally_par_a, came out:
// the difference of their seconds in percent, as paired ratios are taken. There is a
// floor only when their files show them one build, as `assess` finds it; without one
// the figures are 0 and `absence` says why in one line, which every writer prints.
struct noise_floor {
  double difference = 0.0;
  statistics::interval ci;
  bool exists = true;
  // "tally_par_a and tally_par_b are not one build here (their steps differ), so the
  // verdicts rest on their intervals alone"; empty when there is a floor.
  std::string absence{};
};

// Which of two parallel programs is faster: `ratio` is the slower's seconds over the
// faster's, paired by round, with its 95% interval. When the interval holds 1 the two
// cannot be told apart, and `faster` is only the one whose ratio is at least 1.
struct verdict {
  std::string faster;
  std::string slower;
  double ratio = 1.0;
  statistics::interval ci{1.0, 1.0};
  bool decided = false;
};

// One program's seconds in an earlier run set against this run's.
struct baseline_change {
  std::string name;
  double earlier_median = 0.0;
  double median = 0.0;
  double change = 0.0;      // in percent of the earlier median, above 0 when slower now
  statistics::interval ci;  // 95%, in percent, from both runs' seconds
  std::size_t runs = 0;     // the fewer of the two runs' numbers of runs
  std::size_t earlier_runs = 0;  // the earlier run's own
  // A parallel program's speed-up over tally_serial then and now, each the median of
  // its run's speed-ups round by round, and the change in percent of the earlier one,
  // below 0 when lower now, with its 95% interval from both runs' speed-ups, each run
  // resampled on its own. All 0 for tally_serial, whose speed-up is 1 by definition.
  double earlier_speedup = 0.0;
  double speedup = 0.0;
  double speedup_change = 0.0;
  statistics::interval speedup_ci;
  // The fewer of the two runs' rounds with a speed-up; 0 when either has none.
  std::size_t speedup_runs = 0;
  // Whether `runs` and `speedup_runs` are enough for an interval and a verdict, as
  // `decide_baseline_runs` finds them: fewer give the change alone.
  bool enough_runs = false;
  bool speedup_enough_runs = false;
  // The farthest this speed-up moved between two saved runs of one unchanged build
  // (--same-build), in percent: the far end from 0 of a pair's interval of change;
  // below 0 without such runs or when they cannot judge it. The gate across runs
  // holds the speed-up to it where it is more than its threshold.
  double same_build_reach = -1.0;
};

// A field of how a run was made that differs between two: its key and value in each.
struct field_difference {
  inputs::exported_field then;
  inputs::exported_field now;
};

// This run against an earlier export of another.
struct baseline_comparison {
  std::string path;
  std::vector<baseline_change> changes;  // programs both runs have, in program order
  std::vector<std::string> missing;      // programs the earlier run does not have
  // Settings, machine and compilers that differ, folded as `folded_differences` does.
  std::vector<std::string> differences;
  // The same, each field as both exports hold it, in the same order.
  std::vector<field_difference> changed_fields;
  // How much faster tally_serial ran now than then, in percent of its earlier speed
  // (its seconds then over now), below 0 when slower, with its 95% interval: how far
  // the machine moved, since the same program ran on both. `machine_runs` is the
  // fewer of its two numbers of runs; 0 when either run lacks it.
  double machine_faster = 0.0;
  statistics::interval machine_ci;
  std::size_t machine_runs = 0;
  bool machine_enough_runs = false;  // whether `machine_runs` give an interval
  // The fewest runs among `changes`, and whether they are enough for the intervals
  // and verdicts of every change; the fewest of the earlier run's and of this run's
  // (the later export's under --compare) among them, and whether each is enough.
  // When the fewest are not, `lacking` says why no interval is shown ("fewer than 5
  // runs decide nothing: an interval from 3 spans little more than the runs
  // themselves, so no interval and no verdict is shown; ") and `more_runs` what
  // gives them (", and one of 5 or more gives them"), as `decide_baseline_runs`
  // makes them; both empty when they are enough.
  std::size_t fewest_runs = 0;
  bool enough_runs = false;
  std::size_t earlier_fewest_runs = 0;
  bool earlier_enough_runs = false;
  std::size_t later_fewest_runs = 0;
  bool later_enough_runs = false;
  std::string lacking;
  std::string more_runs;
  // Whether tally_serial itself may differ: it ran from another directory, or its
  // build's fields differ. Its move is then the machine's and its build's together.
  bool serial_build_differs = false;
  // When either run's rounds fell into more than one state of the machine: one line
  // naming the state whose rounds the speed-ups were compared over in each run
  // (`like_states`), or saying that the two share none with enough rounds and naming
  // each run's, the whole runs then compared. Empty when each run had one state.
  std::string states_compared;
  bool like_states = false;
  // The saved runs of one unchanged build the changes' `same_build_reach` were taken
  // from; empty without them.
  std::vector<std::string> same_build_paths;
};

// One program against its counterpart in the build given with --against, run in the
// same rounds: `ratio` is the median of the rounds' own quotients, the other build's
// seconds over this one's, with its 95% interval; `medians_quotient` is the other's
// median over this one's, each over its own build's rounds, which rounds unlike each
// other can part from it.
struct build_pair {
  std::string name;
  double ratio = 1.0;
  statistics::interval ci{1.0, 1.0};
  std::size_t rounds = 0;
  // Whether `rounds` are only those where both builds ran in a like state, the rest
  // left out; false when every round was taken.
  bool same_state = false;
  double medians_quotient = 1.0;
  // "slower" or "faster" when the other build's seconds are a verdict by
  // `verdict_by_rule`, else "cannot_tell".
  const char* verdict = "cannot_tell";
  // Whether `rounds` are enough for an interval and a verdict: fewer give the ratio
  // alone.
  bool enough_rounds = false;
};

// What the recorded rounds of a comparison allow every writer to show, decided once
// from their count by `decide_by_rounds`: intervals and verdicts only from `fewest`
// rounds or more (`enough`). Below, `lacking` says why none is shown ("fewer than 5
// rounds decide nothing: one round has no spread to take an interval from, so no
// interval and no verdict is shown; ") and `more` what gives them ("--runs 5 or more
// gives them", "--max-runs 5 or more gives them" under a precision); both are empty
// when the rounds are enough.
struct rounds_allowance {
  bool enough = false;
  std::size_t fewest = 0;
  std::string lacking;
  std::string more_runs;  // the option that would give them, with its count: "--runs 5"
  std::string more;       // that option's sentence
};

// How a comparison came to be, for its JSON export: set by the command line.
struct run_record {
  std::string version;  // tally_compare's
  std::string commit;   // the source's, as the build knew it; empty when it did not
  std::string date;     // when it started, UTC, ISO 8601: "2025-01-31T12:00:00Z"
  std::vector<std::string> command_line;  // every argument, the program's name first
  // With --compare, the later of the two exports; its results are the comparison's,
  // the earlier one its baseline. Empty for a comparison of runs.
  std::string saved_path;
  // --fail-if-slower's percent, below 0 without it, and the programs it found slower.
  double gate_percent = -1.0;
  std::vector<std::string> gate_slower;
  // Whether the gate judged the --against build in the same rounds rather than a
  // saved run; and, when its rounds were run a second time (--confirm), whether that
  // second look confirmed any program the first failed. Nothing without a second look.
  bool gate_paired = false;
  std::optional<bool> gate_confirmed;
};

struct comparison {
  settings used;
  run_record record;
  machine host;
  // Every OpenMP setting the children got ("NAME=value", sorted): the placement and
  // what was passed on purpose.
  std::vector<std::string> openmp_environment;
  // The names of this process's own OpenMP settings kept from the children, sorted.
  std::vector<std::string> withheld_environment;
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  std::vector<program_result> results;  // in the order of `program_variants`
  noise_floor floor;
  // Under a precision: whether it was reached, and the widest speed-up interval, the
  // larger part of it on either side in percent of the speed-up.
  bool precision_reached = false;
  double widest_interval = 0.0;
  // By state: the rounds in all the spread seen foresees for it, and the states that
  // had too few rounds to be judged ("far (3 of 5 rounds)"), as `precision_by_state`
  // gives them; 0 and empty without a precision.
  std::int64_t precision_rounds_needed = 0;
  std::string precision_lacking;
  rounds_allowance rounds;
  std::optional<baseline_comparison> baseline;  // when an earlier run was given
  std::vector<verdict> verdicts;  // every pair of parallel programs, in program order
  // tally_probe's findings, run after the recorded runs; when it is missing, fails or
  // prints what it should not, nothing and `probe_failure` says why in one line
  // naming it.
  std::optional<probe_findings> probe;
  std::string probe_failure;
  // What the probe's first run to write to standard error wrote, quoted on one line,
  // when the probe was read; empty when none did.
  std::string probe_said_on_stderr;
  std::vector<what_if_case> what_if;  // when the probe was read
  // What `tally_probe --round-costs` timed after each recorded round, in their order,
  // when it could for every one; otherwise none, and `round_costs_failure` says why
  // in one line naming it, and the programs are explained from the full probe alone.
  std::vector<round_findings> round_costs;
  std::string round_costs_failure;
  // Whether the rounds timed are enough for the costs' intervals, as
  // `summarise_round_costs` finds them.
  bool round_costs_judged = false;
  // The costs over the rounds, in the order of the rounds' raises and chunks, and the
  // cache line's transfer between the first two threads of the largest team.
  std::vector<raise_over_rounds> raise_costs;
  std::vector<handout_over_rounds> handout_costs;
  cost_over_rounds transfer;
  std::optional<transfer_groups> transfer_groups_seen;
  // The machine's states over the rounds and every program's figures in each, as
  // `assess_by_state` finds them from the rounds' transfers.
  machine_states states;
  std::vector<note> notes;  // as `notes_on` gives them, once assessed
  // With --against: the other build, summed up as a comparison of its own (its
  // `used.directory` is the other one; its machine, range and count are this one's),
  // explained by its own probe; and every program paired with its counterpart in it,
  // in program order. Shared, never changed once made.
  std::shared_ptr<const comparison> against;
  std::vector<build_pair> pairs;
  // Under a gate on the pairs with --confirm, when the first rounds failed a program:
  // the pairs of the same rounds run again, both builds as before. None otherwise.
  std::optional<std::vector<build_pair>> second_look;
  // What `tally_probe --sweep` measured, when the settings asked for it and the probe
  // was read; when it could not be read, none, and `what_if_failure` says why in one
  // line naming it.
  std::optional<what_if_measurement> what_if_measured;
  std::string what_if_failure;
};

// Whether the speed-ups of `done` are taken over its reference: none are, nor any
// figure made of them (efficiency, predictions, their charts and changes), when the
// serial program's file says it runs a team.
inline bool speedups_taken(const comparison& done) {
  return done.results.empty() || serial_reference(done.results.front());
}

// The result of the program called `name` in `done`, or nullptr when it has none.
inline const program_result* result_named(const comparison& done, std::string_view name) {
  for (const program_result& result : done.results) {
    if (result.name == name) {
      return &result;
    }
  }
  return nullptr;
}

}  // namespace tally::analysis
