// Flag names follow the command-timing tools users already know.
#include "cli/command_line.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/baseline_change.hpp"
#include "analysis/confidence.hpp"
#include "analysis/paired_gate.hpp"
#include "charts/chart.hpp"
#include "charts/page_charts.hpp"
#include "charts/threads_chart.hpp"
#include "charts/what_if_chart.hpp"
#include "cli/help_text.hpp"
#include "cli/progress_line.hpp"
#include "cli/version.hpp"
#include "inputs/machine_state.hpp"
#include "process/child_run.hpp"
#include "process/output_file.hpp"
#include "process/standard_descriptors.hpp"
#include "process/stop_signals.hpp"
#include "process/terminal_width.hpp"
#include "report/html_export.hpp"
#include "report/report.hpp"
#include "runner/runner.hpp"
#include "text/colour.hpp"
#include "text/columns.hpp"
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

// Whether `value`, given to an option that takes one, starts as an option does: it is
// then most likely the next option taken for a value (`--export-json
// --fail-if-slower` would drop the gate). `-` alone is no option.
bool starts_as_an_option(const std::string& value) {
  return value.starts_with('-') && value != "-";
}

// Why `path`, given for a file or a directory, cannot name one, or nothing. An empty
// one would silently name no file; one that starts as an option does is refused, and
// a file so named is written ./-name. `-` alone is standard output's name for the
// exports.
std::string why_not_a_path(const std::string& path) {
  if (path.empty()) {
    return "the path is empty";
  }
  if (starts_as_an_option(path)) {
    return quoted(path, 80) + " starts with -, as an option does; a file so named is " +
           quoted("./" + path, 80);
  }
  return "";
}

// Reads the export `path` as a run to set others against, and, under a gate, checks
// that it can judge every program. Throws `baseline_error` when it cannot serve.
earlier_run read_earlier_run(const std::string& path, bool gated) {
  earlier_run read = read_baseline(path);
  if (gated) {
    check_gateable(read);
  }
  return read;
}

