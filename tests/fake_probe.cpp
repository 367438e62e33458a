// A stand-in for tally_probe, installed under its name beside the stand-ins for the
// five: a document of the probe's layout whose counts are the fixed range's own, so
// that tally_compare accepts it, and faults on request through FAKE_TALLY_FAULT
// (tally_probe:<fault>, among pairs separated by commas). With --round-costs, the
// costs a round times, or a fault of round_costs_exit or round_costs_malformed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/candidates.hpp"
#include "core/variants.hpp"

namespace {

std::string probe_fault() {
  const char* setting = std::getenv("FAKE_TALLY_FAULT");
  std::stringstream entries(setting == nullptr ? "" : setting);
  for (std::string entry; std::getline(entries, entry, ',');) {
    if (entry.starts_with("tally_probe:")) {
      return entry.substr(std::strlen("tally_probe:"));
    }
  }
  return "";
}

// Every step the static split: candidates, remainders and primes of the two halves.
std::string view_document(std::int64_t extra_work) {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  tally::init_range(range_start, range_end, prime_count);
  const std::int32_t candidates = tally::candidate_count(range_start, range_end);
  const std::int32_t first_half = (candidates + 1) / 2;
  std::int64_t work[2] = {extra_work, 0};
  std::int64_t primes[2] = {0, 0};
  for (std::int32_t index = 0; index < candidates; ++index) {
    std::int64_t remainders = 0;
    const std::int32_t flag = tally::trial_division(
        range_start + 2 * index,
        [&remainders](std::int32_t, std::int32_t) noexcept { remainders += 1; });
    work[index < first_half ? 0 : 1] += remainders;
    primes[index < first_half ? 0 : 1] += flag;
  }
  // The static split's halves for every step, with the hand-outs each schedule makes
  // of them: one block a thread, or the chunks of each half.
  const auto view = [&](std::int64_t first_handouts, std::int64_t second_handouts) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "\"count\":%lld,\"seconds\":0.25,\"plain_seconds\":0.24,"
                  "\"sample_stride\":1024,\"threads_view\":{\"candidates\":[%d,%d],"
                  "\"work\":[%lld,%lld],\"handouts\":[%lld,%lld],\"raises\":[%lld,%lld],"
                  "\"cpus\":[0,1],"
                  "\"busy_seconds\":[0.2,0.25],\"idle_seconds\":[0.05,0.0],"
                  "\"first_start_seconds\":[0.0,0.0],\"last_end_seconds\":[0.2,0.25]},"
                  "\"samples\":[[[0.0,0],[0.1,1024]],[[0.0,750000]]]",
                  static_cast<long long>(primes[0] + primes[1]), first_half,
                  candidates - first_half, static_cast<long long>(work[0]),
                  static_cast<long long>(work[1]), static_cast<long long>(first_handouts),
                  static_cast<long long>(second_handouts),
                  static_cast<long long>(primes[0]), static_cast<long long>(primes[1]));
    return std::string(text);
  };
  std::string text = "{\"range\":{\"start\":" + std::to_string(range_start) +
                     ",\"end\":" + std::to_string(range_end) + "},\"steps\":[";
  // One step per distinct step of the four parallel programs, as the probe runs them.
  std::vector<tally::step_variant> steps;
  std::vector<std::string> programs;
  for (const tally::program_variant& program : tally::program_variants) {
    if (program.step.schedule == tally::schedule_kind::serial) {
      continue;
    }
    const auto found = std::find(steps.begin(), steps.end(), program.step);
    const std::string quoted = std::string("\"") + program.name + "\"";
    if (found == steps.end()) {
      steps.push_back(program.step);
      programs.push_back(quoted);
    } else {
      programs[static_cast<std::size_t>(found - steps.begin())] += "," + quoted;
    }
  }
  const char* cost = "{\"median\":2e-8,\"mad\":1e-9,\"repetitions\":15}";
  std::string handouts;
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const tally::step_variant& step = steps[at];
    const bool dynamic = step.schedule == tally::schedule_kind::dynamic;
    const std::int64_t chunks = dynamic ? (candidates + step.chunk - 1) / step.chunk : 2;
    const std::int64_t first_chunks =
        dynamic ? (first_half + step.chunk - 1) / step.chunk : 1;
    // Appended piece by piece: GCC 12 warns wrongly of overlapping copies in a chain.
    text.append(at == 0 ? "" : ",").append("{\"programs\":[").append(programs[at]);
    text.append("],\"schedule\":\"").append(dynamic ? "dynamic" : "static");
    text.append("\",\"chunk\":").append(std::to_string(step.chunk));
    text.append(",\"team\":2,\"raise\":\"")
        .append(step.raise == tally::raise_kind::atomic ? "atomic" : "critical")
        .append("\",")
        .append(view(first_chunks, chunks - first_chunks))
        .append("}");
    std::string key = "\"";
    key.append(std::to_string(step.chunk)).append("\":");
    if (dynamic && handouts.find(key) == std::string::npos) {
      handouts.append(handouts.empty() ? "" : ",").append(key).append(cost);
    }
  }
  return text + "],\"costs\":{\"handout_seconds\":{" + handouts +
         "},\"critical_seconds\":" + cost + ",\"atomic_seconds\":" + cost + "}}\n";
}

