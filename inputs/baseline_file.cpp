// The baseline is outside input: another machine's file, or anything a user names. It
// is checked whole before the first run, so that nothing is measured in vain.
#include "inputs/baseline_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "core/candidates.hpp"
#include "core/count_run.hpp"
#include "core/program_note.hpp"
#include "core/variants.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"
#include "views/json_reading.hpp"

namespace tally::inputs {
namespace {

using json = nlohmann::json;

// Exports are a few hundred kilobytes at the most runs; more is not one.
constexpr off_t largest_export = 64L * 1024 * 1024;

// Longer than any name the analysis gives a state ("near", "far", "steady"): a name,
// not a paragraph for every report to fold.
constexpr std::size_t longest_state_name = 32;

// Longer than any key of an export's sections, with its section before it.
constexpr std::size_t longest_key = 80;

bool known_program(const std::string& name) {
  return core::program_index(name) != core::program_count;
}

void check_results(const json& results) {
  if (!results.is_array() || results.empty()) {
    throw baseline_error("\"results\" is not a list of programs");
  }
  std::set<std::string> seen;
  for (std::size_t slot = 0; slot < results.size(); ++slot) {
    const json& entry = results[slot];
    const std::string where = text::formatted("results[%zu]", slot);
    if (!entry.is_object() || !entry.contains("program") ||
        !entry["program"].is_string() ||
        !known_program(entry["program"].get<std::string>())) {
      throw baseline_error(where + " names none of the five programs");
    }
    if (!seen.insert(entry["program"].get<std::string>()).second) {
      throw baseline_error(where + " names " + entry["program"].get<std::string>() +
                           " a second time");
    }
    if (!entry.contains("seconds") || !entry["seconds"].is_array() ||
        entry["seconds"].empty()) {
      throw baseline_error(where + " has no list of seconds");
    }
    // A tally_serial of a team takes no speed-up over it: the team must be one a
    // program's note could say.
    if (entry.contains("threads") &&
        !(entry["threads"].is_number_integer() && entry["threads"] >= 0 &&
          entry["threads"] <= core::most_team_threads)) {
      throw baseline_error(text::formatted("%s.threads is not a team of 0 to %d threads",
                                           where.c_str(), core::most_team_threads));
    }
    const json& seconds = entry["seconds"];
    // Resampled after the runs: more than a run of ours records would hold back the
    // report for as long as a run could take.
    if (seconds.size() > static_cast<std::size_t>(most_runs)) {
      throw baseline_error(
          text::formatted("%s holds %zu runs, more than tally_compare records",
                          where.c_str(), seconds.size()));
    }
    // What the programs can print and a run of ours accept: beyond it, a median
    // overflows or a ratio of two does.
    const double shortest = 1.0 / core::ticks_per_second;
    for (std::size_t run = 0; run < seconds.size(); ++run) {
      if (!seconds[run].is_number() || !(seconds[run].get<double>() >= shortest) ||
          seconds[run].get<double>() > longest_timeout_seconds) {
        throw baseline_error(
            text::formatted("%s.seconds[%zu] is not a number of seconds from "
                            "%.3f to %.0f",
                            where.c_str(), run, shortest, longest_timeout_seconds));
      }
    }
  }
}

// A value of either export, as text short enough for one line and free of control
// characters, whatever the file held.
std::string shown(const json& value) { return views::json_reading::shown(value, 80); }

// What a program's result says of how the program was built and runs, whatever each
// value's type; its figures are meant to differ, and are not among them.
constexpr std::string_view build_fields[] = {"threads", "schedule", "raise", "compiler",
                                             "openmp_runtime"};

// The fields of one section of an export, or only its `build_fields` (`build_only`,
// for a program's result).
void add_fields(const json& section, const std::string& prefix, bool build_only,
                std::vector<exported_field>& fields) {
  if (!section.is_object()) {
    return;
  }
  for (const auto& [key, value] : section.items()) {
    // A program's path is its directory's, said once in the settings; why a program
    // was not explained and the load are outcomes, not how the run was made.
    if (key == "program" || key == "not_explained" || key == "load_average" ||
        (build_only && std::find(std::begin(build_fields), std::end(build_fields), key) ==
                           std::end(build_fields))) {
      continue;
    }
    fields.push_back(exported_field_of(prefix + key, value));
  }
}

std::vector<exported_field> fields_of(const json& document) {
  std::vector<exported_field> fields;
  if (!document.is_object()) {
    return fields;
  }
  for (const char* section : {"settings", "machine"}) {
    if (document.contains(section)) {
      add_fields(document[section], std::string(section) + ".", false, fields);
    }
  }
  if (document.contains("results") && document["results"].is_array()) {
    for (const json& entry : document["results"]) {
      if (entry.is_object() && entry.contains("program") &&
          entry["program"].is_string()) {
        add_fields(entry, entry["program"].get<std::string>() + ".", true, fields);
      }
    }
  }
  return fields;
}

// The rounds' states of `document`, checked against its `rounds` runs, into `earlier`.
void read_states(const json& document, std::size_t rounds, earlier_run& earlier) {
  if (!document.contains("machine_states") || document["machine_states"].is_null()) {
    return;
  }
  const json& seen = document["machine_states"];
  if (!seen.is_object() || !seen.contains("rounds") || !seen["rounds"].is_array() ||
      !seen.contains("states") || !seen["states"].is_array() || seen["states"].empty()) {
    throw baseline_error("its \"machine_states\" holds no list of rounds and of states");
  }
  // The names as the file spells them, which its rounds name; `states` holds them as
  // shown, since every report and the gate's line say them.
  std::vector<std::string> names;
  std::vector<earlier_state> states;
  for (const json& state : seen["states"]) {
    if (!state.is_object() || !state.contains("state") || !state["state"].is_string() ||
        !state.contains("transfer_seconds") || !state["transfer_seconds"].is_number() ||
        !(state["transfer_seconds"].get<double>() > 0.0) ||
        !(state["transfer_seconds"].get<double>() < 1.0)) {
      throw baseline_error(
          "a state of its \"machine_states\" has no name or no transfer of 0 to 1 s");
    }
    const std::string& name = state["state"].get_ref<const std::string&>();
    if (name.size() > longest_state_name) {
      throw baseline_error(text::formatted(
          "a state of its \"machine_states\" has a name longer than %zu bytes",
          longest_state_name));
    }
    const earlier_state read{text::displayed(name, longest_state_name),
                             state["transfer_seconds"].get<double>()};
    // Two states of one name, even one that only shows alike, would be said as one.
    if (std::any_of(states.begin(), states.end(), [&](const earlier_state& other) {
          return other.name == read.name;
        })) {
      throw baseline_error("its \"machine_states\" names the state " +
                           text::quoted(name, longest_state_name) + " twice");
    }
    // The analysis lists the nearer first; a state of the same transfer is no other.
    if (!states.empty() && !(read.transfer_seconds > states.back().transfer_seconds)) {
      throw baseline_error(text::formatted(
          "its \"machine_states\" lists the state %s at %s ns after %s at %s ns, where "
          "the nearer comes first",
          text::quoted(name, longest_state_name).c_str(),
          views::json_reading::shortest_text(read.transfer_seconds * 1e9).c_str(),
          text::quoted(names.back(), longest_state_name).c_str(),
          views::json_reading::shortest_text(states.back().transfer_seconds * 1e9)
              .c_str()));
    }
    names.push_back(name);
    states.push_back(read);
  }
  // States of other rounds than its seconds' pair with none of them: the run is then
  // one state of unknown transfer, as an export without them is.
  if (seen["rounds"].size() != rounds) {
    return;
  }
  earlier.states = std::move(states);
  for (const json& round : seen["rounds"]) {
    // A round whose transfer was disturbed is of no state.
    if (round.is_null()) {
      earlier.round_states.push_back(earlier_round_of_no_state);
      continue;
    }
    const auto named =
        std::find_if(names.begin(), names.end(), [&](const std::string& name) {
          return round.is_string() && name == round.get_ref<const std::string&>();
        });
    if (named == names.end()) {
      throw baseline_error("a round of its \"machine_states\" is of no state it holds");
    }
    earlier.round_states.push_back(static_cast<std::int32_t>(named - names.begin()));
  }
}

}  // namespace

earlier_run read_baseline(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    throw baseline_error(std::string("cannot read it: ") + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) {
    throw baseline_error("not a regular file");
  }
  if (status.st_size > largest_export) {
    throw baseline_error("too large to be a tally_compare JSON export");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    throw baseline_error(std::string("cannot read it: ") + std::strerror(errno));
  }
  std::stringstream text;
  text << file.rdbuf();
  bool too_deep = false;
  const std::optional<json> parsed = views::json_reading::parsed(text.str(), too_deep);
  if (too_deep) {
    throw baseline_error(text::formatted("nests deeper than the %zu levels of any export",
                                         views::json_reading::deepest_nesting));
  }
  if (!parsed) {
    throw baseline_error("not JSON, so not a tally_compare JSON export");
  }
  const json& document = *parsed;
  if (!document.is_object() || !document.contains("format_version")) {
    throw baseline_error(
        "not a tally_compare JSON export (it has no \"format_version\")");
  }
  const json& version = document["format_version"];
  const std::string versions_read = text::formatted(
      "versions %d to %d", oldest_read_format_version, json_format_version);
  // A version is a whole number: 1.0 is not one as written, whatever its value.
  if (version.is_number_float()) {
    throw baseline_error("its format version " + shown(version) +
                         " is not a whole version number; this tally_compare reads " +
                         versions_read);
  }
  if (!version.is_number_integer() ||
      version.get<std::int64_t>() < oldest_read_format_version ||
      version.get<std::int64_t>() > json_format_version) {
    const std::string version_text =
        version.is_string() ? text::formatted("\"%s\"", shown(version).c_str())
                            : shown(version);
    throw baseline_error("an export of format version " + version_text +
                         ", where this tally_compare reads " + versions_read);
  }
  // --compare writes no runs, only what it made of two exports.
  if (document.contains("compared")) {
    throw baseline_error("what --compare made of two exports, which holds no runs");
  }
  for (const char* section : {"settings", "machine"}) {
    if (!document.contains(section) || !document[section].is_object()) {
      throw baseline_error(std::string("its \"") + section + "\" is not an object");
    }
  }
  // Seconds of another range say nothing of these programs' speed.
  if (!document.contains("range")) {
    throw baseline_error("it has no \"range\"");
  }
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t no_count = 0;
  core::init_range(range_start, range_end, no_count);
  const json& range = document["range"];
  const bool whole = range.is_object() && range.contains("start") &&
                     range.contains("end") && range["start"].is_number_integer() &&
                     range["end"].is_number_integer();
  if (!whole || range["start"] != range_start || range["end"] != range_end) {
    throw baseline_error(
        "it counted the range " +
        (whole ? shown(range["start"]) + " - " + shown(range["end"]) : shown(range)) +
        text::formatted(", not the programs' %d - %d", range_start, range_end));
  }
  if (!document.contains("results")) {
    throw baseline_error("it has no \"results\"");
  }
  check_results(document["results"]);

  earlier_run earlier;
  earlier.path = path;
  for (const json& entry : document["results"]) {
    earlier.results.push_back(
        {entry["program"].get<std::string>(), entry["seconds"].get<std::vector<double>>(),
         entry.contains("threads") ? entry["threads"].get<std::int32_t>() : 0});
  }
  earlier.fields = fields_of(document);
  read_states(document,
              earlier.results.empty() ? 0 : earlier.results.front().seconds.size(),
              earlier);
  // A run's five run in the same rounds, and the speed-ups pair them round by round:
  // programs of unlike numbers of runs would pair some rounds and drop the rest.
  for (const earlier_program& entry : earlier.results) {
    const earlier_program& first = earlier.results.front();
    if (entry.seconds.size() != first.seconds.size()) {
      throw baseline_error(text::formatted(
          "holds %zu runs of %s and %zu of %s, where every program of a run has as many",
          entry.seconds.size(), entry.name.c_str(), first.seconds.size(),
          first.name.c_str()));
    }
  }
  return earlier;
}

exported_field exported_field_of(std::string_view key, const nlohmann::json& value) {
  // A key is the file's own text, and what differs names it.
  exported_field field{text::displayed(key, longest_key), std::monostate{}, shown(value)};
  if (value.is_boolean()) {
    field.value = value.get<bool>();
  } else if (value.is_number()) {
    field.value = value.get<double>();
  } else if (value.is_string()) {
    field.value = value.get<std::string>();
  } else if (value.is_structured()) {
    // Nesting was bounded when the export was read, and a run's own lists nest two
    // deep at most, so the dump cannot run deep.
    field.value =
        structured_value{value.dump(-1, ' ', false, json::error_handler_t::replace)};
  }
  return field;
}

std::vector<exported_field> exported_fields(std::string_view text) {
  bool too_deep = false;
  const std::optional<json> document = views::json_reading::parsed(text, too_deep);
  return document ? fields_of(*document) : std::vector<exported_field>{};
}

}  // namespace tally::inputs