// A --dir that is a directory this process can look into, or why not.
const CLI::Validator programs_directory(
    [](const std::string& path) {
      if (const std::string why = why_not_a_path(path); !why.empty()) {
        return why;
      }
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
        const std::size_t digits = whole.size() + fraction.size();
        if (whole.starts_with('-') && digits > 1 && all_digits(whole.substr(1)) &&
            all_digits(fraction)) {
          return formatted("Value %s is negative, where it takes %.10g to %.10g %s",
                           text.c_str(), least, most, unit);
        }
        if (digits == 0 || !all_digits(whole) || !all_digits(fraction)) {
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

// --bind's modes by their names, in the order the help lists them: the one table the
// option reads a name by and shows the modes from, with binding_name's names.
const std::vector<std::pair<std::string, binding>> placements = [] {
  std::vector<std::pair<std::string, binding>> named;
  for (const binding mode : {binding::spread, binding::close, binding::none}) {
    named.emplace_back(binding_name(mode), mode);
  }
  return named;
}();

// The modes' names, `between` between them and `last` before the last.
std::string placement_names(std::string_view between, std::string_view last) {
  std::string names;
  for (std::size_t at = 0; at < placements.size(); ++at) {
    names += at == 0 ? std::string_view() : at + 1 < placements.size() ? between : last;
    names += placements[at].first;
  }
  return names;
}

// --bind's mode, by name, made its binding. A binding's number passes CLI11's own
// check as well, and is no name: a wrong value is said with the names it could be.
CLI::Validator placement_name() {
  const CLI::CheckedTransformer to_binding(placements);
  return CLI::Validator(
      [to_binding](std::string& mode) {
        const bool named =
            std::any_of(placements.begin(), placements.end(),
                        [&](const auto& placement) { return placement.first == mode; });
        return named ? to_binding(mode)
                     : quoted(mode, 40) + " is not " + placement_names(", ", " or ");
      },
      "");
}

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

// For every path option, read or written.
const CLI::Validator file_path(why_not_a_path, "");

// The longest name a run may have, in bytes: a header's, not a paragraph's.
constexpr std::size_t longest_run_name = 80;

// A run's name: text the report can show as it is, on one line.
const CLI::Validator run_name(
    [](const std::string& name) {
      if (name.empty()) {
        return std::string("the name is empty");
      }
      // `--name --fail-if-slower 5` would otherwise name the run and drop the gate.
      if (starts_as_an_option(name)) {
        return quoted(name, longest_run_name) +
               " starts with -, as an option does; a name may not";
      }
      if (name.size() > longest_run_name) {
        return formatted("the name is longer than %zu bytes", longest_run_name);
      }
      return displayed(name, longest_run_name) == name
                 ? std::string()
                 : std::string("the name is not UTF-8 text without control characters");
    },
    "");

// Said before the first run, not after all of them: with fewer than two CPUs the
// parallel programs' threads take turns, and no figure will show why.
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
  std::string baseline_path;
  // --compare's two exports, the earlier first; empty for a comparison of runs.
  std::vector<std::string> compared_paths;
  double fail_if_slower = -1.0;  // below 0 when not given
  // Whether a gate on --against's pairs that fails looks at the same rounds again.
  bool confirm = false;
  bool show_what_if = false;
  bool show_why = false;  // the full report in place of the summary
  std::string json_path;
  std::string csv_path;
  std::string markdown_path;
  std::string html_path;
  std::string plot_path;
  std::string threads_plot_path;
  bool max_runs_given = false;  // --max-runs on the command line, its default or not
  std::string what_if_plot_path;
  colour_choice colour = colour_choice::automatic;
};

// Writes `done` into `path`; why it could not, or nothing.
using output_writer = std::optional<std::string> (*)(const comparison& done,
                                                     const std::string& path);

// An export's file that names standard output, as the command-line tools spell it;
// `./-` names a file called -.
constexpr std::string_view standard_output_name = "-";

template <std::string (*render)(const comparison&)>
std::optional<std::string> write_rendered(const comparison& done,
                                          const std::string& path) {
  return path == standard_output_name ? write_standard_output(render(done))
                                      : write_output_file(path, render(done));
}

// A file written after the report.
struct output_file {
  const char* option;       // the option that names it, and it in messages
  const std::string* path;  // empty when it was not asked for
  const char* verb;         // what could not be done to it, for a failure
  output_writer write;
};

// Every output written after the report, in the order they are written; under
// --compare, the exports of the two files side by side.
std::array<output_file, 7> output_files(const choices& given) {
  const bool saved = !given.compared_paths.empty();
  return {
      {{"--export-json", &given.json_path, "write",
        saved ? write_rendered<saved_runs_json> : write_rendered<json_export>},
       {"--export-csv", &given.csv_path, "write",
        saved ? write_rendered<saved_runs_csv> : write_rendered<csv_export>},
       {"--export-markdown", &given.markdown_path, "write",
        saved ? write_rendered<saved_runs_markdown> : write_rendered<markdown_export>},
       {"--export-html", &given.html_path, "write",
        saved ? write_rendered<saved_runs_html> : write_rendered<html_page>},
       {"--plot", &given.plot_path, "draw", plot_chart},
       {"--plot-threads", &given.threads_plot_path, "draw", plot_threads_chart},
       {"--plot-what-if", &given.what_if_plot_path, "draw", plot_what_if_chart}}};
}

// "1 to 5000", a range as the help and docs/options.md give it, with its unit if any.
std::string range_text(double least, double most, const char* unit = "") {
  return formatted("%.10g to %.10g%s%s", least, most, *unit == '\0' ? "" : " ", unit);
}

// What is run, and how: --dir to --timeout.
void add_run_options(CLI::App& app, choices& given) {
  settings& chosen = given.chosen;
  const char* group = help_groups[0];
  app.add_option("--dir", chosen.directory,
                 "Directory holding the five programs and tally_probe")
      ->type_name("DIR")
      ->default_str(chosen.directory.empty()
                        ? std::string("its own directory")
                        : "its own directory, " + displayed(chosen.directory, 200))
      ->check(programs_directory)
      ->group(group);
  app.add_option("--against", chosen.against_directory,
                 "Directory holding another build's five and tally_probe, run in the "
                 "same rounds and each program paired with its counterpart")
      ->type_name("DIR")
      ->check(programs_directory)
      ->group(group);
  app.add_option("--name", chosen.name,
                 formatted("What to call this run, or with --against the --dir build, "
                           "in the report and the exports: up to %zu bytes of UTF-8 "
                           "without control characters",
                           longest_run_name))
      ->type_name("LABEL")
      ->check(run_name)
      ->group(group);
  app.add_option("--against-name", chosen.against_name,
                 "What to call the --against build, as --name does; only with --against")
      ->type_name("LABEL")
      ->check(run_name)
      ->needs("--against")
      ->group(group);
  app.add_option("--bind", chosen.placement,
                 "Thread placement of the children: OMP_PROC_BIND=spread or close with "
                 "OMP_PLACES=cores, or none (OMP_PROC_BIND=false)")
      ->type_name(placement_names("|", "|"))
      ->default_str(binding_name(chosen.placement))
      ->transform(placement_name())
      ->group(group);
  app.add_option("--env", chosen.passed_environment,
                 "Pass NAME=VALUE on to the children, which get no OMP_*, GOMP_*, KMP_* "
                 "or LIBOMP_* setting of this environment; repeatable")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->check(passed_setting)
      ->group(group);
  app.add_option("--timeout", chosen.timeout_seconds,
                 "Seconds after which a run is killed and the comparison refused, " +
                     range_text(0.1, longest_timeout_seconds, "seconds"))
      ->type_name("SECONDS")
      ->capture_default_str()
      ->transform(decimal_number(0.1, longest_timeout_seconds, "seconds"))
      ->group(group);
}

// How many runs: --runs to --max-runs.
void add_count_options(CLI::App& app, choices& given) {
  settings& chosen = given.chosen;
  const char* group = help_groups[1];
  app.add_option("-r,--runs", chosen.runs,
                 "Recorded runs of each program, " + range_text(1, most_runs))
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(1, most_runs))
      ->group(group);
  app.add_option("-w,--warmup", chosen.warmup_runs,
                 "Unrecorded warm-up runs of each program before them, " +
                     range_text(0, most_runs))
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(0, most_runs))
      ->group(group);
  app.add_option("--precision", chosen.precision_percent,
                 "Add rounds until every speed-up's 95% interval is within this many "
                 "percent of it either way, up to --max-runs, " +
                     range_text(0.01, 100.0, "percent") +
                     "; exit status 4 when it is not")
      ->type_name("PCT")
      ->transform(decimal_number(0.01, 100.0, "percent"))
      ->group(group);
  app.add_option("-M,--max-runs", chosen.max_runs,
                 "The most recorded runs of each program --precision may take, " +
                     range_text(1, most_runs) + "; only with --precision")
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(1, most_runs))
      ->group(group);
}

