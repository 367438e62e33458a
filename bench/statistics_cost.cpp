// How long tally_compare's statistics take over the runs of an exported comparison:
// every interval, verdict and trend of the report, and the judgement --precision
// makes between rounds. Usage: statistics_cost RESULTS.json [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "analysis/confidence.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: statistics_cost RESULTS.json [REPEATS]\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1]);
  const nlohmann::json document = nlohmann::json::parse(file, nullptr, false);
  if (document.is_discarded() || !document.contains("results")) {
    std::fprintf(stderr, "statistics_cost: %s is not a tally_compare JSON export\n",
                 argv[1]);
    return 2;
  }
  // The noise floor as the export had it, its interval costed with the rest: an export
  // with a floor, as every one before "no_noise_floor", had tally_par_a and tally_par_b
  // of one build.
  const bool one_build =
      !document.contains("noise_floor") || !document["noise_floor"].is_null();
  tally::analysis::comparison done;
  for (const nlohmann::json& entry : document["results"]) {
    tally::analysis::program_result result;
    result.name = entry["program"].get<std::string>();
    result.threads = entry["threads"].get<std::int32_t>();
    result.seconds = entry["seconds"].get<std::vector<double>>();
    if (one_build && (result.name == "tally_par_a" || result.name == "tally_par_b")) {
      result.build.step = tally::core::step_variant{};
      result.build.code_digest = 0;
    }
    done.results.push_back(result);
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  using clock = std::chrono::steady_clock;
  double best = 1e30;
  double total = 0.0;
  double widest = 0.0;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    const clock::time_point start = clock::now();
    tally::analysis::assess(done);
    widest = tally::analysis::widest_speedup_interval(done.results);
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    best = std::min(best, seconds);
    total += seconds;
  }
  std::printf(
      "%zu runs each: best %.4f s, mean %.4f s over %d repeats (widest speed-up "
      "interval ±%.2f%%)\n",
      done.results.front().seconds.size(), best, total / repeats, repeats, widest);
  return 0;
}
