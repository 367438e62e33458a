// Flag names follow the command-timing tools users already know.
#include "cli/options.hpp"

#include <CLI/CLI.hpp>
#include <filesystem>

#include "cli/help_text.hpp"
#include "cli/option_checks.hpp"
#include "cli/option_values.hpp"
#include "core/sweep_steps.hpp"
#include "inputs/baseline_file.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::cli {
namespace {

// The most --same-build takes: each pair of them is compared.
constexpr int most_same_build_runs = 20;

// The directory of this executable, where the five are built and installed.
// Empty, with the reason in `failure`, when the system cannot say (no /proc).
std::string own_directory(std::string& failure) {
  // With an error_code, read_symlink reports a failure through `error` instead of throwing. The
  // link leads to the executable itself, so a start through a symbolic link elsewhere still finds
  // the directory where the real file lies.
  std::error_code error;
  const std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", error);
  // A failure here is only recorded, not fatal: the help can still be shown, --dir can still name
  // a directory, and --compare runs nothing.
  if (error) {
    failure = "/proc/self/exe: " + error.message();
    return "";
  }
  // /opt/tally/bin/tally_compare gives /opt/tally/bin.
  return self.parent_path().string();
}

// "1 to 5000", a range as the help and docs/options.md give it, with its unit if any.
std::string range_text(double least, double most, const char* unit = "") {
  // Ten significant digits keep round bounds plain where %g alone would not: 0.0 and 1e6 with
  // "percent" give "0 to 1000000 percent", not "1e+06". Without a unit the separating space goes
  // too, so nothing trails the number.
  return text::formatted("%.10g to %.10g%s%s", least, most, *unit == '\0' ? "" : " ",
                         unit);
}

// What is run, and how: --dir to --timeout.
void add_run_options(CLI::App& app, choices& given) {
  // A reference, not a copy: CLI11 keeps the address of each bound field and writes to it during
  // the parse, so `given` has to outlive `app`.
  analysis::settings& chosen = given.chosen;
  const char* group = help_groups[0];
  // default_str sets only what the help shows. The default itself is already in the field, put
  // there before the options are added, and the check looks only at a directory given on the
  // command line.
  app.add_option("--dir", chosen.directory,
                 "Directory holding the five programs and tally_probe")
      ->type_name("DIR")
      ->default_str(chosen.directory.empty()
                        ? std::string("its own directory")
                        : "its own directory, " + text::displayed(chosen.directory, 200))
      ->check(programs_directory())
      ->group(group);
  app.add_option("--against", chosen.against_directory,
                 "Directory holding another build's five and tally_probe, run in the "
                 "same rounds and each program paired with its counterpart")
      ->type_name("DIR")
      ->check(programs_directory())
      ->group(group);
  app.add_option(
         "--name", chosen.name,
         text::formatted("What to call this run, or with --against the --dir build, "
                         "in the report and the exports: up to %zu bytes of UTF-8 "
                         "without control characters",
                         longest_run_name))
      ->type_name("LABEL")
      ->check(run_name())
      ->group(group);
  // needs() looks the name up at once and throws when there is no such option, so --against has to
  // be added before this one.
  app.add_option("--against-name", chosen.against_name,
                 "What to call the --against build, as --name does; only with --against")
      ->type_name("LABEL")
      ->check(run_name())
      ->needs("--against")
      ->group(group);
  // transform, not check, because the validator replaces the name with its binding's number, which
  // CLI11 then converts to the enum; a check works on a copy and the name would reach the
  // conversion unchanged.
  app.add_option("--bind", chosen.placement,
                 "Thread placement of the children: OMP_PROC_BIND=spread or close with "
                 "OMP_PLACES=cores, or none (OMP_PROC_BIND=false)")
      ->type_name(placement_names("|", "|"))
      ->default_str(binding_name(chosen.placement))
      ->transform(placement_name())
      ->group(group);
  // An option that collects values would go on taking the words after its first one. With extra
  // arguments off, each --env takes one setting, and several are given as `--env A=1 --env B=2`.
  app.add_option("--env", chosen.passed_environment,
                 "Pass NAME=VALUE on to the children, which get no OMP_*, GOMP_*, KMP_* "
                 "or LIBOMP_* setting of this environment; repeatable")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->check(passed_setting())
      ->group(group);
  // The help's range and the validator take the same bounds, so change them together.
  // capture_default_str reads the field at this moment: a default set later would not show in the
  // help.
  app.add_option("--timeout", chosen.timeout_seconds,
                 "Seconds after which a run is killed and the comparison refused, " +
                     range_text(0.1, inputs::longest_timeout_seconds, "seconds"))
      ->type_name("SECONDS")
      ->capture_default_str()
      ->transform(decimal_number(0.1, inputs::longest_timeout_seconds, "seconds"))
      ->group(group);
}

// How many runs: --runs to --max-runs.
void add_count_options(CLI::App& app, choices& given) {
  analysis::settings& chosen = given.chosen;
  const char* group = help_groups[1];
  // whole_number rewrites the text before CLI11 converts it, which needs transform: `-r 010`
  // becomes 10, where CLI11 by itself would read eight.
  app.add_option("-r,--runs", chosen.runs,
                 "Recorded runs of each program, " + range_text(1, inputs::most_runs))
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(1, inputs::most_runs))
      ->group(group);
  // Unlike --runs this may be 0, which leaves the warm-up out. `-w 000` is also accepted: the
  // validator keeps the last zero and hands on 0.
  app.add_option("-w,--warmup", chosen.warmup_runs,
                 "Unrecorded warm-up runs of each program before them, " +
                     range_text(0, inputs::most_runs))
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(0, inputs::most_runs))
      ->group(group);
  app.add_option("--precision", chosen.precision_percent,
                 "Add rounds until every speed-up's 95% interval is within this many "
                 "percent of it either way, up to --max-runs, " +
                     range_text(0.01, 100.0, "percent") +
                     "; exit status 4 when it is not")
      ->type_name("PCT")
      ->transform(decimal_number(0.01, 100.0, "percent"))
      ->group(group);
  // The field holds a number whether or not the option was typed, so it cannot show that
  // --max-runs came without --precision. read_command_line records that apart, in max_runs_given.
  app.add_option("-M,--max-runs", chosen.max_runs,
                 "The most recorded runs of each program --precision may take, " +
                     range_text(1, inputs::most_runs) + "; only with --precision")
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(1, inputs::most_runs))
      ->group(group);
}