// What `--round-costs` prints: a cost for each raise and each chunk of the steps, and a
// transfer between CPUs 0 and 1.
std::string round_costs_document() {
  std::string raises;
  std::string handouts;
  for (const tally::program_variant& program : tally::program_variants) {
    const tally::step_variant& step = program.step;
    if (step.schedule == tally::schedule_kind::serial) {
      continue;
    }
    const char* raise =
        step.raise == tally::raise_kind::atomic ? "\"atomic\":1e-8" : "\"critical\":3e-8";
    if (raises.find(raise) == std::string::npos) {
      raises.append(raises.empty() ? "" : ",").append(raise);
    }
    if (step.schedule == tally::schedule_kind::dynamic) {
      std::string key = "\"";
      key.append(std::to_string(step.chunk)).append("\":");
      if (handouts.find(key) == std::string::npos) {
        handouts.append(handouts.empty() ? "" : ",")
            .append(key)
            .append(step.chunk == 1 ? "2e-8" : "5e-8");
      }
    }
  }
  std::string text =
      "{\"round_costs\":{\"threads\":2,\"cpus\":[0,1],\"slice\":{\"start\":2499961,"
      "\"candidates\":40000,\"primes\":5400},\"steps\":[{\"schedule\":\"static\","
      "\"chunk\":0,\"raise\":\"own\",\"seconds\":[0.005,0.005]}],\"raise_seconds\":{";
  text.append(raises).append("},\"handout_seconds\":{").append(handouts);
  text.append("},\"transfer_seconds\":5e-8,\"transfers\":1000}}\n");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fault = probe_fault();
  const bool team_start = argc == 2 && std::strcmp(argv[1], "--team-start") == 0;
  if (fault == "exit" || (team_start && fault == "team_start_exit")) {
    std::fputs("fake: failing on purpose\n", stderr);
    return 3;
  }
  // As an OpenMP run-time does of a setting it ignores, then runs as ever.
  if (fault == "complain" || (team_start && fault == "team_start_complain")) {
    std::fputs("fake: invalid value for \033]0;FAKE_SETTING\a\n", stderr);
  }
  if (argc == 2 && std::strcmp(argv[1], "--round-costs") == 0) {
    if (fault == "round_costs_exit") {
      std::fputs("fake: failing on purpose\n", stderr);
      return 3;
    }
    std::fputs(fault == "round_costs_malformed" ? "{\"round_costs\":{}}\n"
                                                : round_costs_document().c_str(),
               stdout);
    return 0;
  }
  if (team_start) {
    std::fputs("{\"team_start_seconds\":0.0001}\n", stdout);
    return 0;
  }
  if (fault == "malformed") {
    std::fputs("{\"range\":", stdout);
    return 0;
  }
  std::fputs(view_document(fault == "wrong_work" ? 1 : 0).c_str(), stdout);
  return 0;
}