// An earlier run to set this one against, and the gate on it.
void add_baseline_options(CLI::App& app, choices& given) {
  const char* group = help_groups[3];
  app.add_option("--baseline", given.baseline_path,
                 "Set each program against an earlier run's JSON export")
      ->type_name("FILE.json")
      ->check(file_path)
      ->group(group);
  app.add_option("--compare", given.compared_paths,
                 "Run nothing: set the runs two JSON exports hold side by side, the "
                 "later against the earlier, as --baseline does")
      ->type_name("EARLIER.json LATER.json")
      ->expected(2)
      ->check(file_path)
      ->group(group);
  CLI::Option* gate =
      app.add_option("--fail-if-slower", given.fail_if_slower,
                     "Exit with status 3 when a program of --against ran slower than in "
                     "--dir in the same rounds, or a parallel program's speed-up over "
                     "tally_serial is lower than in --baseline (or --compare's earlier "
                     "file), by more than this many percent beyond its interval, " +
                         range_text(0.0, 1e6, "percent") +
                         "; one line says what the gate found")
          ->type_name("PCT")
          ->transform(decimal_number(0.0, 1e6, "percent"))
          ->group(group);
  app.add_flag("--confirm", given.confirm,
               "Before --fail-if-slower fails on --against, run the same rounds of both "
               "builds again, and fail only what both runs find slower; only with "
               "--against and --fail-if-slower")
      ->needs(gate)
      ->group(group);
}

// --color's names, in the order the help lists them.
const std::vector<std::pair<std::string, colour_choice>> colour_names = {
    {"auto", colour_choice::automatic},
    {"always", colour_choice::always},
    {"never", colour_choice::never}};

// --color's value, by name; a wrong one is said with the names it could be. As with
// --bind, CLI11's own check would take the choices' numbers too.
CLI::Validator colour_name() {
  const CLI::CheckedTransformer to_choice(colour_names);
  return CLI::Validator(
      [to_choice](std::string& name) {
        const bool named =
            std::any_of(colour_names.begin(), colour_names.end(),
                        [&](const auto& choice) { return choice.first == name; });
        return named ? to_choice(name)
                     : quoted(name, 40) + " is not auto, always or never";
      },
      "");
}

void add_output_options(CLI::App& app, choices& given) {
  const char* group = help_groups[2];
  app.add_option("--export-json", given.json_path,
                 "Write the settings, every run and the summary as JSON; - is standard "
                 "output")
      ->type_name("FILE")
      ->check(file_path)
      ->group(group);
  app.add_option("--export-csv", given.csv_path,
                 "Write the summary as CSV, a row per program; - is standard output")
      ->type_name("FILE")
      ->check(file_path)
      ->group(group);
  app.add_option("--export-markdown", given.markdown_path,
                 "Write the summary as a Markdown table; - is standard output")
      ->type_name("FILE")
      ->check(file_path)
      ->group(group);
  app.add_option("--export-html", given.html_path,
                 "Write one page, complete in itself, of the report, its charts and why; "
                 "- is standard output")
      ->type_name("FILE.html")
      ->check(file_path)
      ->group(group);
  app.add_option("--plot", given.plot_path,
                 "Draw the medians, speed-ups and bounds with gnuplot, as SVG or PNG by "
                 "the name")
      ->type_name("FILE.svg|FILE.png")
      ->check(file_path)
      ->check(chart_name)
      ->group(group);
  app.add_option("--color", given.colour,
                 "Colour the report's verdicts and notes: auto on a terminal without "
                 "NO_COLOR set, always, or never; exports are never coloured")
      ->type_name("auto|always|never")
      ->default_str("auto")
      ->transform(colour_name())
      ->group(group);
}

