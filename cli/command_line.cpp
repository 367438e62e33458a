// Flag names follow the command-timing tools users already know.
#include "cli/command_line.hpp"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "analysis/baseline_change.hpp"
#include "analysis/confidence.hpp"
#include "charts/chart.hpp"
#include "charts/threads_chart.hpp"
#include "charts/what_if_chart.hpp"
#include "cli/progress_line.hpp"
#include "inputs/machine_state.hpp"
#include "process/child_run.hpp"
#include "process/standard_descriptors.hpp"
#include "process/stop_signals.hpp"
#include "report/output_file.hpp"
#include "report/report.hpp"
#include "runner/runner.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::compare {
namespace {

// The directory of this executable, where the five are built and installed.
// Empty, with the reason in `failure`, when the system cannot say (no /proc).
std::string own_directory(std::string& failure) {
  std::error_code error;
  const std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    failure = "/proc/self/exe: " + error.message();
    return "";
  }
  return self.parent_path().string();
}

// A --dir that is a directory this process can look into, or why not.
const CLI::Validator programs_directory(
    [](const std::string& path) {
      struct stat status {};
      if (stat(path.c_str(), &status) != 0) {
        return path + ": " + std::strerror(errno);
      }
      if (!S_ISDIR(status.st_mode)) {
        return path + ": not a directory";
      }
      return std::string();
    },
    "");

// Numbers are read as decimals only: CLI11's own conversion takes 010 for eight and
// 0x10 for sixteen. Each rewrites its value in plain digits for the conversion.
CLI::Validator whole_number(std::int32_t least, std::int32_t most) {
  return CLI::Validator(
      [least, most](std::string& text) {
        const bool negative = text.starts_with('-');
        const std::string digits = negative ? text.substr(1) : text;
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
          return "Value " + text + " is not a whole number";
        }
        const std::size_t first =
            std::min(digits.find_first_not_of('0'), digits.size() - 1);
        const std::string plain = (negative ? "-" : "") + digits.substr(first);
        // Ten digits or more are out of range whatever they say.
        const long long value = plain.size() < 11 ? std::stoll(plain) : most + 1LL;
        if (value < least || value > most) {
          return formatted("Value %s is not between %d and %d", text.c_str(), least,
                           most);
        }
        text = plain;
        return std::string();
      },
      "");
}

// A decimal number of `unit` from `least` to `most`.
CLI::Validator decimal_number(double least, double most, const char* unit) {
  return CLI::Validator(
      [least, most, unit](std::string& text) {
        const std::size_t point = text.find('.');
        const std::string whole = text.substr(0, point);
        const std::string fraction =
            point == std::string::npos ? "" : text.substr(point + 1);
        const auto all_digits = [](const std::string& part) {
          return std::all_of(part.begin(), part.end(),
                             [](char c) { return c >= '0' && c <= '9'; });
        };
        if (whole.size() + fraction.size() == 0 || !all_digits(whole) ||
            !all_digits(fraction)) {
          return "Value " + text + " is not a decimal number of " + unit;
        }
        const double seconds = std::strtod(text.c_str(), nullptr);
        if (seconds < least || seconds > most) {
          return formatted("Value %s is not between %.10g and %.10g %s", text.c_str(),
                           least, most, unit);
        }
        return std::string();
      },
      "");
}

// An output path: given, it must name something.
// The settings that place the threads: OpenMP's, libgomp's, and those of LLVM's
// run-time (which reads GOMP_CPU_AFFINITY too), where topology settings change what
// a place is.
constexpr const char* placement_settings[] = {
    "OMP_PROC_BIND", "OMP_PLACES",        "GOMP_CPU_AFFINITY",   "KMP_AFFINITY",
    "KMP_HW_SUBSET", "KMP_PLACE_THREADS", "KMP_TOPOLOGY_METHOD", "KMP_CPUINFO_FILE"};