// An earlier run to set this one against, and the gate on it.
void add_baseline_options(CLI::App& app, choices& given) {
  const char* group = help_groups[3];
  app.add_option("--baseline", given.baseline_path,
                 "Set each program against an earlier run's JSON export")
      ->type_name("FILE.json")
      ->check(file_path())
      ->group(group);
  // expected(2) makes one path alone a mistake, so after a good parse the vector is either empty
  // or holds the earlier and the later file. read_command_line relies on this, taking a vector
  // that is not empty as the sign of --compare.
  app.add_option("--compare", given.compared_paths,
                 "Run nothing: set the runs two JSON exports hold side by side, the "
                 "later against the earlier, as --baseline does")
      ->type_name("EARLIER.json LATER.json")
      ->expected(2)
      ->check(file_path())
      ->group(group);
  // The field starts at -1 and the range at 0, so a value below 0 can only mean that no gate was
  // asked for; `--fail-if-slower 0` is a real gate. The pointer is kept for the two options below
  // that make no sense without it.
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
  // The pairs grow with the square of the files: 2 files make 1 pair, 20 make 190.
  app.add_option(
         "--same-build", given.same_build_paths,
         "Two to " + std::to_string(most_same_build_runs) +
             " JSON exports of one unchanged build: --fail-if-slower over separate runs "
             "(--baseline, --compare) then fails a speed-up only beyond the farthest it "
             "moved between any two of them, where that is more than --fail-if-slower's "
             "PCT")
      ->type_name("FILE.json...")
      ->expected(2, most_same_build_runs)
      ->check(file_path())
      ->needs(gate)
      ->group(group);
  app.add_flag("--confirm", given.confirm,
               "Before --fail-if-slower fails on --against, run the same rounds of both "
               "builds again, and fail only what both runs find slower; only with "
               "--against and --fail-if-slower")
      ->needs(gate)
      ->group(group);
}

