// The JSON export holds every recorded run, so that others can redo the statistics.
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <variant>

#include "analysis/baseline_change.hpp"
#include "analysis/build_pairs.hpp"
#include "analysis/confidence.hpp"
#include "analysis/run_fields.hpp"
#include "analysis/step_losses.hpp"
#include "inputs/machine_state.hpp"
#include "report/cost_text.hpp"
#include "report/report.hpp"
#include "text/step_text.hpp"

namespace tally::report {
namespace {

using json = nlohmann::ordered_json;

json pair(const statistics::interval& range) {
  return json::array({range.low, range.high});
}

// An interval, or null from fewer rounds than decide anything: one from their spread
// alone would claim a certainty they do not give.
json pair(const statistics::interval& range, bool decided) {
  return decided ? pair(range) : json();
}

// A verdict's word, or null from too few rounds.
json verdict_word(const char* word, bool decided) {
  return decided ? json(word) : json();
}

// A decided verdict names the faster and the slower; one that cannot tell names the
// pair under "cannot_tell", the one whose ratio is at least 1 first, so that "ratio"
// reads the same way in both. From too few rounds, "not_judged" names them so.
json verdict_entry(const analysis::verdict& judged, bool decided) {
  json entry;
  if (!decided) {
    entry["not_judged"] = {judged.faster, judged.slower};
  } else if (judged.decided) {
    entry["faster"] = judged.faster;
    entry["slower"] = judged.slower;
  } else {
    entry["cannot_tell"] = {judged.faster, judged.slower};
  }
  entry["ratio"] = judged.ratio;
  entry["ci"] = pair(judged.ci, decided);
  return entry;
}

// `items` as one object, each under `key(item)` with `value(item)`.
json keyed(const auto& items, const auto& key, const auto& value) {
  json object = json::object();
  for (const auto& item : items) {
    object[key(item)] = value(item);
  }
  return object;
}

// A text or list that may be empty: null when it is.
json null_if_empty(const auto& value) { return value.empty() ? json() : json(value); }

// A figure the system may not show: null when it did not.
json figure_json(const std::optional<double>& figure) {
  return figure ? json(*figure) : json();
}

// Some, all or none of a list of figures; a list of one stands for itself.
json figure_json(const auto& figures) {
  if (figures.empty()) {
    return json();
  }
  return figures.size() == 1 ? json(figures.front()) : json(figures);
}

json machine_entry(const analysis::machine& host) {
  return {
      {"cores", host.cores},
      {"cpu", host.cpu},
      {"usable_cpus", inputs::usable_cpus(host.start)},
      {"allowed_cpus", host.start.allowed_cpus},
      {"cpu_quota", figure_json(host.start.cpu_quota)},
      {"thread_places", host.start.thread_places},
      {"threads_share_a_core", inputs::threads_share_a_core(host.start)},
      // Each pair an array: two lists of two names would be taken for an object.
      {"load_average", json::array({figure_json(host.start.load_average),
                                    figure_json(host.end.load_average)})},
      {"governor",
       json::array({figure_json(host.start.governors), figure_json(host.end.governors)})},
      {"frequency_mhz", json::array({figure_json(host.start.frequencies_mhz),
                                     figure_json(host.end.frequencies_mhz)})},
      {"kernel", host.start.kernel},
  };
}

// How many runs a precision needed and whether it was reached; null without one.
json precision_entry(const analysis::comparison& done) {
  if (done.used.precision_percent <= 0.0) {
    return nullptr;
  }
  return {{"target", done.used.precision_percent},
          {"runs", done.results.empty() ? 0 : done.results.front().seconds.size()},
          {"reached", done.precision_reached},
          {"widest", done.widest_interval}};
}

// A field's value as its export held it; whole numbers, read back as doubles, whole
// again.
json field_value(const inputs::exported_field& field) {
  if (const auto* number = std::get_if<double>(&field.value)) {
    const bool whole = std::trunc(*number) == *number && std::fabs(*number) < 0x1p53;
    return whole ? json(static_cast<std::int64_t>(*number)) : json(*number);
  }
  if (const auto* flag = std::get_if<bool>(&field.value)) {
    return *flag;
  }
  if (const auto* text = std::get_if<std::string>(&field.value)) {
    return *text;
  }
  if (const auto* structured = std::get_if<inputs::structured_value>(&field.value)) {
    // Compact JSON this process wrote itself from a document it had parsed.
    return json::parse(structured->json_text, nullptr, false);
  }
  return nullptr;
}

// Each program against the earlier run given as a baseline; null without one.
json baseline_entry(const analysis::comparison& done) {
  if (!done.baseline) {
    return nullptr;
  }
  json changes = json::array();
  for (const analysis::baseline_change& change : done.baseline->changes) {
    // A parallel program's speed-up then and now; nulls for tally_serial's.
    const bool judged = change.speedup_runs > 0;
    const auto speedup_figure = [judged](const json& figure) {
      return judged ? figure : json();
    };
    changes.push_back(
        {{"program", change.name},
         {"earlier_median", change.earlier_median},
         {"median", change.median},
         {"change", change.change},
         {"ci", pair(change.ci, change.enough_runs)},
         {"verdict", verdict_word(change_verdict(change), change.enough_runs)},
         {"earlier_speedup", speedup_figure(change.earlier_speedup)},
         {"speedup", speedup_figure(change.speedup)},
         {"speedup_change", speedup_figure(change.speedup_change)},
         {"speedup_ci",
          speedup_figure(pair(change.speedup_ci, change.speedup_enough_runs))},
         {"speedup_verdict", speedup_figure(verdict_word(speedup_verdict(change),
                                                         change.speedup_enough_runs))},
         {"same_build_reach",
          change.same_build_reach >= 0.0 ? json(change.same_build_reach) : json()}});
  }
  const analysis::baseline_comparison& against = *done.baseline;
  json differences = json::array();
  for (const analysis::field_difference& differing : against.changed_fields) {
    differences.push_back({{"field", differing.now.key},
                           {"then", field_value(differing.then)},
                           {"now", field_value(differing.now)}});
  }
  json machine = nullptr;
  if (against.machine_runs > 0) {
    machine = {
        {"faster", against.machine_faster},
        {"ci", pair(against.machine_ci, against.machine_enough_runs)},
        {"verdict", verdict_word(machine_verdict(against), against.machine_enough_runs)},
        {"serial_build_differs", against.serial_build_differs}};
  }
  return {{"file", against.path},
          {"programs", changes},
          {"missing", against.missing},
          {"differences", differences},
          {"machine", machine},
          {"states_compared", null_if_empty(against.states_compared)},
          {"like_states", against.like_states},
          {"same_build_files",
           against.same_build_paths.empty() ? json() : json(against.same_build_paths)}};
}

// What the model predicted a step's seconds to be made of.
json prediction_entry(const analysis::prediction& predicted) {
  return {{"seconds", predicted.seconds},
          {"even_share_seconds", predicted.even_share_seconds},
          {"uneven_seconds", predicted.uneven_seconds},
          {"handout_seconds", predicted.handout_seconds},
          {"raise_seconds", predicted.raise_seconds},
          {"team_start_seconds", predicted.team_start_seconds}};
}

// Each field of a step's threads as a list, thread by thread.
json threads_entry(const std::vector<views::thread_view>& threads) {
  const auto each = [&threads](auto value) {
    json values = json::array();
    for (const views::thread_view& part : threads) {
      values.push_back(value(part));
    }
    return values;
  };
  using part_view = const views::thread_view&;
  return {
      {"candidates", each([](part_view part) { return part.candidates; })},
      {"work", each([](part_view part) { return part.work; })},
      {"handouts", each([](part_view part) { return part.handouts; })},
      {"raises", each([](part_view part) { return part.raises; })},
      {"busy_seconds", each([](part_view part) { return part.busy_seconds; })},
      {"idle_seconds", each([](part_view part) { return part.idle_seconds; })},
      {"cpus", each([](part_view part) { return part.cpu; })},
  };
}

// The probe's view and the prediction of a parallel program; nulls for the serial one
// and when the probe was not read.
void add_explanation(json& entry, const analysis::program_result& result,
                     const analysis::comparison& done) {
  if (!result.why || !done.probe) {
    for (const char* key :
         {"load_balance", "time_balance", "predicted_speedup", "predicted_ci",
          "measured_in_prediction", "prediction_open_seconds", "round_predicted_speedups",
          "prediction", "losses", "threads_view"}) {
      entry[key] = nullptr;
    }
    return;
  }
  const analysis::explanation& why = *result.why;
  const analysis::prediction& predicted = why.predicted;
  entry["load_balance"] = why.load_balance;
  entry["time_balance"] = why.time_balance;
  const analysis::shown_prediction shown = prediction_shown(why);
  entry["predicted_speedup"] = shown.speedup;
  entry["predicted_ci"] = shown.range ? pair(*shown.range) : json();
  entry["measured_in_prediction"] =
      shown.holds_measured ? json(*shown.holds_measured) : json();
  entry["prediction_open_seconds"] = why.open_seconds;
  entry["round_predicted_speedups"] = why.round_speedups;
  entry["prediction"] = prediction_entry(predicted);
  entry["prediction"]["handouts"] = why.handouts;
  entry["prediction"]["raises"] = why.raises;
  entry["losses"] = json::array();
  for (const analysis::step_loss& loss : losses_of(done, result)) {
    entry["losses"].push_back({{"kind", loss_name(loss.what)},
                               {"seconds", loss.seconds},
                               {"count", loss.count},
                               {"each_seconds", loss.each_seconds}});
  }
  entry["threads_view"] = threads_entry(done.probe->steps[why.step].view.threads);
}

// What was timed after each round, and the costs over the rounds; null when the
// rounds were not timed, and "failure" says why.
json rounds_entry(const analysis::comparison& done) {
  if (done.round_costs.empty()) {
    return {{"failure", null_if_empty(done.round_costs_failure)},
            {"rounds", nullptr},
            {"costs", nullptr}};
  }
  // A raise's cost under its words, a hand-out's under its chunk, each with its team.
  const auto raise_key = [&done](const auto& cost) {
    return text::raise_text(cost.raise) + team_of_cost(done, cost.threads);
  };
  const auto handout_key = [&done](const auto& cost) {
    return std::to_string(cost.chunk) + team_of_cost(done, cost.threads);
  };
  const auto seconds = [](const auto& cost) { return cost.seconds; };
  const auto over_rounds = [](const auto& over) { return cost_entry(over.cost); };
  json rounds = json::array();
  for (const analysis::round_findings& round : done.round_costs) {
    rounds.push_back({{"threads", round.threads},
                      {"cpus", round.cpus},
                      {"raise_seconds", keyed(round.raises, raise_key, seconds)},
                      {"handout_seconds", keyed(round.handouts, handout_key, seconds)},
                      {"transfer_seconds", round.transfer_seconds},
                      {"transfers", round.transfers}});
  }
  json groups = nullptr;
  if (done.transfer_groups_seen) {
    groups = {{"near", done.transfer_groups_seen->near},
              {"far", done.transfer_groups_seen->far}};
  }
  return {{"failure", nullptr},
          {"rounds", rounds},
          {"costs",
           {{"raise_seconds", keyed(done.raise_costs, raise_key, over_rounds)},
            {"handout_seconds", keyed(done.handout_costs, handout_key, over_rounds)},
            {"transfer_seconds", cost_entry(done.transfer)},
            {"transfer_groups", groups}}}};
}

// A program's figures over some rounds: intervals from enough rounds alone, its
// speed-up and prediction null where it has none.
json state_program_entry(const analysis::program_in_state& figures, bool decided) {
  const auto or_null = [](bool has, const json& figure) { return has ? figure : json(); };
  const bool speedup = figures.speedup > 0.0;
  return {{"program", figures.name},
          {"median", figures.median},
          {"median_ci", pair(figures.median_ci, decided)},
          {"speedup", or_null(speedup, figures.speedup)},
          {"speedup_ci", or_null(speedup, pair(figures.speedup_ci, decided))},
          {"predicted", or_null(figures.predicted, figures.prediction.value)},
          {"predicted_ci",
           or_null(figures.predicted, pair(figures.prediction.range, decided))}};
}

// The machine's states over the rounds: each round's (null for a disturbed one), the
// disturbed rounds, each state's figures and the run's weighted by them; null when no
// round's state is known.
json states_entry(const analysis::comparison& done) {
  const analysis::machine_states& seen = done.states;
  if (seen.states.empty()) {
    return nullptr;
  }
  json of_rounds = json::array();
  for (const std::int32_t state : seen.of_rounds) {
    of_rounds.push_back(state == analysis::disturbed_round
                            ? json()
                            : json(seen.states[static_cast<std::size_t>(state)].name));
  }
  json states = json::array();
  for (const analysis::machine_state_figures& state : seen.states) {
    json programs = json::array();
    for (const analysis::program_in_state& figures : state.programs) {
      programs.push_back(state_program_entry(figures, state.enough_rounds));
    }
    states.push_back({{"state", state.name},
                      {"rounds", state.rounds},
                      {"transfer_seconds", state.transfer_seconds},
                      {"transfer_least", state.transfer_least},
                      {"transfer_most", state.transfer_most},
                      {"programs", programs}});
  }
  json whole = json::array();
  for (const analysis::program_in_state& figures : seen.whole) {
    whole.push_back(state_program_entry(figures, seen.whole_enough_rounds));
  }
  return {{"rounds", of_rounds},
          {"disturbed_rounds", disturbed_rounds(seen)},
          {"states", states},
          {"whole_run", whole}};
}

// The constructs' costs on one team by `value` (the median or its spread) in the
// layout of "costs".
json costs_by(const analysis::team_cost_summary& costs,
              double (*value)(const analysis::construct_cost&)) {
  json handouts = json::object();
  for (const auto& [chunk, cost] : costs.handouts) {
    handouts[std::to_string(chunk)] = value(cost);
  }
  return {{"team_start_seconds", value(costs.team_start)},
          {"handout_seconds", handouts},
          {"critical_seconds", value(costs.critical)},
          {"atomic_seconds", value(costs.atomic)}};
}

// A step of the sweep: measured or modelled, its speed-up and the model's, and why
// the model missed.
json cell_entry(const analysis::what_if_cell& cell, bool judged) {
  // In the order of model_miss; none is null.
  static constexpr const char* misses[] = {nullptr,        "unresolved", "team_start",
                                           "load_balance", "contention", "other_load",
                                           "unmeasured",   "not_judged"};
  const char* miss = misses[static_cast<std::size_t>(cell.miss)];
  return {
      {"schedule", text::schedule_text(cell.step)},
      {"raise", text::raise_text(cell.step.raise)},
      {"threads", cell.step.threads},
      {"measured", cell.measured},
      {"team_seen", cell.team_seen},
      {"seconds", cell.repetition_seconds},
      {"speedup", cell.measured ? json(cell.speedup.value) : json()},
      {"speedup_ci", pair(cell.speedup.range, cell.measured && judged)},
      {"predicted_speedup", cell.predicted.speedup},
      {"prediction", prediction_entry(cell.predicted)},
      {"error_percent", cell.measured ? json(cell.error_percent) : json()},
      {"miss", miss == nullptr ? json() : json(miss)},
      {"load_balance", cell.threads.empty() ? json() : json(cell.load_balance)},
      {"waited_seconds", cell.measured ? json(cell.waited_seconds) : json()},
      {"threads_view", cell.threads.empty() ? json() : threads_entry(cell.threads)},
  };
}

// Null when the sweep was not asked for; otherwise its failure (null when none) and,
// when it was read, every step measured or modelled, the costs at each team's size,
// the best on each team and the model's line.
json what_if_measured_entry(const analysis::comparison& done) {
  if (!done.used.what_if_sweep) {
    return nullptr;
  }
  if (!done.what_if_measured) {
    json failed = {{"failure", null_if_empty(done.what_if_failure)}};
    for (const char* key :
         {"repetitions", "usable_cpus", "reference_seconds", "cells", "costs", "best",
          "model", "beyond_team", "predicted_beyond_team"}) {
      failed[key] = nullptr;
    }
    return failed;
  }
  const analysis::what_if_measurement& swept = *done.what_if_measured;
  json cells = json::array();
  for (const analysis::what_if_cell& cell : swept.cells) {
    cells.push_back(cell_entry(cell, swept.judged));
  }
  json costs = json::array();
  for (const analysis::team_costs_seen& team : swept.costs) {
    json handouts = json::object();
    for (const auto& [chunk, cost] : team.handouts) {
      handouts[std::to_string(chunk)] = cost_entry(cost);
    }
    costs.push_back({{"threads", team.threads},
                     {"team", team.team},
                     {"region_seconds", team.region_seconds},
                     {"critical_seconds", cost_entry(team.critical)},
                     {"atomic_seconds", cost_entry(team.atomic)},
                     {"handout_seconds", handouts}});
  }
  json best = json::array();
  for (const analysis::what_if_best& team : swept.best) {
    const analysis::what_if_cell& first = swept.cells[team.best];
    const analysis::what_if_cell& second = swept.cells[team.runner_up];
    const bool judged = team.measured && team.best != team.runner_up;
    // A model that cannot rank the two names neither best.
    const bool named = team.measured || team.told;
    best.push_back({{"threads", team.threads},
                    {"measured", team.measured},
                    {"best", named ? json(text::step_text(first.step)) : json()},
                    {"runner_up", team.best == team.runner_up || !named
                                      ? json()
                                      : json(text::step_text(second.step))},
                    {"cannot_tell", named ? json()
                                          : json::array({text::step_text(first.step),
                                                         text::step_text(second.step)})},
                    {"ratio", judged ? json(team.verdict.ratio) : json()},
                    {"ci", pair(team.verdict.ci, judged && swept.judged)},
                    {"decided", judged ? json(team.verdict.decided) : json()}});
  }
  return {{"failure", nullptr},
          {"repetitions", swept.repetitions},
          {"usable_cpus", swept.usable_cpus},
          {"reference_seconds", swept.reference_seconds},
          {"cells", cells},
          {"costs", costs},
          {"best", best},
          {"model", null_if_empty(swept.model_line)},
          {"beyond_team", null_if_empty(swept.beyond_team_line)},
          {"predicted_beyond_team", null_if_empty(swept.predicted_beyond_team_line)}};
}

// Every figure of one build's comparison, as the export lays out the first.
json export_document(const analysis::comparison& done) {
  const bool decided = done.rounds.enough;
  // Over a reference that runs a team no speed-up is taken: null, as its note says.
  const bool taken = speedups_taken(done);
  const auto over_serial = [taken](const json& figure) {
    return taken ? figure : json();
  };
  json results = json::array();
  for (const analysis::program_result& result : done.results) {
    json entry = {{"program", result.name}};
    entry.update(build_entry(result));
    entry.update(json{
        {"count", done.prime_count},
        {"seconds", result.seconds},
        {"median", result.median},
        {"median_ci", pair(result.median_ci, decided)},
        {"min", result.min},
        {"max", result.max},
        {"mad", result.mad},
        {"speedup", over_serial(result.speedup)},
        {"speedup_ci", over_serial(pair(result.speedup_ci, decided))},
        {"bound", result.bound},
        {"efficiency", over_serial(result.efficiency)},
        {"wall", result.wall_median},
        {"cpu_use", result.cpu_use_median},
        {"threads_seen", result.threads_seen},
        {"cpus_seen", result.cpus_seen},
        {"waited_share", result.waited_share_median},
        {"wall_runs", result.wall_seconds},
        {"cpu_use_runs", result.cpu_use},
        {"drift",
         {{"slope", result.drift.slope},
          {"ci", pair(result.drift.range, decided)},
          {"over_run", result.drift_percent}}},
        {"outliers", result.outliers},
    });
    add_explanation(entry, result, done);
    entry["not_explained"] = null_if_empty(result.not_explained);
    results.push_back(entry);
  }
  json verdicts = json::array();
  for (const analysis::verdict& judged : done.verdicts) {
    verdicts.push_back(verdict_entry(judged, decided));
  }
  json notes = json::array();
  for (const analysis::note& noted : done.notes) {
    notes.push_back({{"kind", noted.kind},
                     {"program", null_if_empty(noted.program)},
                     {"text", noted.text}});
  }
  json what_if = json::array();
  for (const analysis::what_if_case& modelled : done.what_if) {
    what_if.push_back({{"chunk", modelled.chunk},
                       {"threads", modelled.threads},
                       {"predicted_speedup", modelled.speedup}});
  }
  json document = {
      {"format_version", inputs::json_format_version},
      {"settings", settings_entry(done)},
      {"machine", machine_entry(done.host)},
      {"range", {{"start", done.range_start}, {"end", done.range_end}}},
      {"count", done.prime_count},
      {"results", results},
      {"noise_floor", done.floor.exists ? json{{"difference", done.floor.difference},
                                               {"ci", pair(done.floor.ci, decided)}}
                                        : json()},
      {"no_noise_floor", done.floor.exists ? json() : json(done.floor.absence)},
      {"verdicts", verdicts},
      {"notes", notes},
      {"precision", precision_entry(done)},
      {"baseline", baseline_entry(done)},
      {"round_costs", rounds_entry(done)},
      {"machine_states", states_entry(done)},
  };
  if (done.probe) {
    const auto median = [](const analysis::construct_cost& cost) {
      return cost.median_seconds;
    };
    const auto mad = [](const analysis::construct_cost& cost) {
      return cost.mad_seconds;
    };
    const std::vector<std::int32_t> teams = teams_of(*done.probe);
    // The smallest team's costs where a build of one team has its own; every team's
    // beside them.
    const analysis::team_cost_summary smallest = costs_on(*done.probe, teams.front());
    document["costs"] = costs_by(smallest, median);
    document["costs_mad"] = costs_by(smallest, mad);
    json by_team = json::array();
    for (const std::int32_t team : teams) {
      const analysis::team_cost_summary costs = costs_on(*done.probe, team);
      by_team.push_back({{"threads", team},
                         {"costs", costs_by(costs, median)},
                         {"costs_mad", costs_by(costs, mad)}});
    }
    document["team_costs"] = by_team;
    json overhead;
    for (const views::probed_step& step : done.probe->steps) {
      if (!step.refusal.empty()) {
        continue;
      }
      const std::string team =
          teams.size() == 1 ? "" : " on " + std::to_string(step.step.threads);
      overhead[text::schedule_text(step.step) + team] =
          analysis::instrumentation_overhead(step);
    }
    document["instrumentation_overhead"] = overhead;
  } else {
    for (const char* key :
         {"costs", "costs_mad", "team_costs", "instrumentation_overhead"}) {
      document[key] = nullptr;
    }
  }
  // The model's cases, chunk 0 for the static split; empty without the probe.
  document["what_if"] = what_if;
  document["what_if_measured"] = what_if_measured_entry(done);
  return document;
}

// Each program against its counterpart in the --against build: the ratio by round
// beside the medians' quotient, and the line that says when they part.
json pairs_entry(const analysis::comparison& done) {
  json pairs = json::array();
  for (const analysis::build_pair& paired : done.pairs) {
    const std::string differed = pair_disagreement(done, paired);
    pairs.push_back(
        {{"program", paired.name},
         {"ratio", paired.ratio},
         {"ci", pair(paired.ci, paired.enough_rounds)},
         {"rounds", paired.rounds},
         {"same_state", paired.same_state},
         {"verdict", verdict_word(pair_verdict(paired), paired.enough_rounds)},
         {"medians_quotient", paired.medians_quotient},
         {"rounds_differed", null_if_empty(differed)}});
  }
  return pairs;
}

// A name that is not UTF-8 (a directory's, say) cannot be told in JSON as it is: each
// byte that does not fit becomes U+FFFD rather than costing the export.
std::string dumped(const json& document) {
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// How the export came to be, after its format's version.
json record_entry(const analysis::run_record& record) {
  return {{"version", record.version},
          {"commit", null_if_empty(record.commit)},
          {"date", record.date},
          {"command_line", record.command_line}};
}

// --fail-if-slower's threshold and what it found, whether on the --against build's
// pairs and whether a second look confirmed it; null without it.
json gate_entry(const analysis::run_record& record) {
  if (record.gate_percent < 0.0) {
    return nullptr;
  }
  return {{"threshold", record.gate_percent},
          {"outcome", record.gate_slower.empty() ? "passed" : "failed"},
          {"slower", record.gate_slower},
          {"paired", record.gate_paired},
          {"confirmed", record.gate_confirmed ? json(*record.gate_confirmed) : json()}};
}

}  // namespace

std::string json_export(const analysis::comparison& done) {
  const json built = export_document(done);
  json document;
  for (const auto& [key, value] : built.items()) {
    document[key] = value;
    if (key == "format_version") {
      document["tally_compare"] = record_entry(done.record);
    } else if (key == "baseline") {
      document["gate"] = gate_entry(done.record);
    }
  }
  // The other build in the layout of the first, all but the format's version.
  json against = nullptr;
  if (done.against) {
    against = export_document(*done.against);
    against.erase("format_version");
  }
  document["against"] = against;
  document["pairs"] = pairs_entry(done);
  return dumped(document);
}

std::string saved_runs_json(const analysis::comparison& done) {
  const json document = {
      {"format_version", inputs::json_format_version},
      {"tally_compare", record_entry(done.record)},
      {"compared",
       {{"earlier", done.baseline ? done.baseline->path : std::string()},
        {"later", done.record.saved_path}}},
      {"baseline", baseline_entry(done)},
      {"gate", gate_entry(done.record)},
  };
  return dumped(document);
}

}  // namespace tally::report