// A setting for --env: a name a shell could set, not the placement --bind sets.
const CLI::Validator passed_setting(
    [](const std::string& setting) {
      const std::size_t equals = setting.find('=');
      const std::string name = setting.substr(0, equals);
      const bool plain_name =
          !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) == 0 &&
          std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
          });
      if (equals == std::string::npos || !plain_name) {
        return quoted(setting, 80) + " is not NAME=VALUE";
      }
      // Each run-time's own ways of placing threads: any of them would put the
      // threads elsewhere than the header, derived from --bind, says.
      for (const char* placement : placement_settings) {
        if (name == placement) {
          return name + " is the placement: set it with --bind";
        }
      }
      return std::string();
    },
    "");

// For every path option, read or written: an empty one would silently name no file.
const CLI::Validator non_empty_path(
    [](const std::string& path) {
      return path.empty() ? std::string("the path is empty") : std::string();
    },
    "");

// Said before the first run, not after all of them: with fewer than two CPUs the
// parallel programs' two threads take turns, and no figure will show why.
void warn_of_too_few_cpus(const machine_state& state) {
  const double usable = usable_cpus(state);
  if (usable <= 0.0 || usable >= 2.0) {
    return;
  }
  std::string limits = "affinity " + cpu_list(state.allowed_cpus);
  if (state.cpu_quota) {
    limits += formatted(", cgroup quota %g CPUs", *state.cpu_quota);
  }
  std::fprintf(stderr,
               "tally_compare: warning: this process may use only %g CPU (%s): the "
               "parallel programs' speed-ups will say little\n",
               usable, limits.c_str());
}

// Chart files are drawn as SVG or PNG by their names.
const CLI::Validator chart_name(
    [](const std::string& path) {
      return path.ends_with(".svg") || path.ends_with(".png")
                 ? std::string()
                 : std::string("the chart's file name must end in .svg or .png");
    },
    "");

// What the command line chose, where its options put it.
struct choices {
  settings chosen;
  std::string no_own_directory;  // why the programs' directory is not known, or empty
  std::string placement = binding_name(chosen.placement);  // --bind's name for it
  std::string baseline_path;
  double fail_if_slower = -1.0;  // below 0 when not given
  bool show_what_if = false;
  std::string json_path;
  std::string csv_path;
  std::string markdown_path;
  std::string plot_path;
  std::string threads_plot_path;
  bool max_runs_given = false;  // --max-runs on the command line, its default or not
  std::string what_if_plot_path;
};

// Writes `done` into `path`; why it could not, or nothing.
using output_writer = std::optional<std::string> (*)(const comparison& done,
                                                     const std::string& path);

template <std::string (*render)(const comparison&)>
std::optional<std::string> write_rendered(const comparison& done,
                                          const std::string& path) {
  return write_output_file(path, render(done));
}

// A file written after the report.
struct output_file {
  const char* option;       // the option that names it, and it in messages
  const std::string* path;  // empty when it was not asked for
  const char* verb;         // what could not be done to it, for a failure
  output_writer write;
};

// Every output written after the report, in the order they are written.
std::array<output_file, 6> output_files(const choices& given) {
  return {{{"--export-json", &given.json_path, "write", write_rendered<json_export>},
           {"--export-csv", &given.csv_path, "write", write_rendered<csv_export>},
           {"--export-markdown", &given.markdown_path, "write",
            write_rendered<markdown_export>},
           {"--plot", &given.plot_path, "draw", plot_chart},
           {"--plot-threads", &given.threads_plot_path, "draw", plot_threads_chart},
           {"--plot-what-if", &given.what_if_plot_path, "draw", plot_what_if_chart}}};
}

