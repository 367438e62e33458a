// A stand-in for tally_probe, installed under its name beside the stand-ins for the
// five: a document of the probe's layout whose counts are the fixed range's own, so
// that tally_compare accepts it, and faults on request through FAKE_TALLY_FAULT
// (tally_probe:<fault>, among pairs separated by commas). With --round-costs, the
// costs a round times, or a fault of round_costs_exit or round_costs_malformed. With
// --sweep, the sweep of a machine of two usable CPUs, its progress on standard error
// with --progress, or a fault of sweep_exit or sweep_malformed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/candidates.hpp"
#include "core/sweep_steps.hpp"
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

// The fixed range split as the static split of two threads splits it.
struct range_halves {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t candidates = 0;
  std::int32_t first_half = 0;
  std::int64_t work[2] = {0, 0};
  std::int64_t primes[2] = {0, 0};
};

range_halves halves_of_the_range() {
  range_halves halves;
  std::int32_t prime_count = 0;
  tally::init_range(halves.range_start, halves.range_end, prime_count);
  halves.candidates = tally::candidate_count(halves.range_start, halves.range_end);
  halves.first_half = (halves.candidates + 1) / 2;
  for (std::int32_t index = 0; index < halves.candidates; ++index) {
    std::int64_t remainders = 0;
    const std::int32_t flag = tally::trial_division(
        halves.range_start + 2 * index,
        [&remainders](std::int32_t, std::int32_t) noexcept { remainders += 1; });
    halves.work[index < halves.first_half ? 0 : 1] += remainders;
    halves.primes[index < halves.first_half ? 0 : 1] += flag;
  }
  return halves;
}

// The speed-up each step of the stand-in sweep is timed at, over the one-thread static
// split with atomic updates: on two threads, dynamic,100 with atomic updates clearly
// ahead of the other dynamic steps, and the static split well short of the model.
double designed_speedup(const tally::step_variant& step) {
  if (step.threads == 1) {
    return step.raise == tally::raise_kind::atomic && step.chunk == 0 ? 1.0 : 0.98;
  }
  if (step.chunk == 100 && step.raise == tally::raise_kind::atomic) {
    return 1.95;
  }
  return step.chunk == 0 ? 1.6 : 1.92;
}

// A list of the JSON values `value(thread)` for each thread of a team of `threads`.
std::string each_thread(std::int32_t threads, auto value) {
  std::string text = "[";
  for (std::int32_t thread = 0; thread < threads; ++thread) {
    text.append(thread == 0 ? "" : ",").append(value(thread));
  }
  return text + "]";
}

// A cost's estimates in six repetitions, all `value`: a cost a quiet machine tells
// from none.
std::string estimates(const std::string& value) {
  std::string text = "[" + value;
  for (int repetition = 1; repetition < 6; ++repetition) {
    text += "," + value;
  }
  return text + "]";
}