// What explains the speed-ups beyond the default report: the full report, the
// threads, and the what-if sweep, whose repetitions and chart need it.
void add_explanation_options(CLI::App& app, choices& given) {
  const char* group = help_groups[4];
  app.add_flag("--why", given.show_why,
               "Show the full report: every verdict and note, each thread's share as "
               "tally_probe saw it, every cost with its interval and the rounds' table")
      ->group(group);
  app.add_option("--plot-threads", given.threads_plot_path,
                 "Draw each thread of each parallel program over its step's time, as "
                 "tally_probe saw them, with gnuplot, as SVG or PNG by the name")
      ->type_name("FILE.svg|FILE.png")
      ->check(file_path)
      ->check(chart_name)
      ->group(group);
  CLI::Option* what_if =
      app.add_flag("--what-if", given.show_what_if,
                   "After the probe, measure the static split and chunks of 1, 10, 100 "
                   "and 1000 with either raise on 1, 2, 4 and 8 threads (as the usable "
                   "CPUs allow) in one process, and show each beside a model's "
                   "predicted speed-up")
          ->group(group);
  app.add_option("--what-if-repeats", given.chosen.what_if_repeats,
                 "Repetitions of the --what-if sweep, " +
                     range_text(1, sweep_most_repetitions) +
                     ": more take longer and narrow the intervals; only with --what-if")
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(1, sweep_most_repetitions))
      ->needs(what_if)
      ->group(group);
  app.add_option("--plot-what-if", given.what_if_plot_path,
                 "Draw the --what-if sweep's speed-ups against the chunk, the model's "
                 "beside them, with gnuplot, as SVG or PNG by the name; only with "
                 "--what-if")
      ->type_name("FILE.svg|FILE.png")
      ->check(file_path)
      ->check(chart_name)
      ->needs(what_if)
      ->group(group);
}

// Every option, grouped as the help lists them, each bound to its place in `given`.
void add_options(CLI::App& app, choices& given) {
  app.set_help_flag("-h,--help", "Print this help and exit")->group(help_groups[5]);
  app.set_version_flag("--version", std::string(),
                       "Print tally_compare's version, and the source's commit when the "
                       "build knew it, and exit")
      ->group(help_groups[5]);
  add_run_options(app, given);
  add_count_options(app, given);
  add_output_options(app, given);
  add_baseline_options(app, given);
  add_explanation_options(app, given);
}

// A mistake on the command line, said in one line that points to the help: exit
// status 2.
int refuse_option(const std::string& message) {
  std::fprintf(stderr, "tally_compare: %s (see tally_compare --help)\n", message.c_str());
  return 2;
}

// The same of what CLI11 or the arguments themselves say: shown whole, but for what
// the arguments could slip in to drive the terminal.
int refuse_command_line(const std::string& message) {
  return refuse_option(displayed(message, 400));
}

// The option of `app` that `text` names, as CLI11's messages name it: the longest
// name that is followed by neither a letter nor a dash; nullptr for none.
const CLI::Option* named_option(const CLI::App& app, const std::string& text) {
  const CLI::Option* found = nullptr;
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    for (std::size_t at = text.find(name); !name.empty() && at != std::string::npos;
         at = text.find(name, at + 1)) {
      const std::size_t after = at + name.size();
      const bool whole = after == text.size() ||
                         (std::isalnum(static_cast<unsigned char>(text[after])) == 0 &&
                          text[after] != '-');
      if (whole && (found == nullptr || name.size() > found->get_name().size())) {
        found = option;
      }
    }
  }
  return found;
}