// What is run, and how: --dir to --max-runs.
void add_run_options(CLI::App& app, choices& given) {
  settings& chosen = given.chosen;
  app.add_option("--dir", chosen.directory, "Directory holding the five programs")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(programs_directory);
  app.add_option("--against", chosen.against_directory,
                 "Directory holding another build's five and tally_probe, run in the "
                 "same rounds and paired with these program by program")
      ->type_name("DIR")
      ->check(programs_directory);
  app.add_option("--runs", chosen.runs, "Recorded runs of each program, at least 1")
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(1, most_runs));
  app.add_option("--warmup", chosen.warmup_runs,
                 "Unrecorded warm-up runs of each program before them")
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(0, most_runs));
  app.add_option("--bind", given.placement,
                 "Thread placement of the children: OMP_PROC_BIND=spread or close with "
                 "OMP_PLACES=cores, or none (OMP_PROC_BIND=false)")
      ->type_name("spread|close|none")
      ->capture_default_str()
      ->check(CLI::IsMember({"spread", "close", "none"}).description(""));
  app.add_option("--env", chosen.passed_environment,
                 "Pass NAME=VALUE on to the children, which get no OMP_*, GOMP_*, KMP_* "
                 "or LIBOMP_* setting of this environment; repeatable")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->check(passed_setting);
  app.add_option(
         "--timeout", chosen.timeout_seconds,
         "Seconds after which a run is killed and the comparison refused, at least 0.1")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->transform(decimal_number(0.1, longest_timeout_seconds, "seconds"));
  app.add_option("--precision", chosen.precision_percent,
                 "Add rounds until every speed-up's 95% interval is within this many "
                 "percent of it either way, up to --max-runs")
      ->type_name("PCT")
      ->transform(decimal_number(0.01, 100.0, "percent"));
  app.add_option(
         "--max-runs", chosen.max_runs,
         "The most recorded runs of each program --precision may take; only with it")
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(1, most_runs));
}

void add_baseline_options(CLI::App& app, choices& given) {
  app.add_option("--baseline", given.baseline_path,
                 "Set each program against an earlier run's JSON export")
      ->type_name("FILE.json")
      ->check(non_empty_path);
  app.add_option(
         "--fail-if-slower", given.fail_if_slower,
         "Exit with status 3 when a parallel program's speed-up over tally_serial "
         "is lower than in --baseline by more than this many percent beyond its "
         "interval")
      ->type_name("PCT")
      ->transform(decimal_number(0.0, 1e6, "percent"));
}

// What the sweep of --what-if takes and draws: both need it.
void add_what_if_options(CLI::App& app, choices& given, CLI::Option* what_if) {
  app.add_option("--what-if-repeats", given.chosen.what_if_repeats,
                 "Repetitions of the --what-if sweep: more take longer and narrow the "
                 "intervals")
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(1, sweep_most_repetitions))
      ->needs(what_if);
  app.add_option(
         "--plot-what-if", given.what_if_plot_path,
         "Draw the --what-if sweep's speed-ups against the chunk with gnuplot, as "
         "SVG or PNG by the name")
      ->type_name("FILE.svg|FILE.png")
      ->check(non_empty_path)
      ->check(chart_name)
      ->needs(what_if);
}

void add_output_options(CLI::App& app, choices& given) {
  app.add_option("--export-json", given.json_path,
                 "Write the settings, every run and the summary as JSON")
      ->type_name("FILE")
      ->check(non_empty_path);
  app.add_option("--export-csv", given.csv_path,
                 "Write the summary as CSV, a row per program")
      ->type_name("FILE")
      ->check(non_empty_path);
  app.add_option("--export-markdown", given.markdown_path,
                 "Write the summary as a Markdown table")
      ->type_name("FILE")
      ->check(non_empty_path);
  app.add_option("--plot", given.plot_path,
                 "Draw a chart with gnuplot, as SVG or PNG by the name")
      ->type_name("FILE.svg|FILE.png")
      ->check(non_empty_path)
      ->check(chart_name);
  app.add_option("--plot-threads", given.threads_plot_path,
                 "Draw each parallel program's two threads over its step's time, as "
                 "tally_probe saw them, with gnuplot, as SVG or PNG by the name")
      ->type_name("FILE.svg|FILE.png")
      ->check(non_empty_path)
      ->check(chart_name);

  CLI::Option* what_if = app.add_flag(
      "--what-if", given.show_what_if,
      "After the probe, measure the static split and chunks of 1, 10, 100 and 1000 with "
      "either raise on 1, 2, 4 and 8 threads (as the usable CPUs allow) in one process, "
      "and show each beside a model's predicted speed-up");
  add_what_if_options(app, given, what_if);
}

