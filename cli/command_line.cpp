// tally_compare as a few named steps: the command line read, the runs made (or two
// saved runs read), the model finished, then the report, the outputs and the status.
#include "cli/command_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "analysis/baseline_change.hpp"
#include "analysis/confidence.hpp"
#include "analysis/paired_gate.hpp"
#include "cli/exit_status.hpp"
#include "cli/option_checks.hpp"
#include "cli/options.hpp"
#include "cli/outputs.hpp"
#include "cli/progress_line.hpp"
#include "cli/version.hpp"
#include "inputs/machine_state.hpp"
#include "process/child_run.hpp"
#include "process/output_file.hpp"
#include "process/standard_descriptors.hpp"
#include "process/stop_signals.hpp"
#include "process/terminal_width.hpp"
#include "report/report.hpp"
#include "runner/runner.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::cli {
namespace {

// Said before the first run, not after all of them: with fewer than two CPUs the
// parallel programs' threads take turns, and no figure will show why.
void warn_of_too_few_cpus(const inputs::machine_state& state) {
  const double usable = usable_cpus(state);
  if (usable <= 0.0 || usable >= 2.0) {
    return;
  }
  std::string limits = "affinity " + inputs::cpu_list(state.allowed_cpus);
  if (state.cpu_quota) {
    limits += text::formatted(", cgroup quota %g CPUs", *state.cpu_quota);
  }
  std::fprintf(stderr,
               "tally_compare: warning: this process may use only %g CPU (%s): the "
               "parallel programs' speed-ups will say little\n",
               usable, limits.c_str());
}

// Reads the export `path`, given with `option`, before any run, so that a file that
// cannot serve wastes no measuring, and under a gate (`gated`) checks that it can
// judge every program; nothing, said on standard error, when it cannot serve.
std::optional<inputs::earlier_run> read_earlier(const char* option,
                                                const std::string& path, bool gated) {
  try {
    inputs::earlier_run read = inputs::read_baseline(path);
    if (gated) {
      analysis::check_gateable(read);
    }
    return read;
  } catch (const inputs::baseline_error& unusable) {
    std::fprintf(stderr, "tally_compare: %s %s: %s\n", option,
                 text::displayed(path, 200).c_str(), unusable.what());
    return std::nullopt;
  }
}

// --same-build's exports set side by side, each program's farthest move between them
// for the gate; nothing when not given, or, said on standard error, when one cannot
// serve (`unusable` is then set).
std::optional<analysis::baseline_comparison> read_same_build(const choices& given,
                                                             bool& unusable) {
  unusable = false;
  if (given.same_build_paths.empty()) {
    return std::nullopt;
  }
  std::vector<inputs::earlier_run> runs;
  for (const std::string& path : given.same_build_paths) {
    std::optional<inputs::earlier_run> run = read_earlier("--same-build", path, true);
    if (!run) {
      unusable = true;
      return std::nullopt;
    }
    runs.push_back(std::move(*run));
  }
  try {
    return analysis::same_build_moves(runs);
  } catch (const inputs::baseline_error& apart) {
    std::fprintf(stderr, "tally_compare: --same-build: %s\n",
                 text::displayed(apart.what(), 1000).c_str());
    unusable = true;
    return std::nullopt;
  }
}

// A failure of a run or of the probe, in one line on standard error. It names
// directories and paths as given, and they may hold what drives a terminal.
void say_failure(const std::string& message) {
  std::fprintf(stderr, "tally_compare: %s\n", text::displayed(message, 4000).c_str());
}

// The comparison, run under a progress line whose every step starts with `look`;
// nothing when it could not be made, said on standard error.
std::optional<analysis::comparison> compare_with_progress(
    const analysis::settings& chosen, const std::string& look = "") {
  if (const auto failure = process::prepare_to_run_children()) {
    std::fprintf(stderr, "tally_compare: %s\n", failure->c_str());
    return std::nullopt;
  }
  progress_line progress;
  try {
    return runner::run_comparison(
        chosen, [&](const std::string& what, std::int32_t finished, std::int32_t total,
                    double seconds_after) {
          progress.update(look + what, finished, total, seconds_after);
        });
  } catch (const runner::refusal& refused) {
    progress.clear();
    say_failure(refused.what());
    return std::nullopt;
  }
}

// Under --confirm, when the gate fails a program of --against in the first rounds:
// the same rounds, as many as the first took, run again for both builds by the same
// runner, which ends every child as the first run's did, and their pairs kept beside
// the first's for the gate. Nothing else of the second run is kept: the report and
// the exports are the first's. False when it could not be run, said on standard
// error.
bool look_again(analysis::comparison& done, const choices& given) {
  if (!given.confirm || !done.against ||
      pairs_slower_beyond(done.pairs, given.fail_if_slower).empty()) {
    return true;
  }
  analysis::settings again = given.chosen;
  // A precision's rounds included, and none added to them the second time.
  again.runs = static_cast<std::int32_t>(rounds_of(done));
  again.precision_percent = 0.0;
  again.what_if_sweep = false;
  std::optional<analysis::comparison> second =
      compare_with_progress(again, "second look: ");
  if (!second) {
    return false;
  }
  done.second_look = second->pairs;
  return true;
}

// Prints the report, on standard error when an export takes standard output, laid
// out for that stream's width (COLUMNS or the terminal's, as for --help, at most
// `report_columns`) and coloured for it (by --color, and for auto by whether it is a
// terminal, NO_COLOR and TERM), then says if the probe or its sweep failed. False
// when the report could not be written whole or either failed.
bool print_report(const analysis::comparison& done, const choices& given) {
  const int stream = exports_to_standard_output(given) ? STDERR_FILENO : STDOUT_FILENO;
  report::report_settings how;
  const std::size_t stated = process::stated_columns(std::getenv("COLUMNS"), stream);
  how.columns =
      stated > 0 ? std::min(stated, report::report_columns) : report::report_columns;
  how.coloured = colour_wanted(given.colour, isatty(stream) == 1, std::getenv("NO_COLOR"),
                               std::getenv("TERM"));
  how.full = given.show_why;
  how.what_if = given.show_what_if;
  const std::string report = composed_report(done, how);
  // The report is out before any export is tried, so that nothing an export meets
  // (a FIFO nobody reads, a failure) can hold it back or cost it. A reader that does
  // not read holds it as it holds an export, until a stop signal.
  const auto failure = stream == STDERR_FILENO ? process::write_standard_error(report)
                                               : process::write_standard_output(report);
  if (failure) {
    std::fprintf(stderr, "tally_compare: write error: %s\n", failure->c_str());
  }
  bool whole = !failure;
  for (const std::string* said :
       {&done.probe_failure, done.against ? &done.against->probe_failure : nullptr,
        &done.what_if_failure}) {
    if (said != nullptr && !said->empty()) {
      say_failure(*said);
      whole = false;
    }
  }
  return whole;
}

// Prints the report and writes the outputs; returns the exit status.
int report_and_write(const analysis::comparison& done, const choices& given) {
  const bool reported = print_report(done, given);
  // A stop during a report that was written whole must not pass for success, with
  // no export after it to notice.
  process::throw_if_stopped();
  const bool written = write_outputs(done, given);
  return final_status(done, !reported || !written, given.fail_if_slower);
}

// This build and this command line, at this moment.
analysis::run_record record_of(int argc, char** argv) {
  analysis::run_record record;
  record.version = tally_compare_version;
  record.commit = source_commit;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char date[32] = "";
  if (gmtime_r(&now, &utc) != nullptr) {
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  record.date = date;
  record.command_line.assign(argv, argv + argc);
  return record;
}

// --compare: the later export's runs set against the earlier's, with no run made.
// Returns the exit status, as a comparison of runs would.
int compare_saved_runs(const choices& given, analysis::run_record record) {
  const bool gated = given.fail_if_slower >= 0.0;
  const std::optional<inputs::earlier_run> earlier =
      read_earlier("--compare", given.compared_paths[0], gated);
  if (!earlier) {
    return status_bad_command_line;
  }
  const std::optional<inputs::earlier_run> later =
      read_earlier("--compare", given.compared_paths[1], gated);
  if (!later) {
    return status_bad_command_line;
  }
  bool unusable = false;
  const std::optional<analysis::baseline_comparison> same_build =
      read_same_build(given, unusable);
  if (unusable) {
    return status_bad_command_line;
  }
  const analysis::comparison done =
      saved_runs_comparison(*earlier, *later, std::move(record), given.fail_if_slower,
                            same_build ? &*same_build : nullptr);
  // With nothing to set side by side, an empty report and exports would pass for one.
  if (done.baseline->changes.empty()) {
    std::fprintf(stderr, "tally_compare: --compare %s %s: no program is in both\n",
                 text::displayed(given.compared_paths[0], 200).c_str(),
                 text::displayed(given.compared_paths[1], 200).c_str());
    return status_bad_command_line;
  }
  return report_and_write(done, given);
}

// All of tally_compare but what a stop signal does.
int parse_and_compare(int argc, char** argv) {
  choices given;
  if (const auto status = read_command_line(argc, argv, given)) {
    return *status;
  }
  if (!given.compared_paths.empty()) {
    return compare_saved_runs(given, record_of(argc, argv));
  }
  std::optional<inputs::earlier_run> earlier;
  if (!given.baseline_path.empty()) {
    earlier =
        read_earlier("--baseline", given.baseline_path, given.fail_if_slower >= 0.0);
    if (!earlier) {
      return status_bad_command_line;
    }
  }
  bool unusable = false;
  const std::optional<analysis::baseline_comparison> same_build =
      read_same_build(given, unusable);
  if (unusable) {
    return status_bad_command_line;
  }
  if (const auto status = refuse_for_children(given)) {
    return *status;
  }
  const analysis::run_record record = record_of(argc, argv);
  warn_of_too_few_cpus(read_machine_state("/", given.chosen.placement, 0));
  std::optional<analysis::comparison> done = compare_with_progress(given.chosen);
  if (!done || !look_again(*done, given)) {
    return status_failed;
  }
  done->record = record;
  if (earlier) {
    set_against_baseline(*done, *earlier, given.fail_if_slower,
                         same_build ? &*same_build : nullptr);
  } else if (done->against && given.fail_if_slower >= 0.0) {
    record_paired_gate(*done, given.fail_if_slower);
  }
  process::throw_if_stopped();
  return report_and_write(*done, given);
}

}  // namespace

int run_command_line(int argc, char** argv) {
  process::open_closed_standard_descriptors();
  // Recorded from the start, so that no child can be started unwatched.
  const process::stop_on_signals stop_signals;
  // A report whose reader has gone is a write error, said as any output's is, not the
  // end of the exports after it; every child starts with SIGPIPE at its default.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return parse_and_compare(argc, argv);
  } catch (const process::interrupted& stopped) {
    // The progress line was cleared, the running child ended and the temporary
    // files removed as the exception passed; what is left is to say so.
    std::fprintf(stderr, "tally_compare: %s\n", stopped.what());
    return status_stopped + stopped.signal;
  }
}

}  // namespace tally::cli
