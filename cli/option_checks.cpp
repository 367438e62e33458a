// Refusals of the command line, each in one line of our own words that points to the
// help: exit status 2.
#include "cli/option_checks.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "analysis/confidence.hpp"
#include "cli/exit_status.hpp"
#include "cli/help_text.hpp"
#include "cli/outputs.hpp"
#include "cli/version.hpp"
#include "process/output_file.hpp"
#include "process/terminal_width.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::cli {
namespace {

// A mistake on the command line, said in one line that points to the help: exit
// status 2.
int refuse_option(const std::string& message) {
  std::fprintf(stderr, "tally_compare: %s (see tally_compare --help)\n", message.c_str());
  return status_bad_command_line;
}

// The same of what CLI11 or the arguments themselves say: shown whole, but for what
// the arguments could slip in to drive the terminal.
int refuse_command_line(const std::string& message) {
  return refuse_option(text::displayed(message, 400));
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
        return text::formatted(
            "%s takes %s%d values, %s, and %s were given", name.c_str(),
            option->get_expected_min() < most ? "at most " : "", most,
            option->get_type_name().c_str(), text.substr(text.rfind(' ') + 1).c_str());
      }
      return name + " is given more than once; it takes one " + option->get_type_name();
    }
    const int values = option->get_expected_min();
    const char* more = option->get_expected_max() > values ? " or more" : "";
    return name + " needs " +
           (values > 1 ? text::formatted("%d%s values: ", values, more)
                       : std::string("a value: ")) +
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
  if (const auto failure = process::write_standard_output(text)) {
    std::fprintf(stderr, "tally_compare: write error: %s\n", failure->c_str());
    return status_failed;
  }
  return status_done;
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

}  // namespace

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
    const std::size_t columns =
        process::stated_columns(std::getenv("COLUMNS"), STDOUT_FILENO);
    return print_and_stop(help_text(app, columns > 0 ? columns : widest_help));
  } catch (const CLI::CallForVersion&) {
    return print_and_stop(version_line());
  } catch (const CLI::ParseError& error) {
    return refuse_command_line(parse_message(app, error));
  }
  // Options it does not know and arguments it takes none of are left over.
  if (!app.remaining().empty()) {
    const std::string extra = app.remaining().front();
    return refuse_command_line(
        extra.size() > 1 && extra.starts_with('-')
            ? "unknown option " + text::quoted(extra.substr(0, extra.find('=')), 60)
            : "unexpected argument " + text::quoted(extra, 60) +
                  ": tally_compare takes options only");
  }
  return std::nullopt;
}

namespace {

// Why --same-build's runs cannot show how far one build moves, or empty: a file named
// twice moves nothing, and --compare's later run would measure the change itself.
std::string same_build_twice(const choices& given) {
  const std::vector<std::string>& runs = given.same_build_paths;
  for (std::size_t one = 0; one < runs.size(); ++one) {
    if (given.compared_paths.size() == 2 &&
        process::same_output_file(runs[one], given.compared_paths[1])) {
      return text::formatted(
          "--same-build names %s, --compare's later run: the runs of one build must be "
          "others, or the change would be taken for the machine's",
          text::displayed(runs[one], 200).c_str());
    }
    for (std::size_t other = one + 1; other < runs.size(); ++other) {
      if (process::same_output_file(runs[one], runs[other])) {
        return text::formatted("--same-build names %s twice",
                               text::displayed(runs[one], 200).c_str());
      }
    }
  }
  return "";
}

}  // namespace

std::optional<int> refuse_combinations(const choices& given) {
  const analysis::settings& chosen = given.chosen;
  if (const std::string clash = outputs_clash(given); !clash.empty()) {
    return refuse_option(clash);
  }
  // Only a precision adds runs: a most without one would be ignored unsaid.
  if (given.max_runs_given && chosen.precision_percent <= 0.0) {
    return refuse_option("--max-runs needs --precision, the only option that adds runs");
  }
  if (chosen.precision_percent > 0.0 && chosen.max_runs < chosen.runs) {
    return refuse_option(text::formatted(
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
  // Runs in the same rounds share the machine's moves: none is to be allowed for.
  if (!given.same_build_paths.empty() && given.baseline_path.empty()) {
    return refuse_option(
        "--same-build allows for the machine's move between separate runs, so it needs "
        "--baseline or --compare");
  }
  if (const std::string twice = same_build_twice(given); !twice.empty()) {
    return refuse_option(twice);
  }
  // A second look is a second run of the pairs' rounds: a saved run has none to give.
  if (given.confirm && !paired) {
    return refuse_option(
        "--confirm runs the rounds of --against's pairs again, so it needs --against");
  }
  // A gate that cannot judge a program would pass it unexamined: refuse it up front.
  if (given.fail_if_slower >= 0.0 &&
      chosen.runs < static_cast<std::int32_t>(analysis::fewest_rounds_to_judge)) {
    return refuse_option(text::formatted(
        "--fail-if-slower judges from %zu runs at the least; --runs %d gives "
        "fewer",
        analysis::fewest_rounds_to_judge, chosen.runs));
  }
  return std::nullopt;
}

std::optional<int> refuse_saved_runs(const CLI::App& app, const choices& given) {
  for (const char* option : run_only_options) {
    if (app.count(option) > 0) {
      return refuse_option(
          text::formatted("--compare runs nothing, so %s does not go with it", option));
    }
  }
  if (const std::string clash = outputs_clash(given); !clash.empty()) {
    return refuse_option(clash);
  }
  if (const std::string twice = same_build_twice(given); !twice.empty()) {
    return refuse_option(twice);
  }
  return std::nullopt;
}

std::optional<int> refuse_for_children(const choices& given) {
  const analysis::settings& chosen = given.chosen;
  if (chosen.directory.empty()) {
    return refuse_option(text::formatted(
        "cannot find its own directory, where the programs are (%s): name it with --dir",
        given.no_own_directory.c_str()));
  }
  // One name given twice would leave the children one value of the two.
  for (std::size_t one = 0; one < chosen.passed_environment.size(); ++one) {
    const std::string& setting = chosen.passed_environment[one];
    const std::string name = setting.substr(0, setting.find('=') + 1);
    for (std::size_t other = one + 1; other < chosen.passed_environment.size(); ++other) {
      if (chosen.passed_environment[other].starts_with(name)) {
        return refuse_option(text::formatted("--env sets %s twice",
                                             name.substr(0, name.size() - 1).c_str()));
      }
    }
  }
  return std::nullopt;
}

}  // namespace tally::cli