// Every option, in the order the help lists them, each bound to its place in `given`.
void add_options(CLI::App& app, choices& given) {
  app.get_formatter()->column_width(34);
  // Validators keep quiet in the help, whose type names already say what is taken.
  add_run_options(app, given);
  add_baseline_options(app, given);
  add_output_options(app, given);
}

// The exit status when the command line ends here: after the help, or at a mistake.
std::optional<int> parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "tally_compare: %s (see tally_compare --help)\n", error.what());
    return 2;
  }
  return std::nullopt;
}

// Two outputs in one file would leave only the one written last.
std::optional<int> refuse_shared_output(const choices& given) {
  const auto outputs = output_files(given);
  for (std::size_t one = 0; one < outputs.size(); ++one) {
    for (std::size_t other = one + 1; other < outputs.size(); ++other) {
      const std::string& path = *outputs[one].path;
      if (!path.empty() && !outputs[other].path->empty() &&
          same_output_file(path, *outputs[other].path)) {
        std::fprintf(stderr,
                     "tally_compare: %s and %s name the same file: %s (see "
                     "tally_compare --help)\n",
                     outputs[one].option, outputs[other].option, path.c_str());
        return 2;
      }
    }
  }
  return std::nullopt;
}

// The exit status for options that do not go together, said on standard error, or
// nothing.
std::optional<int> refuse_combinations(const choices& given) {
  const settings& chosen = given.chosen;
  if (const auto status = refuse_shared_output(given)) {
    return status;
  }
  // Only a precision adds runs: a most without one would be ignored unsaid.
  if (given.max_runs_given && chosen.precision_percent <= 0.0) {
    std::fprintf(stderr,
                 "tally_compare: --max-runs needs --precision, the only option that adds "
                 "runs (see tally_compare --help)\n");
    return 2;
  }
  if (chosen.precision_percent > 0.0 && chosen.max_runs < chosen.runs) {
    std::fprintf(
        stderr,
        "tally_compare: --max-runs %d is fewer than --runs %d, the runs --precision "
        "starts from (see tally_compare --help)\n",
        chosen.max_runs, chosen.runs);
    return 2;
  }
  if (given.fail_if_slower >= 0.0 && given.baseline_path.empty()) {
    std::fprintf(stderr,
                 "tally_compare: --fail-if-slower needs --baseline, the run to compare "
                 "with (see tally_compare --help)\n");
    return 2;
  }
  // A gate that cannot judge a program would pass it unexamined: refuse it up front.
  if (given.fail_if_slower >= 0.0 &&
      chosen.runs < static_cast<std::int32_t>(fewest_rounds_to_judge)) {
    std::fprintf(stderr,
                 "tally_compare: --fail-if-slower judges from %zu runs at the least; "
                 "--runs %d gives fewer (see tally_compare --help)\n",
                 fewest_rounds_to_judge, chosen.runs);
    return 2;
  }
  return std::nullopt;
}

// Reads --baseline into `earlier`, if given, before any run, so that a file that
// cannot serve wastes no measuring. The exit status when it cannot, or nothing.
std::optional<int> read_earlier(const choices& given,
                                std::optional<earlier_run>& earlier) {
  if (given.baseline_path.empty()) {
    return std::nullopt;
  }
  try {
    earlier = read_baseline(given.baseline_path);
    if (given.fail_if_slower >= 0.0) {
      check_gateable(*earlier);
    }
  } catch (const baseline_error& unusable) {
    std::fprintf(stderr, "tally_compare: --baseline %s: %s\n",
                 given.baseline_path.c_str(), unusable.what());
    return 2;
  }
  return std::nullopt;
}

