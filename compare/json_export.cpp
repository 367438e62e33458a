// The JSON export holds every recorded run, so that others can redo the statistics.
#include <nlohmann/json.hpp>

#include "compare/report.hpp"

namespace tally::compare {

std::string json_export(const comparison& done) {
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const program_result& result : done.results) {
    results.push_back({
        {"program", result.name},
        {"threads", result.threads},
        {"count", done.prime_count},
        {"seconds", result.seconds},
        {"median", result.median},
        {"min", result.min},
        {"max", result.max},
        {"mad", result.mad},
        {"speedup", result.speedup},
        {"bound", result.bound},
        {"efficiency", result.efficiency},
        {"wall", result.wall_median},
        {"cpu_use", result.cpu_use_median},
        {"wall_runs", result.wall_seconds},
        {"cpu_use_runs", result.cpu_use},
    });
  }
  const nlohmann::ordered_json document = {
      {"settings",
       {{"runs", done.used.runs},
        {"warmup", done.used.warmup_runs},
        {"bind", binding_name(done.used.placement)},
        {"timeout", done.used.timeout_seconds},
        {"directory", done.used.directory}}},
      {"machine",
       {{"cores", done.host.cores},
        {"cpu", done.host.cpu},
        {"compiler", done.host.compiler}}},
      {"range", {{"start", done.range_start}, {"end", done.range_end}}},
      {"count", done.prime_count},
      {"results", results},
  };
  return document.dump(2) + "\n";
}

}  // namespace tally::compare
