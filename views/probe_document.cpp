// The probe is a program of this project, but its output is still outside input: a
// stale build, a crash half-way through a line or a different binary under its name
// must be refused, never averaged into a prediction.
#include "views/probe_document.hpp"

#include <algorithm>
#include <set>

#include "core/variant_names.hpp"
#include "text/formatted.hpp"
#include "views/document_reader.hpp"

namespace tally::views {
using text::formatted;
namespace {

using detail::json;
using detail::ordered_json;

// A first region costs far less than this; more is a broken run-time or measurement.
constexpr double team_start_limit_seconds = 1.0;
// The largest team a document may name: far beyond any machine's CPUs.
constexpr std::int32_t largest_team = 1024;

std::vector<std::string> programs_at(const detail::document_reader& reader,
                                     const json& value, const std::string& where,
                                     std::set<std::string>& named) {
  // An empty list is refused too, so each step read has at least one program behind it.
  if (!value.is_array() || value.empty() || value.size() > core::program_count) {
    reader.refuse(where, "is not a list of programs");
  }
  std::vector<std::string> programs;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const std::string entry_where = text::formatted("%s[%zu]", where.c_str(), at);
    const json& entry = value[at];
    // An entry that is not a string takes the index that stands for no program, because
    // `get<std::string>` on it would throw the library's own exception instead of a `probe_error`.
    const std::size_t index = entry.is_string()
                                  ? core::program_index(entry.get<std::string>())
                                  : core::program_count;
    // The index is compared first, since `program_variants` must not be read at `program_count`.
    if (index == core::program_count ||
        core::program_variants[index].step.schedule == core::schedule_kind::serial) {
      reader.refuse(entry_where, "names none of the four parallel programs");
    }
    // `named` belongs to the caller and spans the whole document, so a program repeated in a later
    // step is refused just like one repeated within this list.
    if (!named.insert(entry.get<std::string>()).second) {
      reader.refuse(entry_where, "names " + entry.get<std::string>() + " a second time");
    }
    programs.push_back(entry.get<std::string>());
  }
  return programs;
}

}  // namespace

// `ordered_json` keeps the fields in the order written here, where plain `json` would sort them by
// name. A step's `refusal` is the reader's finding and is not written.
std::string probe_document_json(const probe_document& document) {
  ordered_json steps = ordered_json::array();
  for (const probed_step& probed : document.steps) {
    steps.push_back({{"programs", probed.programs},
                     {"schedule", schedule_name(probed.step.schedule)},
                     {"chunk", probed.step.chunk},
                     {"raise", raise_name(probed.step.raise)},
                     {"threads", probed.step.threads},
                     {"plain_seconds", probed.plain_seconds},
                     {"view", detail::step_view_json(probed.view)}});
  }
  const ordered_json written = {
      {"range", {{"start", document.range_start}, {"end", document.range_end}}},
      {"steps", steps},
      {"teams", detail::teams_costs_json(document.teams)}};
  return written.dump() + "\n";
}

probe_document read_probe_document(std::string_view text,
                                   const range_expectations& expected) {
  const detail::document_reader reader{""};
  const json document = reader.parsed(text);
  // The exact fields are established before any is indexed: `[]` on a const object requires the
  // key to exist.
  reader.object(document, "its output", {"range", "steps", "teams"});
  reader.range_at(document["range"], "range", expected);
  probe_document read;
  // `range_at` has thrown unless the document's range is the expected one, so the expected values
  // can be stored in its place.
  read.range_start = expected.range_start;
  read.range_end = expected.range_end;

  const json& steps = document["steps"];
  if (!steps.is_array() || steps.empty() || steps.size() >= core::program_count) {
    reader.refuse("steps", "is not a list of one to four steps");
  }
  // Declared outside the loop so that the names seen in one step are remembered in the next.
  std::set<std::string> named;
  std::vector<core::step_variant> read_steps;
  for (std::size_t slot = 0; slot < steps.size(); ++slot) {
    const std::string where = text::formatted("steps[%zu]", slot);
    const json& value = steps[slot];
    reader.object(
        value, where,
        {"programs", "schedule", "chunk", "raise", "threads", "plain_seconds", "view"});
    probed_step probed;
    probed.programs = programs_at(reader, value["programs"], where + ".programs", named);
    // `whole` has limited the value to 1 through `largest_team`, so the narrowing loses nothing.
    // It comes before `parallel_step` and the view, which are both checked against this team.
    const auto threads = static_cast<std::int32_t>(
        reader.whole(value["threads"], where + ".threads", 1, largest_team));
    probed.step = reader.parallel_step(value, where, threads);
    probed.plain_seconds = reader.number(value["plain_seconds"], where + ".plain_seconds",
                                         0.0, detail::longest_step_seconds);
    // A view that is not the step's costs that step's programs their explanation,
    // never the others theirs.
    try {
      // Only the view is read inside the try, so a fault in any other field still refuses the
      // whole document. When `step_view_at` throws, the assignment never happens and `view` keeps
      // its empty default beside the message in `refusal`.
      probed.view =
          reader.step_view_at(value["view"], where + ".view", probed.step, expected);
    } catch (const probe_error& error) {
      probed.refusal = error.what();
    }
    // A step whose view was refused is kept here as well, so the document must still hold its
    // team's costs. The step is copied before `probed` is moved from.
    read_steps.push_back(probed.step);
    read.steps.push_back(std::move(probed));
  }

  // What the list must hold is worked out from the steps just read, not from the list itself, so
  // the steps have to be read first. Entries are matched by position, in ascending order of
  // threads.
  read.teams = reader.teams_costs_at(document["teams"], "teams",
                                     detail::team_chunks_of(read_steps),
                                     "teams' costs, one per team of its steps");
  return read;
}

std::string team_start_json(const team_start& start) {
  const ordered_json written = {{"threads", start.threads},
                                {"team", start.team},
                                {"team_start_seconds", start.seconds}};
  return written.dump() + "\n";
}

team_start read_team_start_document(std::string_view text, std::int32_t threads) {
  const detail::document_reader reader{""};
  const json document = reader.parsed(text);
  reader.object(document, "its output", {"threads", "team", "team_start_seconds"});
  team_start read;
  // Both bounds are `threads`, so a document made for another team size is refused.
  read.threads = static_cast<std::int32_t>(
      reader.whole(document["threads"], "threads", threads, threads));
  // The region may have got a smaller team than it asked for: with 8 asked, 5 is accepted and 9 is
  // refused.
  read.team =
      static_cast<std::int32_t>(reader.whole(document["team"], "team", 1, threads));
  // The delay the threads spin is already taken off, so noise can leave a cheap region slightly
  // below zero. The lower bound is negative to let that through.
  read.seconds = reader.number(document["team_start_seconds"], "team_start_seconds",
                               -team_start_limit_seconds, team_start_limit_seconds);
  return read;
}

}  // namespace tally::views