// The exit status when the children could not be given their directory or one
// environment, said on standard error, or nothing.
std::optional<int> refuse_for_children(const choices& given) {
  const settings& chosen = given.chosen;
  if (chosen.directory.empty()) {
    std::fprintf(stderr,
                 "tally_compare: cannot find its own directory, where the programs are "
                 "(%s): name it with --dir (see tally_compare --help)\n",
                 given.no_own_directory.c_str());
    return 2;
  }
  // One name given twice would leave the children one value of the two.
  for (std::size_t one = 0; one < chosen.passed_environment.size(); ++one) {
    const std::string& setting = chosen.passed_environment[one];
    const std::string name = setting.substr(0, setting.find('=') + 1);
    for (std::size_t other = one + 1; other < chosen.passed_environment.size(); ++other) {
      if (chosen.passed_environment[other].starts_with(name)) {
        std::fprintf(stderr,
                     "tally_compare: --env sets %s twice (see tally_compare --help)\n",
                     name.substr(0, name.size() - 1).c_str());
        return 2;
      }
    }
  }
  return std::nullopt;
}

void take_placement(choices& given) {
  for (const binding named : {binding::spread, binding::close, binding::none}) {
    if (given.placement == binding_name(named)) {
      given.chosen.placement = named;
    }
  }
}

// The comparison, run under a progress line; nothing when it could not be made,
// said on standard error.
std::optional<comparison> compare_with_progress(const settings& chosen) {
  if (const auto failure = prepare_to_run_children()) {
    std::fprintf(stderr, "tally_compare: %s\n", failure->c_str());
    return std::nullopt;
  }
  warn_of_too_few_cpus(read_machine_state("/", chosen.placement));
  progress_line progress;
  try {
    return run_comparison(chosen, [&](const std::string& what, std::int32_t finished,
                                      std::int32_t total, double seconds_after) {
      progress.update(what, finished, total, seconds_after);
    });
  } catch (const refusal& refused) {
    progress.clear();
    std::fprintf(stderr, "tally_compare: %s\n", refused.what());
    return std::nullopt;
  }
}

// Prints the report, then says if the probe or its sweep failed. Returns 1 when the
// report could not be written whole or either failed, else 0.
int print_report(const comparison& done, bool show_what_if) {
  std::string report = terminal_report(done) + dir_why_heading(done) + why_report(done);
  if (show_what_if) {
    // The measured steps hold the model's too; without them, the model alone.
    report +=
        done.what_if_measured ? what_if_measured_report(done) : what_if_report(done);
  }
  report += against_why_report(done, show_what_if);
  int status = 0;
  // The report is out before any export is tried, so that nothing an export meets
  // (a FIFO nobody reads, a failure) can hold it back or cost it. A reader that does
  // not read holds it as it holds an export, until a stop signal.
  if (const auto failure = write_standard_output(report)) {
    std::fprintf(stderr, "tally_compare: write error: %s\n", failure->c_str());
    status = 1;
  }
  if (!done.probe_failure.empty()) {
    std::fprintf(stderr, "tally_compare: %s\n", done.probe_failure.c_str());
    status = 1;
  }
  if (done.against && !done.against->probe_failure.empty()) {
    std::fprintf(stderr, "tally_compare: %s\n", done.against->probe_failure.c_str());
    status = 1;
  }
  if (!done.what_if_failure.empty()) {
    std::fprintf(stderr, "tally_compare: %s\n", done.what_if_failure.c_str());
    status = 1;
  }
  return status;
}

// Writes each output asked for, in the table's order; 1 when one could not be
// written, else 0.
int write_outputs(const comparison& done, const choices& given) {
  int status = 0;
  for (const output_file& output : output_files(given)) {
    if (output.path->empty()) {
      continue;
    }
    throw_if_stopped();
    if (const auto failure = output.write(done, *output.path)) {
      std::fprintf(stderr, "tally_compare: cannot %s %s: %s\n", output.verb,
                   output.path->c_str(), failure->c_str());
      status = 1;
    }
  }
  return status;
}

