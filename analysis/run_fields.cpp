// Each value is built of the model's own types as the JSON export writes it, and taken
// as a file holds it, so that nothing is rendered and read back to know a run's fields.
#include "analysis/run_fields.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "inputs/machine_state.hpp"
#include "text/step_text.hpp"

namespace tally::analysis {
namespace {

using json = nlohmann::json;

// `value` as a file written of it holds it: the export's writer puts U+FFFD for each
// byte that is not UTF-8 (a directory's name may hold any) and null for a number JSON
// cannot hold, and only its serializer says how, so one value goes through it here.
json as_written(const json& value) {
  return json::parse(value.dump(-1, ' ', false, json::error_handler_t::replace), nullptr,
                     false);
}

// A text that may be none: null when empty.
nlohmann::ordered_json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

json figure_or_null(const std::optional<double>& figure) {
  return figure ? json(*figure) : json();
}

// Some, all or none of a list of figures, a list of one standing for itself, as the
// export gives the machine's.
template <typename figure>
json figures_or_null(const std::vector<figure>& figures) {
  if (figures.empty()) {
    return json();
  }
  return figures.size() == 1 ? json(figures.front()) : json(figures);
}

// The load average is a reading of the moment, not how the run was made: not one.
json machine_section(const machine& host) {
  return {{"cores", host.cores},
          {"cpu", host.cpu},
          {"usable_cpus", inputs::usable_cpus(host.start)},
          {"allowed_cpus", host.start.allowed_cpus},
          {"cpu_quota", figure_or_null(host.start.cpu_quota)},
          {"thread_places", host.start.thread_places},
          {"threads_share_a_core", inputs::threads_share_a_core(host.start)},
          {"governor", json::array({figures_or_null(host.start.governors),
                                    figures_or_null(host.end.governors)})},
          {"frequency_mhz", json::array({figures_or_null(host.start.frequencies_mhz),
                                         figures_or_null(host.end.frequencies_mhz)})},
          {"kernel", host.start.kernel}};
}

// A section's fields in the order a reader of the file meets its keys.
void add_section(const json& section, const std::string& prefix,
                 std::vector<inputs::exported_field>& fields) {
  for (const auto& [key, value] : section.items()) {
    fields.push_back(inputs::exported_field_of(prefix + key, as_written(value)));
  }
}

}  // namespace

std::vector<inputs::exported_field> run_fields(const comparison& done) {
  // Read as a file's object, whose keys come in the order of their names.
  std::vector<inputs::exported_field> fields;
  add_section(json(settings_entry(done)), "settings.", fields);
  add_section(machine_section(done.host), "machine.", fields);
  for (const program_result& result : done.results) {
    add_section(json(build_entry(result)), result.name + ".", fields);
  }
  return fields;
}

nlohmann::ordered_json settings_entry(const comparison& done) {
  using ordered = nlohmann::ordered_json;
  const settings& used = done.used;
  return {{"runs", used.runs},
          {"warmup", used.warmup_runs},
          {"bind", binding_name(used.placement)},
          {"timeout", used.timeout_seconds},
          {"precision",
           used.precision_percent > 0.0 ? ordered(used.precision_percent) : ordered()},
          {"max_runs", used.max_runs},
          {"env", used.passed_environment},
          {"openmp_environment", done.openmp_environment},
          {"withheld_environment", done.withheld_environment},
          {"directory", used.directory},
          {"name", text_or_null(used.name)}};
}

nlohmann::ordered_json build_entry(const program_result& result) {
  using ordered = nlohmann::ordered_json;
  // What the program's file says its step is; null when it says nothing.
  const std::optional<core::step_variant>& step = result.build.step;
  return {{"threads", result.threads},
          {"schedule", step ? ordered(text::schedule_text(*step)) : ordered()},
          {"raise", step ? ordered(text::raise_text(step->raise)) : ordered()},
          {"compiler", text_or_null(result.build.compiler)},
          {"openmp_runtime", text_or_null(result.build.openmp_runtime)}};
}

}  // namespace tally::analysis
