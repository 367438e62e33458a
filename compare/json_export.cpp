// The JSON export holds every recorded run, so that others can redo the statistics.
#include <nlohmann/json.hpp>

#include "compare/report.hpp"

namespace tally::compare {
namespace {

nlohmann::ordered_json pair(const statistics::interval& range) {
  return nlohmann::ordered_json::array({range.low, range.high});
}

// A decided verdict names the faster and the slower; one that cannot tell names the
// pair under "cannot_tell", the one whose ratio is at least 1 first, so that "ratio"
// reads the same way in both.
nlohmann::ordered_json verdict_entry(const verdict& judged) {
  nlohmann::ordered_json entry;
  if (judged.decided) {
    entry["faster"] = judged.faster;
    entry["slower"] = judged.slower;
  } else {
    entry["cannot_tell"] = {judged.faster, judged.slower};
  }
  entry["ratio"] = judged.ratio;
  entry["ci"] = pair(judged.ci);
  return entry;
}

}  // namespace

std::string json_export(const comparison& done) {
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const program_result& result : done.results) {
    results.push_back({
        {"program", result.name},
        {"threads", result.threads},
        {"count", done.prime_count},
        {"seconds", result.seconds},
        {"median", result.median},
        {"median_ci", pair(result.median_ci)},
        {"min", result.min},
        {"max", result.max},
        {"mad", result.mad},
        {"speedup", result.speedup},
        {"speedup_ci", pair(result.speedup_ci)},
        {"bound", result.bound},
        {"efficiency", result.efficiency},
        {"wall", result.wall_median},
        {"cpu_use", result.cpu_use_median},
        {"wall_runs", result.wall_seconds},
        {"cpu_use_runs", result.cpu_use},
        {"drift",
         {{"slope", result.drift.slope},
          {"ci", pair(result.drift.range)},
          {"over_run", result.drift_percent}}},
        {"outliers", result.outliers},
    });
  }
  nlohmann::ordered_json verdicts = nlohmann::ordered_json::array();
  for (const verdict& judged : done.verdicts) {
    verdicts.push_back(verdict_entry(judged));
  }
  const nlohmann::ordered_json document = {
      {"format_version", json_format_version},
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
      {"noise_floor",
       {{"difference", done.floor.difference}, {"ci", pair(done.floor.ci)}}},
      {"verdicts", verdicts},
  };
  return document.dump(2) + "\n";
}

}  // namespace tally::compare
