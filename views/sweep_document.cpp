// Read as strictly as the probe's other documents: a timing of another step, or a
// view whose counts are not the range's, would be set against the model as if it
// were the step's.
#include "views/sweep_document.hpp"

#include <algorithm>

#include "core/sweep_steps.hpp"
#include "core/variant_names.hpp"
#include "text/formatted.hpp"
#include "text/step_text.hpp"
#include "views/document_reader.hpp"
#include "views/json_reading.hpp"

namespace tally::views {
using text::formatted;
namespace {

using detail::json;
using detail::ordered_json;

// The reads of the threads' waits on either side of a timing take this long at the
// most: a wait may pass the timing by as much.
constexpr double waited_read_seconds = 0.01;

// The step at `where` must be `step`, the sweep's at its place.
void check_step(const detail::document_reader& reader, const json& value,
                const std::string& where, const core::step_variant& step) {
  const bool same = value["schedule"].is_string() && value["raise"].is_string() &&
                    value["schedule"] == schedule_name(step.schedule) &&
                    value["raise"] == raise_name(step.raise) &&
                    json_reading::whole_in(value["chunk"], step.chunk, step.chunk) &&
                    json_reading::whole_in(value["threads"], step.threads, step.threads);
  if (!same) {
    reader.refuse(where,
                  text::formatted("is not the sweep's step there, %s on %d thread%s",
                                  text::step_text(step).c_str(), step.threads,
                                  step.threads == 1 ? "" : "s"));
  }
}

}  // namespace

std::string sweep_document_json(const sweep_document& document) {
  ordered_json steps = ordered_json::array();
  for (const swept_step& swept : document.steps) {
    steps.push_back({{"schedule", schedule_name(swept.step.schedule)},
                     {"chunk", swept.step.chunk},
                     {"raise", raise_name(swept.step.raise)},
                     {"threads", swept.step.threads},
                     {"count", swept.prime_count},
                     {"seconds", swept.seconds},
                     {"waited", swept.waited},
                     {"view", detail::step_view_json(swept.view)}});
  }
  const ordered_json written = {
      {"sweep",
       {{"range", {{"start", document.range_start}, {"end", document.range_end}}},
        {"count", document.prime_count},
        {"usable_cpus", document.usable_cpus},
        {"repetitions", document.repetitions},
        {"teams", detail::teams_costs_json(document.teams)},
        {"steps", steps}}}};
  return written.dump() + "\n";
}

sweep_document read_sweep_document(std::string_view text,
                                   const range_expectations& expected,
                                   std::int32_t repetitions, std::int32_t most_usable) {
  const detail::document_reader reader{"with --sweep: "};
  const json document = reader.parsed(text);
  reader.object(document, "its output", {"sweep"});
  const json& sweep =
      reader.object(document["sweep"], "sweep",
                    {"range", "count", "usable_cpus", "repetitions", "teams", "steps"});
  reader.range_at(sweep["range"], "sweep.range", expected);
  sweep_document read;
  read.range_start = expected.range_start;
  read.range_end = expected.range_end;
  read.prime_count = static_cast<std::int32_t>(reader.whole(
      sweep["count"], "sweep.count", expected.prime_count, expected.prime_count));
  // The CPUs the reader counts as usable, never more: a sweep that claims more would
  // time teams the header says the machine cannot run.
  read.usable_cpus = static_cast<std::int32_t>(reader.whole(
      sweep["usable_cpus"], "sweep.usable_cpus", 1, std::max(1, most_usable)));
  read.repetitions = static_cast<std::int32_t>(
      repetitions > 0 ? reader.whole(sweep["repetitions"], "sweep.repetitions",
                                     repetitions, repetitions)
                      : reader.whole(sweep["repetitions"], "sweep.repetitions", 1,
                                     core::sweep_most_repetitions));

  const std::span<const core::step_variant> planned =
      core::sweep_steps_for(read.usable_cpus);
  const json& steps = reader.list(sweep["steps"], "sweep.steps", planned.size(),
                                  "steps, the sweep's for its usable CPUs");
  const auto timings = static_cast<std::size_t>(read.repetitions);
  detail::team_chunks teams;
  for (std::size_t at = 0; at < planned.size(); ++at) {
    const std::string where = text::formatted("sweep.steps[%zu]", at);
    const json& value = steps[at];
    reader.object(
        value, where,
        {"schedule", "chunk", "raise", "threads", "count", "seconds", "waited", "view"});
    check_step(reader, value, where, planned[at]);
    swept_step swept;
    swept.step = planned[at];
    swept.prime_count = static_cast<std::int32_t>(reader.whole(
        value["count"], where + ".count", expected.prime_count, expected.prime_count));
    const json& seconds = reader.list(value["seconds"], where + ".seconds", timings,
                                      timings == 1 ? "timing" : "timings");
    for (std::size_t repetition = 0; repetition < timings; ++repetition) {
      // Above 0: every speed-up is a ratio over these.
      swept.seconds.push_back(
          reader.number(seconds[repetition],
                        text::formatted("%s.seconds[%zu]", where.c_str(), repetition),
                        1e-9, detail::longest_step_seconds));
    }
    const json& waited = reader.list(value["waited"], where + ".waited", timings,
                                     timings == 1 ? "wait" : "waits");
    for (std::size_t repetition = 0; repetition < timings; ++repetition) {
      // No thread waits longer than the timing it waited in, read a moment around it.
      swept.waited.push_back(reader.number(
          waited[repetition],
          text::formatted("%s.waited[%zu]", where.c_str(), repetition), 0.0,
          (swept.step.threads + 1) * (swept.seconds[repetition] + waited_read_seconds)));
    }
    swept.view =
        reader.step_view_at(value["view"], where + ".view", swept.step, expected);
    read.steps.push_back(std::move(swept));
    if (teams.empty() || teams.back().first != planned[at].threads) {
      // Every team's costs hold a hand-out for each of the sweep's chunks.
      teams.emplace_back(planned[at].threads, std::vector<std::int32_t>());
      std::copy_if(std::begin(core::sweep_chunks), std::end(core::sweep_chunks),
                   std::back_inserter(teams.back().second),
                   [](std::int32_t chunk) { return chunk > 0; });
    }
  }
  read.teams = reader.teams_costs_at(sweep["teams"], "sweep.teams", teams,
                                     "teams, one per team of its steps");
  return read;
}

}  // namespace tally::views