// What `--sweep` prints for `repetitions` on a machine of two usable CPUs: the
// range's own counts in every view, seconds at the designed speed-ups, a little
// apart from one repetition to the next, and costs as a quiet machine's.
std::string sweep_document(std::int32_t repetitions, bool progress) {
  const range_halves halves = halves_of_the_range();
  const std::int64_t prime_count = halves.primes[0] + halves.primes[1];
  const std::span<const tally::step_variant> steps = tally::sweep_steps_for(2);
  std::string text;
  text.append("{\"sweep\":{\"range\":{\"start\":")
      .append(std::to_string(halves.range_start))
      .append(",\"end\":")
      .append(std::to_string(halves.range_end))
      .append("},\"count\":")
      .append(std::to_string(prime_count))
      .append(",\"usable_cpus\":2,\"repetitions\":")
      .append(std::to_string(repetitions))
      .append(",\"teams\":[");
  for (const std::int32_t team : {1, 2}) {
    text.append(team == 1 ? "" : ",")
        .append("{\"threads\":")
        .append(std::to_string(team))
        .append(",\"team\":")
        .append(std::to_string(team))
        .append(
            ",\"region_seconds\":1e-6,\"slice\":{\"start\":2459961,"
            "\"candidates\":40000,\"primes\":5400},\"raise_seconds\":")
        // Uncontended on one thread, dearer on two.
        .append(team == 1 ? "{\"critical\":" + estimates("5e-9") +
                                ",\"atomic\":" + estimates("2e-9") + "}"
                          : "{\"critical\":" + estimates("3e-8") +
                                ",\"atomic\":" + estimates("1e-8") + "}")
        .append(",\"handout_seconds\":{\"1\":")
        .append(estimates(team == 1 ? "2e-9" : "2e-8"))
        .append(",\"10\":" + estimates("3e-8") + ",\"100\":" + estimates("5e-8") +
                ",\"1000\":" + estimates("1e-7") + "}}");
  }
  text.append("],\"steps\":[");
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const tally::step_variant& step = steps[at];
    const bool dynamic = step.schedule == tally::schedule_kind::dynamic;
    const std::int64_t chunks =
        dynamic ? (halves.candidates + step.chunk - 1) / step.chunk : 1;
    const std::int64_t first_chunks =
        dynamic ? (halves.first_half + step.chunk - 1) / step.chunk : 1;
    const bool alone = step.threads == 1;
    std::string seconds;
    for (std::int32_t repetition = 0; repetition < repetitions; ++repetition) {
      const double drift = 1.0 + 0.01 * (repetition % 3);
      char timing[32];
      std::snprintf(timing, sizeof timing, "%.12g", 0.4 * drift / designed_speedup(step));
      seconds.append(repetition == 0 ? "" : ",").append(timing);
    }
    const auto pick = [alone](std::int64_t both, std::int64_t first,
                              std::int64_t second) {
      return [=](std::int32_t thread) {
        return std::to_string(alone ? both : thread == 0 ? first : second);
      };
    };
    text.append(at == 0 ? "" : ",")
        .append("{\"schedule\":\"")
        .append(dynamic ? "dynamic" : "static")
        .append("\",\"chunk\":")
        .append(std::to_string(step.chunk))
        .append(",\"raise\":\"")
        .append(step.raise == tally::raise_kind::atomic ? "atomic" : "critical")
        .append("\",\"threads\":")
        .append(std::to_string(step.threads))
        .append(",\"count\":")
        .append(std::to_string(prime_count))
        .append(",\"seconds\":[")
        .append(seconds)
        .append("],\"view\":{\"team\":")
        .append(std::to_string(step.threads))
        .append(",\"count\":")
        .append(std::to_string(prime_count))
        .append(",\"seconds\":0.25,\"candidates\":")
        .append(each_thread(step.threads, pick(halves.candidates, halves.first_half,
                                               halves.candidates - halves.first_half)))
        .append(",\"work\":")
        .append(each_thread(step.threads, pick(halves.work[0] + halves.work[1],
                                               halves.work[0], halves.work[1])))
        .append(",\"handouts\":")
        .append(each_thread(step.threads, pick(chunks, first_chunks,
                                               dynamic ? chunks - first_chunks : 1)))
        .append(",\"raises\":")
        .append(each_thread(step.threads,
                            pick(prime_count, halves.primes[0], halves.primes[1])))
        .append(",\"cpus\":")
        .append(each_thread(step.threads, pick(0, 0, 1)))
        .append(",\"busy_seconds\":")
        .append(each_thread(step.threads, [](std::int32_t) { return "0.25"; }))
        .append(",\"idle_seconds\":")
        .append(each_thread(step.threads, [](std::int32_t) { return "0.0"; }))
        .append("}}");
    if (progress) {
      std::fprintf(stderr, "tally_probe: sweep: %zu of %zu runs, about 1 s left\n",
                   at + 1, steps.size());
    }
  }
  return text + "]}}\n";
}

// `--sweep [--repeats N] [--progress]`, as the probe takes them.
int sweep(int argc, char** argv, const std::string& fault) {
  std::int32_t repetitions = tally::sweep_default_repetitions;
  bool progress = false;
  for (int at = 2; at < argc; ++at) {
    if (std::strcmp(argv[at], "--repeats") == 0 && at + 1 < argc) {
      repetitions = std::atoi(argv[++at]);
    } else if (std::strcmp(argv[at], "--progress") == 0) {
      progress = true;
    } else {
      std::fputs("fake: usage: --sweep [--repeats N] [--progress]\n", stderr);
      return 2;
    }
  }
  if (progress) {
    std::fputs("tally_probe: sweep: 0 of 20 runs, about 2 s left\n", stderr);
  }
  if (fault == "sweep_exit") {
    std::fputs("fake: failing on purpose\n", stderr);
    return 3;
  }
  std::fputs(fault == "sweep_malformed" ? "{\"sweep\":{}}\n"
                                        : sweep_document(repetitions, progress).c_str(),
             stdout);
  return 0;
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
  if (argc >= 2 && std::strcmp(argv[1], "--sweep") == 0) {
    return sweep(argc, argv, fault);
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
