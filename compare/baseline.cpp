// The baseline is outside input: another machine's file, or anything a user names. It
// is checked whole before the first run, so that nothing is measured in vain.
#include "compare/baseline.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "compare/confidence.hpp"
#include "compare/formatted.hpp"
#include "compare/report.hpp"
#include "core/candidates.hpp"
#include "core/count_run.hpp"
#include "statistics/summary.hpp"

namespace tally::compare {
namespace {

using json = nlohmann::json;

// Exports are a few hundred kilobytes at the most runs; more is not one.
constexpr off_t largest_export = 64L * 1024 * 1024;

// Matches the whole name by content, case included, against the table of programs; an empty or
// unlisted name gives false. check_results calls it only once the value is known to be a string.
bool known_program(const std::string& name) {
  for (const program& listed : programs) {
    if (name == listed.name) {
      return true;
    }
  }
  return false;
}

// Walks the list from the outside in and throws at the first fault, naming its slot, as in
// "results[2]". What passes is what compare_with_baseline and check_gateable read without further
// checks: each entry an object with a unique known name and a non-empty array of numbers.
void check_results(const json& results) {
  if (!results.is_array() || results.empty()) {
    throw baseline_error("\"results\" is not a list of programs");
  }
  std::set<std::string> seen;
  for (std::size_t slot = 0; slot < results.size(); ++slot) {
    const json& entry = results[slot];
    const std::string where = formatted("results[%zu]", slot);
    // The order of the tests matters: get<std::string>() on a value of another type would throw
    // the JSON library's own exception instead of a baseline_error.
    if (!entry.is_object() || !entry.contains("program") ||
        !entry["program"].is_string() ||
        !known_program(entry["program"].get<std::string>())) {
      throw baseline_error(where + " names none of the five programs");
    }
    // insert() reports false in `second` when the name was already there. Names have to be unique
    // because the later lookups go by name alone, and a second entry would silently replace the
    // first.
    if (!seen.insert(entry["program"].get<std::string>()).second) {
      throw baseline_error(where + " names " + entry["program"].get<std::string>() +
                           " a second time");
    }
    if (!entry.contains("seconds") || !entry["seconds"].is_array() ||
        entry["seconds"].empty()) {
      throw baseline_error(where + " has no list of seconds");
    }
    const json& seconds = entry["seconds"];
    // Resampled after the runs: more than a run of ours records would hold back the
    // report for as long as a run could take.
    if (seconds.size() > static_cast<std::size_t>(most_runs)) {
      throw baseline_error(formatted("%s holds %zu runs, more than tally_compare records",
                                     where.c_str(), seconds.size()));
    }
    // What the programs can print and a run of ours accept: beyond it, a median
    // overflows or a ratio of two does.
    const double shortest = 1.0 / ticks_per_second;
    for (std::size_t run = 0; run < seconds.size(); ++run) {
      // Both limits are themselves allowed. The negated `>=` also refuses a NaN, for which a plain
      // `<` would be false. Zero and negative times fail here too, so the ratios formed later
      // never divide by zero.
      if (!seconds[run].is_number() || !(seconds[run].get<double>() >= shortest) ||
          seconds[run].get<double>() > longest_timeout_seconds) {
        throw baseline_error(
            formatted("%s.seconds[%zu] is not a number of seconds from "
                      "%.3f to %.0f",
                      where.c_str(), run, shortest, longest_timeout_seconds));
      }
    }
  }
}

// A value of either export, as text short enough for one line and free of control
// characters, whatever the file held.
std::string shown(const json& value) {
  // A string is taken without its quotes; anything else becomes compact JSON on one line. The
  // replace handler matters for the latter: by default dump() throws on text that is not valid
  // UTF-8.
  std::string text = value.is_string()
                         ? value.get<std::string>()
                         : value.dump(-1, ' ', false, json::error_handler_t::replace);
  constexpr std::size_t longest = 80;
  // The limit counts bytes, so with the dots the result is at most 83 bytes long.
  if (text.size() > longest) {
    text = text.substr(0, longest) + "...";
  }
  for (char& c : text) {
    // Where char is signed, the bytes of a non-ASCII character are negative and would count as
    // below 0x20; the cast keeps them from turning into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  return text;
}

// Differences in the fields one section of both exports has: every single value, or
// only text (`text_only`, for a program's result, whose figures are meant to differ).
void add_differences(const json& then, const json& now, const std::string& prefix,
                     bool text_only, std::vector<std::string>& differences) {
  // Goes by the keys of `now`, so a field that only the earlier export has is not reported, nor is
  // one that is new. With prefix "settings." and runs of 5 and 20, the entry reads "settings.runs:
  // 5 then, 20 now".
  for (const auto& [key, value] : now.items()) {
    // Where the programs were found differs between checkouts without meaning.
    if (value.is_structured() || !then.contains(key) || then[key].is_structured() ||
        key == "directory" || key == "program" || (text_only && !value.is_string())) {
      continue;
    }
    // Numbers compare by value, so 60 in one export and 60.0 in the other are no difference.
    if (then[key] != value) {
      differences.push_back(prefix + key + ": " + shown(then[key]) + " then, " +
                            shown(value) + " now");
    }
  }
}

}  // namespace

// The checks run from cheap to costly: file type and size, then syntax, then the fields from the
// outermost in. Each refusal is a baseline_error, and a document is returned only when all have
// passed.
earlier_run read_baseline(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    throw baseline_error(std::string("cannot read it: ") + std::strerror(errno));
  }
  // Tested before the file is opened, since opening a named pipe could block and a device might
  // never end. stat follows symbolic links, so a link to a regular file is accepted.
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
  earlier_run earlier;
  earlier.path = path;
  // With exceptions turned off, a syntax error yields a discarded value, which the test below
  // turns into a baseline_error. An empty file ends there too.
  earlier.document = json::parse(text.str(), nullptr, false);
  const json& document = earlier.document;
  if (document.is_discarded()) {
    throw baseline_error("not JSON, so not a tally_compare JSON export");
  }
  if (!document.is_object() || !document.contains("format_version")) {
    throw baseline_error(
        "not a tally_compare JSON export (it has no \"format_version\")");
  }
  const json& version = document["format_version"];
  if (!version.is_number_integer() ||
      version.get<std::int64_t>() != json_format_version) {
    // A string keeps its quotes in the message; otherwise a version stored as "1" would look just
    // like the number 1.
    const std::string version_text = version.is_string()
                                         ? formatted("\"%s\"", shown(version).c_str())
                                         : shown(version);
    throw baseline_error("an export of format version " + version_text +
                         ", where this tally_compare reads version " +
                         std::to_string(json_format_version));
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
  init_range(range_start, range_end, no_count);
  const json& range = document["range"];
  // Decides both whether the limits can be compared and how the message shows them. An end stored
  // as 100.0 is no integer, so the range is then printed as the JSON it is, not as "start - end".
  const bool whole = range.is_object() && range.contains("start") &&
                     range.contains("end") && range["start"].is_number_integer() &&
                     range["end"].is_number_integer();
  if (!whole || range["start"] != range_start || range["end"] != range_end) {
    throw baseline_error(
        "it counted the range " +
        (whole ? shown(range["start"]) + " - " + shown(range["end"]) : shown(range)) +
        formatted(", not the programs' %d - %d", range_start, range_end));
  }
  if (!document.contains("results")) {
    throw baseline_error("it has no \"results\"");
  }
  check_results(document["results"]);
  return earlier;
}

// Relies on `earlier` having passed read_baseline. It first fills `changes` and `missing` in the
// order of this run's results, then lists the differences: settings, machine, and last the
// programs.
baseline_comparison compare_with_baseline(const comparison& done,
                                          const earlier_run& earlier) {
  baseline_comparison against;
  against.path = earlier.path;
  const json& then = earlier.document;
  for (const program_result& result : done.results) {
    const json* before = nullptr;
    for (const json& entry : then["results"]) {
      if (entry["program"] == result.name) {
        before = &entry;
      }
    }
    // A ratio needs runs on both sides, so a program without them is listed as missing and gets no
    // change.
    if (before == nullptr || result.seconds.empty()) {
      against.missing.push_back(result.name);
      continue;
    }
    const std::vector<double> earlier_seconds =
        (*before)["seconds"].get<std::vector<double>>();
    const statistics::estimate ratio =
        statistics::independent_ratio(result.seconds, earlier_seconds);
    baseline_change change;
    change.name = result.name;
    change.median = statistics::median(result.seconds);
    change.earlier_median = statistics::median(earlier_seconds);
    // Turns a ratio into a percentage of change, positive when this run took longer. A ratio of
    // 1.08 with an interval from 1.03 to 1.12 becomes 8 %, from 3 % to 12 %.
    change.change = (ratio.value - 1.0) * 100.0;
    change.ci = {(ratio.range.low - 1.0) * 100.0, (ratio.range.high - 1.0) * 100.0};
    // The side with fewer runs decides whether the change can be judged: 30 runs against 5 count
    // as 5.
    change.runs = std::min(result.seconds.size(), earlier_seconds.size());
    against.changes.push_back(change);
  }

  // Compared as the exports hold them, so that both sides are read one way.
  const json now = json::parse(json_export(done));
  for (const char* section : {"settings", "machine"}) {
    add_differences(then[section], now[section], std::string(section) + ".", false,
                    against.differences);
  }
  for (const json& entry : now["results"]) {
    for (const json& before : then["results"]) {
      if (before["program"] == entry["program"]) {
        add_differences(before, entry, entry["program"].get<std::string>() + ".", true,
                        against.differences);
      }
    }
  }
  return against;
}

// Goes through the table of programs, not the export's results, so that an absent program is
// noticed: its count stays 0. Since check_results refuses empty lists of seconds, 0 means absent.
// The first program that fails ends the check.
void check_gateable(const earlier_run& earlier) {
  for (const program& listed : programs) {
    std::size_t runs = 0;
    for (const nlohmann::json& entry : earlier.document["results"]) {
      if (entry["program"] == listed.name) {
        runs = entry["seconds"].size();
      }
    }
    if (runs == 0) {
      throw baseline_error(std::string("holds no runs of ") + listed.name +
                           ", so --fail-if-slower could not judge it");
    }
    if (runs < fewest_rounds_to_judge) {
      throw baseline_error(std::string("holds ") + std::to_string(runs) + " runs of " +
                           listed.name + ", fewer than the " +
                           std::to_string(fewest_rounds_to_judge) +
                           " --fail-if-slower judges from");
    }
  }
}

// The number of runs is tested first, so a clear interval from too few runs still decides nothing.
// An interval from 0.4 to 3.1 is "slower", one from -6 to -1 "faster", and one from -2 to 1.5, or
// one that just touches 0, "cannot_tell".
const char* change_verdict(const baseline_change& change) {
  if (change.runs < fewest_rounds_to_judge) {
    return "cannot_tell";
  }
  if (change.ci.low > 0.0) {
    return "slower";
  }
  if (change.ci.high < 0.0) {
    return "faster";
  }
  return "cannot_tell";
}

// Judges by the low end of the interval, not by the change itself. At 5 percent, a change of 8
// with an interval from 3 to 12 is left out, while one from 6 to 10 is kept. Programs in `missing`
// are not looked at.
std::vector<baseline_change> slower_beyond(const baseline_comparison& against,
                                           double percent) {
  std::vector<baseline_change> slower;
  for (const baseline_change& change : against.changes) {
    if (change.runs >= fewest_rounds_to_judge && change.ci.low > percent) {
      slower.push_back(change);
    }
  }
  return slower;
}

}  // namespace tally::compare
