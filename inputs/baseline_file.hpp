// An earlier run read back from its JSON export, checked whole and held as typed values.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tally::inputs {

// The version of the JSON export's layout, which the exporter writes: raised whenever
// a field changes meaning or goes, so that a reader of an earlier export can tell.
// This reader accepts every version from the oldest whose fields it reads unchanged.
inline constexpr int json_format_version = 2;
inline constexpr int oldest_read_format_version = 1;

// The most recorded runs of a program an export may hold, and the longest seconds:
// what tally_compare can record. The drift's slope takes every pair of runs: 5000
// runs take 200 MB and a second for it, 20000 runs 3 GB.
inline constexpr std::int32_t most_runs = 5000;
inline constexpr double longest_timeout_seconds = 1e6;

// A list or an object of an export, held as the compact JSON of it.
struct structured_value {
  std::string json_text;
  friend bool operator==(const structured_value&, const structured_value&) = default;
};

// One field of an export that says how a run was made: a setting, a figure of the
// machine or a program's text ("settings.runs", "machine.allowed_cpus",
// "tally_par_a.compiler").
struct exported_field {
  std::string key;  // as the display rule shows it
  // null, or the value
  std::variant<std::monostate, bool, double, std::string, structured_value> value;
  std::string shown;  // the value as one line of display-safe text
};

struct earlier_program {
  std::string name;
  std::vector<double> seconds;
  // The team its file said its step runs, as the export holds it; 0 when it said none.
  std::int32_t threads = 0;
};

// A state of the machine an earlier run's rounds ran in, and its cache line's
// transfer between the team's CPUs, the median over its rounds.
struct earlier_state {
  std::string name;  // as the display rule shows it
  double transfer_seconds = 0.0;
};

// The state of an earlier run's round that the export gives none (null): one whose
// transfer was disturbed.
inline constexpr std::int32_t earlier_round_of_no_state = -1;

// An earlier run: every field this runner uses, verified.
struct earlier_run {
  std::string path;
  std::vector<earlier_program> results;  // in the export's order
  std::vector<exported_field> fields;    // as `exported_fields` gives them
  // Each round's state, an index into `states` or `earlier_round_of_no_state`; both
  // empty for an export that holds none (an older one, or one whose rounds' transfers
  // were not timed), which is then one state of unknown transfer.
  std::vector<std::int32_t> round_states;
  std::vector<earlier_state> states;
};

// A file that cannot serve as a baseline; the message says why.
struct baseline_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads `path` as a JSON export of this format version. Throws `baseline_error` when
// it is not a readable regular file, not JSON, not an export, an export of another
// version, or a field this runner reads is missing or out of range ("results", each
// with one of the five's "program" once and "seconds", no more than `most_runs`,
// each one the programs could print and a run accept; "threads", when held, a team a
// program's note could say, or 0 for none; "settings" and "machine" objects; the
// programs' own "range"; and, when present and not null, "machine_states" with a list
// of "rounds", each one state's name of its "states" or null for a round of none, each
// state's "transfer_seconds" above 0 and below a second, its "state" a name of at most
// 32 bytes that no other state's shows as, the states listed nearer first, each
// transfer above the one before; states given for another number of rounds than the
// runs are not read, the run then one state), or its programs hold unlike numbers of
// runs.
earlier_run read_baseline(const std::string& path);

// The fields of an export `text` that describe how its run was made: every field of
// "settings" and "machine", lists included, but the load average (a reading of the
// moment, not how the run was made), and of each result how its
// program was built and runs (its "threads", "schedule", "raise", "compiler" and
// "openmp_runtime", null or a number as much as a text): the sections in that order,
// each one's keys in the order of their names, the results in the export's. Empty for
// text that is not an export.
std::vector<exported_field> exported_fields(std::string_view text);

// The field `key` of `value` as `exported_fields` reads each from an export: the key
// shown by the display rule, a number as a double, a list or an object as its compact
// JSON, and the value on one display-safe line. A value of this run's must be as a
// file holds it (its text UTF-8, no number JSON cannot hold) to be read alike.
exported_field exported_field_of(std::string_view key, const nlohmann::json& value);

}  // namespace tally::inputs