// 3 when --fail-if-slower finds a parallel program's speed-up lower than in
// --baseline, naming each on standard error; 0 otherwise.
int gate_status(const comparison& done, double fail_if_slower) {
  if (!(done.baseline && fail_if_slower >= 0.0)) {
    return 0;
  }
  const std::vector<baseline_change> slower =
      slower_beyond(*done.baseline, fail_if_slower);
  if (slower.empty()) {
    return 0;
  }
  std::string named;
  for (const baseline_change& change : slower) {
    named += formatted("%s%s %+.1f%% [%+.1f%%, %+.1f%%]", named.empty() ? "" : ", ",
                       change.name.c_str(), change.speedup_change, change.speedup_ci.low,
                       change.speedup_ci.high);
  }
  std::fprintf(stderr,
               "tally_compare: speed-up over tally_serial below the baseline's by more "
               "than %g%% beyond the interval: %s\n",
               fail_if_slower, named.c_str());
  return 3;
}

// 4 when --precision was not reached, or could not be judged, saying so on standard
// error; 0 otherwise. A script that asked for a precision must not take its absence
// for success.
int precision_status(const comparison& done) {
  const std::string missed = precision_missed(done);
  if (missed.empty()) {
    return 0;
  }
  std::fprintf(stderr, "tally_compare: %s\n", missed.c_str());
  return 4;
}

// Sets `done` against the earlier run, if any, prints the report and writes the
// outputs. Returns the exit status.
int report_and_write(comparison& done, const choices& given,
                     const std::optional<earlier_run>& earlier) {
  if (earlier) {
    done.baseline =
        compare_with_baseline(done, *earlier, exported_fields(json_export(done)));
  }
  throw_if_stopped();
  const int reported = print_report(done, given.show_what_if);
  // A stop during a report that was written whole must not pass for success, with
  // no export after it to notice.
  throw_if_stopped();
  const int written = write_outputs(done, given);
  const int precision = precision_status(done);
  // The gate speaks last, after every output is written, and gives way to a failure
  // of its own of any of them; a precision missed gives way to both.
  const int gate = gate_status(done, given.fail_if_slower);
  return reported != 0 || written != 0 ? 1 : gate != 0 ? gate : precision;
}

// All of tally_compare but what a stop signal does.
int parse_and_compare(int argc, char** argv) {
  choices given;
  given.chosen.directory = own_directory(given.no_own_directory);
  CLI::App app{
      "Runs tally_serial and tally_par_a to tally_par_d in turn, checks that they agree, "
      "and "
      "sets their seconds side by side: median, spread, speed-up over tally_serial, and "
      "the "
      "speed-up each schedule allows at most.",
      "tally_compare"};
  add_options(app, given);
  std::optional<earlier_run> earlier;
  if (const auto status = parse(app, argc, argv)) {
    return *status;
  }
  given.max_runs_given = app.count("--max-runs") > 0;
  if (const auto status = refuse_combinations(given)) {
    return *status;
  }
  if (const auto status = read_earlier(given, earlier)) {
    return *status;
  }
  if (const auto status = refuse_for_children(given)) {
    return *status;
  }
  take_placement(given);
  given.chosen.what_if_sweep = given.show_what_if;
  std::optional<comparison> done = compare_with_progress(given.chosen);
  if (!done) {
    return 1;
  }
  return report_and_write(*done, given, earlier);
}

}  // namespace

int run_command_line(int argc, char** argv) {
  open_closed_standard_descriptors();
  // Recorded from the start, so that no child can be started unwatched.
  const stop_on_signals stop_signals;
  // A report whose reader has gone is a write error, said as any output's is, not the
  // end of the exports after it; every child starts with SIGPIPE at its default.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return parse_and_compare(argc, argv);
  } catch (const interrupted& stopped) {
    // The progress line was cleared, the running child ended and the temporary
    // files removed as the exception passed; what is left is to say so.
    std::fprintf(stderr, "tally_compare: %s\n", stopped.what());
    return 128 + stopped.signal;
  }
}

}  // namespace tally::compare