// What CLI11 refused, in words of our own naming the option. Our validators' texts
// come as CLI11 gives them, after the option's name.
std::string parse_message(const CLI::App& app, const CLI::ParseError& error) {
  const std::string text = error.what();
  const CLI::Option* option = named_option(app, text);
  if (option == nullptr) {
    return "cannot read the command line: " + text;
  }
  const std::string name = option->get_name();
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    return text;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    if (text.find("At Most") != std::string::npos) {
      // CLI11 counts every value of an option of several, however often it was given.
      const int most = option->get_expected_max();
      if (most > 1) {
        return formatted("%s takes %d values, %s, and %s were given", name.c_str(), most,
                         option->get_type_name().c_str(),
                         text.substr(text.rfind(' ') + 1).c_str());
      }
      return name + " is given more than once; it takes one " + option->get_type_name();
    }
    const int values = option->get_expected_min();
    return name + " needs " +
           (values > 1 ? formatted("%d values: ", values) : std::string("a value: ")) +
           option->get_type_name();
  }
  if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
    // Each side on its own: the longest name in the whole text may be the one needed.
    const std::size_t between = text.find(" requires ");
    const CLI::Option* needing = named_option(app, text.substr(0, between));
    const CLI::Option* needed = named_option(app, text.substr(between + 10));
    return (needing ? needing->get_name() : name) + " needs " +
           (needed ? needed->get_name() : std::string("another option"));
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    const CLI::Option* other =
        named_option(app, text.substr(text.find(" excludes ") + 10));
    return name + " and " + (other ? other->get_name() : std::string("another option")) +
           " do not go together";
  }
  if (option->get_type_name().empty()) {
    return name + " is a switch and takes no value";
  }
  return name + " takes " + option->get_type_name() + ", not what was given";
}

// "tally_compare 1.0.0", and the source's commit when the build knew it.
std::string version_line() {
  const std::string commit = source_commit;
  return std::string("tally_compare ") + tally_compare_version +
         (commit.empty() ? "" : " (commit " + commit + ")") + "\n";
}

// The help or the version on standard output: 0, or 1 when it could not be written.
int print_and_stop(const std::string& text) {
  if (const auto failure = write_standard_output(text)) {
    std::fprintf(stderr, "tally_compare: write error: %s\n", failure->c_str());
    return 1;
  }
  return 0;
}

// The switch that `argument` gives a value (`--what-if=yes`), or nullptr. CLI11 takes
// a value it reads as true or false for a switch, and --help and --version any.
const CLI::Option* switch_given_a_value(const CLI::App& app, std::string_view argument) {
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_expected_max() != 0) {
      continue;
    }
    for (const std::string& name : option->get_lnames()) {
      if (argument.starts_with("--" + name + "=")) {
        return option;
      }
    }
  }
  return nullptr;
}