// Where the results go, and the report's colour. An empty path means that the output was not asked
// for, and write_outputs skips it; file_path refuses an empty one on the command line, so the two
// cannot be confused.
void add_output_options(CLI::App& app, choices& given) {
  const char* group = help_groups[2];
  // file_path lets `-` through for each export by itself; that two exports do not both name it is
  // for outputs_clash to find.
  app.add_option("--export-json", given.json_path,
                 "Write the settings, every run and the summary as JSON; - is standard "
                 "output")
      ->type_name("FILE")
      ->check(file_path())
      ->group(group);
  app.add_option("--export-csv", given.csv_path,
                 "Write the summary as CSV, a row per program; - is standard output")
      ->type_name("FILE")
      ->check(file_path())
      ->group(group);
  app.add_option("--export-markdown", given.markdown_path,
                 "Write the summary as a Markdown table; - is standard output")
      ->type_name("FILE")
      ->check(file_path())
      ->group(group);
  app.add_option("--export-html", given.html_path,
                 "Write one page, complete in itself, of the report, its charts and why; "
                 "- is standard output")
      ->type_name("FILE.html")
      ->check(file_path())
      ->group(group);
  // Both checks have to pass. `-` satisfies file_path but has no .svg or .png ending, so a chart
  // cannot go to standard output; `-x.svg` has the ending but starts as an option does.
  app.add_option("--plot", given.plot_path,
                 "Draw the medians, speed-ups and bounds with gnuplot, as SVG or PNG by "
                 "the name")
      ->type_name("FILE.svg|FILE.png")
      ->check(file_path())
      ->check(chart_name())
      ->group(group);
  // The field is an enum, so the default's name is written out here; it has to agree with the
  // initial value of `colour` in choices.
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
      ->check(file_path())
      ->check(chart_name())
      ->group(group);
  // Kept so that the two options below can require it. Their needs() applies only when they are
  // typed: the default repetitions alone do not ask for a sweep.
  CLI::Option* what_if =
      app.add_flag("--what-if", given.show_what_if,
                   "After the probe, measure the static split and chunks of 1, 10, 100 "
                   "and 1000 with either raise on 1, 2, 4 and 8 threads (as the usable "
                   "CPUs allow) in one process, and show each beside a model's "
                   "predicted speed-up")
          ->group(group);
  app.add_option("--what-if-repeats", given.chosen.what_if_repeats,
                 "Repetitions of the --what-if sweep, " +
                     range_text(1, core::sweep_most_repetitions) +
                     ": more take longer and narrow the intervals; only with --what-if")
      ->type_name("N")
      ->capture_default_str()
      ->transform(whole_number(1, core::sweep_most_repetitions))
      ->needs(what_if)
      ->group(group);
  app.add_option("--plot-what-if", given.what_if_plot_path,
                 "Draw the --what-if sweep's speed-ups against the chunk, the model's "
                 "beside them, with gnuplot, as SVG or PNG by the name; only with "
                 "--what-if")
      ->type_name("FILE.svg|FILE.png")
      ->check(file_path())
      ->check(chart_name())
      ->needs(what_if)
      ->group(group);
}

// Every option, grouped as the help lists them, each bound to its place in `given`.
void add_options(CLI::App& app, choices& given) {
  // This replaces the help flag CLI11 adds by itself, which puts it under our own heading. Neither
  // this flag nor the version's fills a field of `given`: each ends the parse early.
  app.set_help_flag("-h,--help", "Print this help and exit")->group(help_groups[5]);
  app.set_version_flag("--version", std::string(),
                       "Print tally_compare's version, and the source's commit when the "
                       "build knew it, and exit")
      ->group(help_groups[5]);
  // Each needs() refers to an option added earlier in the same function, so no call here depends
  // on another having run first.
  add_run_options(app, given);
  add_count_options(app, given);
  add_output_options(app, given);
  add_baseline_options(app, given);
  add_explanation_options(app, given);
}

}  // namespace

std::optional<int> read_command_line(int argc, char** argv, choices& given) {
  // Before the options are added, since the help's default for --dir is made from this field; a
  // --dir on the command line then overwrites it.
  given.chosen.directory = own_directory(given.no_own_directory);
  CLI::App app{
      "Runs tally_serial and tally_par_a to tally_par_d in turn, checks that they agree, "
      "and sets their seconds side by side: median, spread, speed-up over tally_serial, "
      "and the speed-up each schedule allows at most.",
      "tally_compare"};
  add_options(app, given);
  // Left over, to be refused in words of our own.
  app.allow_extras();
  // What is tested is whether there is a status, not its value: after the help it is 0, and that
  // ends the run too.
  if (const auto status = parse(app, argc, argv)) {
    return status;
  }
  // count() tells how often the option was typed, so --max-runs given with its default value still
  // counts. It is known only after the parse, and has to be set before the combinations are
  // checked.
  given.max_runs_given = app.count("--max-runs") > 0;
  given.chosen.what_if_sweep = given.show_what_if;
  // `app` goes along under --compare because `given` alone cannot tell a typed `--runs` from its
  // default.
  return given.compared_paths.empty() ? refuse_combinations(given)
                                      : refuse_saved_runs(app, given);
}

}  // namespace tally::cli