// The exit status when the command line ends here: after the help or the version, or
// at a mistake.
std::optional<int> parse(CLI::App& app, int argc, char** argv) {
  for (int at = 1; at < argc && std::string_view(argv[at]) != "--"; ++at) {
    if (const CLI::Option* given = switch_given_a_value(app, argv[at])) {
      return refuse_option(given->get_name() + " is a switch and takes no value");
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Laid out for the width the reader states or the terminal has, else the widest.
    const std::size_t columns = stated_columns(std::getenv("COLUMNS"), STDOUT_FILENO);
    return print_and_stop(help_text(app, columns > 0 ? columns : widest_help));
  } catch (const CLI::CallForVersion&) {
    return print_and_stop(version_line());
  } catch (const CLI::ParseError& error) {
    return refuse_command_line(parse_message(app, error));
  }
  // Options it does not know and arguments it takes none of are left over.
  if (!app.remaining().empty()) {
    const std::string extra = app.remaining().front();
    return refuse_command_line(extra.size() > 1 && extra.starts_with('-')
                                   ? "unknown option " +
                                         quoted(extra.substr(0, extra.find('=')), 60)
                                   : "unexpected argument " + quoted(extra, 60) +
                                         ": tally_compare takes options only");
  }
  return std::nullopt;
}

// Whether any export goes to standard output, which then is the export's alone.
bool exports_to_standard_output(const choices& given) {
  for (const output_file& output : output_files(given)) {
    if (*output.path == standard_output_name) {
      return true;
    }
  }
  return false;
}

// Two outputs in one file would leave only the one written last; two on standard
// output would run into one another.
std::optional<int> refuse_shared_output(const choices& given) {
  const auto outputs = output_files(given);
  // Standard output, by a name that finds whatever it is redirected to.
  const auto file_of = [](const std::string& path) {
    return path == standard_output_name ? std::string("/dev/stdout") : path;
  };
  for (std::size_t one = 0; one < outputs.size(); ++one) {
    for (std::size_t other = one + 1; other < outputs.size(); ++other) {
      const std::string& path = *outputs[one].path;
      if (path == standard_output_name && *outputs[other].path == standard_output_name) {
        return refuse_option(
            formatted("%s and %s both name -, standard output: only one export may",
                      outputs[one].option, outputs[other].option));
      }
      if (!path.empty() && !outputs[other].path->empty() &&
          same_output_file(file_of(path), file_of(*outputs[other].path))) {
        return refuse_option(formatted("%s and %s name the same file: %s",
                                       outputs[one].option, outputs[other].option,
                                       displayed(path, 200).c_str()));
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
    return refuse_option("--max-runs needs --precision, the only option that adds runs");
  }
  if (chosen.precision_percent > 0.0 && chosen.max_runs < chosen.runs) {
    return refuse_option(formatted(
        "--max-runs %d is fewer than --runs %d, the runs --precision starts from",
        chosen.max_runs, chosen.runs));
  }
  const bool paired = !chosen.against_directory.empty();
  if (given.fail_if_slower >= 0.0 && given.baseline_path.empty() && !paired) {
    return refuse_option(
        "--fail-if-slower needs --against, the build to run beside this one, or "
        "--baseline, the run to compare with");
  }
  // Either could be what the gate was meant to judge: neither is taken unsaid.
  if (given.fail_if_slower >= 0.0 && !given.baseline_path.empty() && paired) {
    return refuse_option(
        "--fail-if-slower judges --against's build in the same rounds or --baseline's "
        "earlier run, not both: give one of them");
  }
  // A second look is a second run of the pairs' rounds: a saved run has none to give.
  if (given.confirm && !paired) {
    return refuse_option(
        "--confirm runs the rounds of --against's pairs again, so it needs --against");
  }
  // A gate that cannot judge a program would pass it unexamined: refuse it up front.
  if (given.fail_if_slower >= 0.0 &&
      chosen.runs < static_cast<std::int32_t>(fewest_rounds_to_judge)) {
    return refuse_option(
        formatted("--fail-if-slower judges from %zu runs at the least; --runs %d gives "
                  "fewer",
                  fewest_rounds_to_judge, chosen.runs));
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
    earlier = read_earlier_run(given.baseline_path, given.fail_if_slower >= 0.0);
  } catch (const baseline_error& unusable) {
    std::fprintf(stderr, "tally_compare: --baseline %s: %s\n",
                 displayed(given.baseline_path, 200).c_str(), unusable.what());
    return 2;
  }
  return std::nullopt;
}

// The exit status when the children could not be given their directory or one
// environment, said on standard error, or nothing.
std::optional<int> refuse_for_children(const choices& given) {
  const settings& chosen = given.chosen;
  if (chosen.directory.empty()) {
    return refuse_option(formatted(
        "cannot find its own directory, where the programs are (%s): name it with --dir",
        given.no_own_directory.c_str()));
  }
  // One name given twice would leave the children one value of the two.
  for (std::size_t one = 0; one < chosen.passed_environment.size(); ++one) {
    const std::string& setting = chosen.passed_environment[one];
    const std::string name = setting.substr(0, setting.find('=') + 1);
    for (std::size_t other = one + 1; other < chosen.passed_environment.size(); ++other) {
      if (chosen.passed_environment[other].starts_with(name)) {
        return refuse_option(
            formatted("--env sets %s twice", name.substr(0, name.size() - 1).c_str()));
      }
    }
  }
  return std::nullopt;
}

// A failure of a run or of the probe, in one line on standard error. It names
// directories and paths as given, and they may hold what drives a terminal.
void say_failure(const std::string& message) {
  std::fprintf(stderr, "tally_compare: %s\n", displayed(message, 4000).c_str());
}

// The comparison, run under a progress line whose every step starts with `look`;
// nothing when it could not be made, said on standard error.
std::optional<comparison> compare_with_progress(const settings& chosen,
                                                const std::string& look = "") {
  if (const auto failure = prepare_to_run_children()) {
    std::fprintf(stderr, "tally_compare: %s\n", failure->c_str());
    return std::nullopt;
  }
  progress_line progress;
  try {
    return run_comparison(chosen, [&](const std::string& what, std::int32_t finished,
                                      std::int32_t total, double seconds_after) {
      progress.update(look + what, finished, total, seconds_after);
    });
  } catch (const refusal& refused) {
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
bool look_again(comparison& done, const choices& given) {
  if (!given.confirm || !done.against ||
      pairs_slower_beyond(done.pairs, given.fail_if_slower).empty()) {
    return true;
  }
  settings again = given.chosen;
  // A precision's rounds included, and none added to them the second time.
  again.runs = static_cast<std::int32_t>(rounds_of(done));
  again.precision_percent = 0.0;
  again.what_if_sweep = false;
  std::optional<comparison> second = compare_with_progress(again, "second look: ");
  if (!second) {
    return false;
  }
  done.second_look = second->pairs;
  return true;
}

// The columns the report is laid out and folded for: `report_columns`, or a narrower
// width that COLUMNS states or the terminal it is written to has, as for --help.
std::size_t report_width(bool to_standard_error) {
  const std::size_t stated = stated_columns(
      std::getenv("COLUMNS"), to_standard_error ? STDERR_FILENO : STDOUT_FILENO);
  return stated > 0 ? std::min(stated, report_columns) : report_columns;
}

// Writes the report, its lines folded to fit `columns`, on standard output or error.
// Returns 1, the failure said, when the write failed, else 0.
int write_report(const std::string& report, bool to_standard_error, std::size_t columns) {
  const std::string fitted = folded_keeping_tones(report, columns);
  const auto failure =
      to_standard_error ? write_standard_error(fitted) : write_standard_output(fitted);
  if (failure) {
    std::fprintf(stderr, "tally_compare: write error: %s\n", failure->c_str());
    return 1;
  }
  return 0;
}

// Prints the report, on standard error when an export takes standard output, then
// says if the probe or its sweep failed. Returns 1 when the report could not be
// written whole or either failed, else 0.
int print_report(const comparison& done, bool show_why, bool show_what_if,
                 bool to_standard_error) {
  const std::size_t columns = report_width(to_standard_error);
  std::string report =
      show_why ? terminal_report(done, columns) + dir_why_heading(done) + why_report(done)
               : summary_report(done, columns);
  if (show_what_if) {
    // The measured steps hold the model's too; without them, the model alone.
    report += done.what_if_measured ? what_if_measured_report(done, columns)
                                    : what_if_report(done);
  }
  report += show_why ? against_why_report(done, show_what_if) : "";
  // The report is out before any export is tried, so that nothing an export meets
  // (a FIFO nobody reads, a failure) can hold it back or cost it. A reader that does
  // not read holds it as it holds an export, until a stop signal.
  int status = write_report(report, to_standard_error, columns);
  if (!done.probe_failure.empty()) {
    say_failure(done.probe_failure);
    status = 1;
  }
  if (done.against && !done.against->probe_failure.empty()) {
    say_failure(done.against->probe_failure);
    status = 1;
  }
  if (!done.what_if_failure.empty()) {
    say_failure(done.what_if_failure);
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
                   displayed(*output.path, 200).c_str(), failure->c_str());
      status = 1;
    }
  }
  return status;
}

// 3 when --fail-if-slower finds a program slower, as its record says (a parallel
// program's speed-up lower than in --baseline, or a program of --against slower than
// in --dir in the same rounds), 0 otherwise, 1 when it could not judge, as this run's
// tally_serial runs a team under --baseline; either way one line on standard error
// says what it found, so that a log shows a gate that passed as plainly as one that
// failed.
int gate_status(const comparison& done, double fail_if_slower) {
  // The earlier run's reference was checked before the runs; this one's is known only
  // once read, and a gate that could not judge must not pass.
  if (done.baseline && fail_if_slower >= 0.0 && !speedups_taken(done)) {
    std::fprintf(stderr,
                 "tally_compare: --fail-if-slower could not judge: tally_serial's file "
                 "says it runs a team, and no speed-up is taken over it\n");
    return 1;
  }
  const std::string line = gate_line(done, fail_if_slower);
  if (line.empty()) {
    return 0;
  }
  std::fprintf(stderr, "tally_compare: %s\n", line.c_str());
  return done.record.gate_slower.empty() ? 0 : 3;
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

// Whether the report, on standard error when `to_standard_error`, is coloured: by
// --color, and for auto by whether that stream is a terminal, NO_COLOR and TERM.
bool report_coloured(const choices& given, bool to_standard_error) {
  const int fd = to_standard_error ? STDERR_FILENO : STDOUT_FILENO;
  return colour_wanted(given.colour, isatty(fd) == 1, std::getenv("NO_COLOR"),
                       std::getenv("TERM"));
}

// `done`, and the other build's comparison beside it, coloured or not in the report.
void colour_report(comparison& done, bool coloured) {
  done.coloured = coloured;
  if (done.against && done.against->coloured != coloured) {
    auto other = std::make_shared<comparison>(*done.against);
    other->coloured = coloured;
    done.against = std::move(other);
  }
}

// Sets `done` against the earlier run, if any, prints the report and writes the
// outputs. Returns the exit status.
int report_and_write(comparison& done, const choices& given,
                     const std::optional<earlier_run>& earlier) {
  if (earlier) {
    set_against_baseline(done, *earlier, given.fail_if_slower);
  } else if (done.against && given.fail_if_slower >= 0.0) {
    record_paired_gate(done, given.fail_if_slower);
  }
  throw_if_stopped();
  const bool to_standard_error = exports_to_standard_output(given);
  colour_report(done, report_coloured(given, to_standard_error));
  const int reported =
      print_report(done, given.show_why, given.show_what_if, to_standard_error);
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

// This build and this command line, at this moment.
run_record record_of(int argc, char** argv) {
  run_record record;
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

// What only a comparison of runs takes: under --compare, nothing is run or drawn.
constexpr const char* run_only_options[] = {
    "--dir",
    "--against",
    "--name",
    "--against-name",
    "--runs",
    "--warmup",
    "--bind",
    "--env",
    "--timeout",
    "--precision",
    "--max-runs",
    "--baseline",
    "--confirm",
    "--plot",
    "--plot-threads",
    "--what-if",
    "--what-if-repeats",
    "--plot-what-if",
};

// The exit status when --compare's options do not go together or its files cannot
// be compared, said on standard error, or nothing.
std::optional<int> refuse_saved_runs(const CLI::App& app, const choices& given) {
  for (const char* option : run_only_options) {
    if (app.count(option) > 0) {
      return refuse_option(
          formatted("--compare runs nothing, so %s does not go with it", option));
    }
  }
  if (const auto status = refuse_shared_output(given)) {
    return status;
  }
  // The runs asked to be read are not to be replaced by what was made of them.
  for (const output_file& output : output_files(given)) {
    for (const std::string& input : given.compared_paths) {
      if (!output.path->empty() && *output.path != standard_output_name &&
          same_output_file(*output.path, input)) {
        return refuse_option(formatted("%s names %s, which --compare reads",
                                       output.option, displayed(input, 200).c_str()));
      }
    }
  }
  return std::nullopt;
}

// Reads one of --compare's exports as --baseline reads its own, and, under a gate,
// checks that it can judge every program; nothing, said on standard error, when not.
std::optional<earlier_run> read_saved_run(const std::string& path, bool gated) {
  try {
    return read_earlier_run(path, gated);
  } catch (const baseline_error& unusable) {
    std::fprintf(stderr, "tally_compare: --compare %s: %s\n",
                 displayed(path, 200).c_str(), unusable.what());
    return std::nullopt;
  }
}

// --compare: the later export's runs set against the earlier's, with no run made.
// Returns the exit status, as a comparison of runs would.
int compare_saved_runs(const CLI::App& app, const choices& given, run_record record) {
  if (const auto status = refuse_saved_runs(app, given)) {
    return *status;
  }
  const bool gated = given.fail_if_slower >= 0.0;
  const std::optional<earlier_run> earlier =
      read_saved_run(given.compared_paths[0], gated);
  if (!earlier) {
    return 2;
  }
  const std::optional<earlier_run> later = read_saved_run(given.compared_paths[1], gated);
  if (!later) {
    return 2;
  }
  comparison done =
      saved_runs_comparison(*earlier, *later, std::move(record), given.fail_if_slower);
  // With nothing to set side by side, an empty report and exports would pass for one.
  if (done.baseline->changes.empty()) {
    std::fprintf(stderr, "tally_compare: --compare %s %s: no program is in both\n",
                 displayed(given.compared_paths[0], 200).c_str(),
                 displayed(given.compared_paths[1], 200).c_str());
    return 2;
  }
  const bool to_standard_error = exports_to_standard_output(given);
  colour_report(done, report_coloured(given, to_standard_error));
  const std::size_t columns = report_width(to_standard_error);
  const int reported =
      write_report(saved_runs_report(done, columns), to_standard_error, columns);
  throw_if_stopped();
  const int written = write_outputs(done, given);
  const int gate = gate_status(done, given.fail_if_slower);
  return reported != 0 || written != 0 ? 1 : gate;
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
  // Left over, to be refused in words of our own.
  app.allow_extras();
  std::optional<earlier_run> earlier;
  if (const auto status = parse(app, argc, argv)) {
    return *status;
  }
  given.max_runs_given = app.count("--max-runs") > 0;
  if (!given.compared_paths.empty()) {
    return compare_saved_runs(app, given, record_of(argc, argv));
  }
  if (const auto status = refuse_combinations(given)) {
    return *status;
  }
  if (const auto status = read_earlier(given, earlier)) {
    return *status;
  }
  if (const auto status = refuse_for_children(given)) {
    return *status;
  }
  given.chosen.what_if_sweep = given.show_what_if;
  const run_record record = record_of(argc, argv);
  warn_of_too_few_cpus(read_machine_state("/", given.chosen.placement, 0));
  std::optional<comparison> done = compare_with_progress(given.chosen);
  if (!done || !look_again(*done, given)) {
    return 1;
  }
  done->record = record;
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
