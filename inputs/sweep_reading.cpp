// Read as strictly as the probe's other documents: a timing of another step, or a
// view whose counts are not the range's, would be set against the model as if it
// were the step's.
#include "inputs/sweep_reading.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "core/candidates.hpp"
#include "core/sweep_steps.hpp"
#include "inputs/json_reading.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"
#include "text/step_text.hpp"

namespace tally::compare {
namespace {

using json = json_reading::json;

// No step of this workload takes so long, however slow the machine; a construct
// costs far less than a millisecond, and a region of a standing team far less
// than a second even on CPUs shared with others.
constexpr double step_limit_seconds = 1000.0;
// A cost is a difference of two timings over the events each thread meets: a few
// events (chunks of 1000 over a slice) on a busy machine can put it a millisecond
// either side; a tenth of a second a hand-out or a raise is no measurement.
constexpr double cost_limit_seconds = 0.1;
// The ceiling for a team's region cost, which unlike the raise and hand-out costs may not be
// negative.
constexpr double region_limit_seconds = 1.0;
// The system gives a process at most this many CPUs.
constexpr std::int64_t most_cpus = 1 << 16;
// busy + idle is computed by the probe from the same readings; only rounding differs.
constexpr double sum_tolerance_seconds = 1e-6;

// Throws in every case, so the checks below need no return after it and may rely on what they
// tested.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw probe_error("with --sweep: " + where + ": " + what);
}

// These three bind the shared readers to the refusal above. Each hands back the value it checked,
// so a field is checked and read in one expression; where the result is ignored, only the check is
// wanted.
constexpr auto object_with = json_reading::object_or_refuse<refuse>;
constexpr auto whole = json_reading::whole_or_refuse<refuse>;
constexpr auto number = json_reading::number_or_refuse<refuse>;

// Gives back the same element once its length is exact, which is what lets callers index it up to
// that size. The caller words the plural in `what`, since the text goes straight into the message.
const json& list_of(const json& value, const std::string& where, std::size_t size,
                    const char* what) {
  if (!value.is_array() || value.size() != size) {
    refuse(where, formatted("is not a list of %zu %s", size, what));
  }
  return value;
}

// The document's spelling of a schedule; anything but static blocks is written as dynamic, so a
// further kind would need its own case here.
const char* schedule_key(schedule_kind schedule) {
  return schedule == schedule_kind::static_blocks ? "static" : "dynamic";
}

const char* raise_key(raise_kind raise) {
  return raise == raise_kind::critical ? "critical" : "atomic";
}

// The step at `where` must be `step`, the sweep's at its place.
void check_step(const json& value, const std::string& where, const step_variant& step) {
  // The type tests come first, and a field of the wrong type ends the comparison there. Giving a
  // number's expected value as both lower and upper bound accepts that value alone.
  const bool same = value["schedule"].is_string() && value["raise"].is_string() &&
                    value["schedule"] == schedule_key(step.schedule) &&
                    value["raise"] == raise_key(step.raise) &&
                    json_reading::whole_in(value["chunk"], step.chunk, step.chunk) &&
                    json_reading::whole_in(value["threads"], step.threads, step.threads);
  if (!same) {
    refuse(where, formatted("is not the sweep's step there, %s on %d thread%s",
                            step_text(step).c_str(), step.threads,
                            step.threads == 1 ? "" : "s"));
  }
}

// What each thread of the step's run with the light test did; its sums must be the
// range's and its hand-outs the schedule's, as the full probe's steps are checked.
void read_view(const json& value, const std::string& where,
               const probe_expectations& expected, sweep_step_seen& step) {
  // Needs `step.step` filled in already, because the number of threads in the plan sets the length
  // of each list below and the schedule decides how hand-outs are counted.
  object_with(value, where,
              {"team", "count", "seconds", "candidates", "work", "handouts", "raises",
               "cpus", "busy_seconds", "idle_seconds"});
  const std::int32_t threads = step.step.threads;
  const auto size = static_cast<std::size_t>(threads);
  // The team may be smaller than the threads asked for, even 0; whether it fits the work done can
  // only be judged after the loop has counted the working threads.
  step.team =
      static_cast<std::int32_t>(whole(value["team"], where + ".team", 0, threads));
  whole(value["count"], where + ".count", expected.prime_count, expected.prime_count);
  step.view_seconds =
      number(value["seconds"], where + ".seconds", 0.0, step_limit_seconds);
  // Worked out from the expected range, not read from the document, so the view is measured
  // against an independent figure.
  const std::int64_t candidates =
      candidate_count(expected.range_start, expected.range_end);
  // All seven lists are checked for length before the loop, which then indexes them by thread
  // without further tests.
  for (const char* name : {"candidates", "work", "handouts", "raises", "cpus",
                           "busy_seconds", "idle_seconds"}) {
    list_of(value[name], where + "." + name, size, threads == 1 ? "value" : "values");
  }
  // Totals of candidates, work and raises, in that order; the comparison after the loop uses the
  // same positions.
  std::int64_t sums[3] = {0, 0, 0};
  std::int32_t working = 0;
  step.threads.resize(size);
  for (std::size_t thread = 0; thread < size; ++thread) {
    const std::string at = formatted("[%zu]", thread);
    sweep_thread_seen& part = step.threads[thread];
    part.candidates =
        whole(value["candidates"][thread], where + ".candidates" + at, 0, candidates);
    part.work =
        whole(value["work"][thread], where + ".work" + at, 0, expected.total_work);
    // Capped by this thread's own candidates, since a hand-out brings at least one; the candidates
    // must therefore be read first.
    part.handouts =
        whole(value["handouts"][thread], where + ".handouts" + at, 0, part.candidates);
    part.raises =
        whole(value["raises"][thread], where + ".raises" + at, 0, expected.prime_count);
    part.cpu = static_cast<std::int32_t>(
        whole(value["cpus"][thread], where + ".cpus" + at, -1, most_cpus));
    // A thread that tested nothing must show 0 hand-outs and CPU -1, and one that tested something
    // must show at least one hand-out and a CPU of 0 or more. For example, 40 candidates with CPU
    // -1 are refused.
    if ((part.handouts == 0) != (part.candidates == 0) ||
        (part.cpu < 0) != (part.candidates == 0)) {
      refuse(where + at, "its hand-outs or CPU disagree with its candidates");
    }
    part.busy_seconds = number(value["busy_seconds"][thread],
                               where + ".busy_seconds" + at, 0.0, step.view_seconds);
    part.idle_seconds = number(value["idle_seconds"][thread],
                               where + ".idle_seconds" + at, 0.0, step.view_seconds);
    // For a run of 2.0 seconds, 1.5 busy and 0.5 idle pass, while 1.5 and 0.4999 miss by 0.0001,
    // far over the tolerance.
    if (std::abs(part.busy_seconds + part.idle_seconds - step.view_seconds) >
        sum_tolerance_seconds) {
      refuse(where + at, "busy and idle seconds do not add up to the run's");
    }
    sums[0] += part.candidates;
    sums[1] += part.work;
    sums[2] += part.raises;
    working += part.candidates > 0 ? 1 : 0;
    // A static thread's block is its one hand-out, and a thread left without candidates has none.
    // Checking each thread here is why only dynamic steps need the total compared below.
    if (step.step.schedule == schedule_kind::static_blocks &&
        part.handouts != (part.candidates > 0 ? 1 : 0)) {
      refuse(where + ".handouts" + at,
             formatted("is %lld where the static split gives a thread one block",
                       static_cast<long long>(part.handouts)));
    }
  }
  // The limits inside the loop hold for one thread at a time and would let a candidate be missed
  // or counted twice; only exact totals show that the threads together covered the range once.
  if (sums[0] != candidates || sums[1] != expected.total_work ||
      sums[2] != expected.prime_count) {
    refuse(where,
           formatted("counts %lld candidates, %lld remainders and %lld primes "
                     "where the range has %lld, %lld and %d",
                     static_cast<long long>(sums[0]), static_cast<long long>(sums[1]),
                     static_cast<long long>(sums[2]), static_cast<long long>(candidates),
                     static_cast<long long>(expected.total_work), expected.prime_count));
  }
  if (step.step.schedule == schedule_kind::dynamic) {
    std::int64_t handouts = 0;
    for (const sweep_thread_seen& part : step.threads) {
      handouts += part.handouts;
    }
    // Division rounded up, as the last chunk may be short: 2500 candidates in chunks of 1000 give
    // 3499 / 1000 = 3 hand-outs. A dynamic step's chunk must be above 0 for this to hold.
    const std::int64_t chunks = (candidates + step.step.chunk - 1) / step.step.chunk;
    if (handouts != chunks) {
      refuse(
          where + ".handouts",
          formatted("counts %lld hand-outs where %s over %lld candidates hands out %lld",
                    static_cast<long long>(handouts), schedule_text(step.step).c_str(),
                    static_cast<long long>(candidates), static_cast<long long>(chunks)));
    }
  }
  // A team may have members that got no work, so 4 threads with 3 working pass, but 2 threads with
  // 3 working cannot be. A team of 0 is accepted only when no thread worked.
  if (step.team < working || (step.team == 0) != (working == 0)) {
    refuse(where + ".team", formatted("is %d where %d of its threads tested candidates",
                                      step.team, working));
  }
}

// The step's identity is settled before its numbers are read, so a misplaced step is reported as
// such and not as a wrong count.
sweep_step_seen read_step(const json& value, const std::string& where,
                          const step_variant& planned, const probe_expectations& expected,
                          std::size_t repetitions) {
  object_with(value, where,
              {"schedule", "chunk", "raise", "threads", "count", "seconds", "view"});
  check_step(value, where, planned);
  sweep_step_seen step;
  // Copied from the plan, which the check has just shown to equal the document's step; read_view
  // depends on it being set.
  step.step = planned;
  whole(value["count"], where + ".count", expected.prime_count, expected.prime_count);
  // The length must be the sweep's repetition count, which the caller has read and checked before
  // any step.
  const json& seconds = list_of(value["seconds"], where + ".seconds", repetitions,
                                repetitions == 1 ? "timing" : "timings");
  for (std::size_t repetition = 0; repetition < repetitions; ++repetition) {
    // Above 0: every speed-up is a ratio over these.
    step.seconds.push_back(number(seconds[repetition],
                                  formatted("%s.seconds[%zu]", where.c_str(), repetition),
                                  1e-9, step_limit_seconds));
  }
  read_view(value["view"], where + ".view", expected, step);
  return step;
}

// A cost's estimates, one per repetition.
std::vector<double> estimates_at(const json& value, const std::string& where) {
  if (!value.is_array() || value.empty() || value.size() > 1000) {
    refuse(where, "is not a list of one to 1000 estimates");
  }
  std::vector<double> estimates;
  for (std::size_t at = 0; at < value.size(); ++at) {
    // Estimates keep the document's order and their sign, as a difference of two close timings may
    // fall below zero.
    estimates.push_back(number(value[at], formatted("%s[%zu]", where.c_str(), at),
                               -cost_limit_seconds, cost_limit_seconds));
  }
  return estimates;
}

// Reads one team's costs, where `threads` is the size the planned steps ask for. The document must
// repeat that number, while the team obtained may be anything from 1 up to it.
sweep_team_costs read_team(const json& value, const std::string& where,
                           std::int32_t threads) {
  object_with(
      value, where,
      {"threads", "team", "region_seconds", "slice", "raise_seconds", "handout_seconds"});
  sweep_team_costs costs;
  costs.threads = static_cast<std::int32_t>(
      whole(value["threads"], where + ".threads", threads, threads));
  costs.team =
      static_cast<std::int32_t>(whole(value["team"], where + ".team", 1, threads));
  costs.region_seconds = number(value["region_seconds"], where + ".region_seconds", 0.0,
                                region_limit_seconds);
  const json& slice =
      object_with(value["slice"], where + ".slice", {"start", "candidates", "primes"});
  // The slice is checked for plausible values and not stored; its candidates serve only as the
  // upper limit for its primes.
  whole(slice["start"], where + ".slice.start", 3,
        std::numeric_limits<std::int32_t>::max());
  const std::int64_t candidates =
      whole(slice["candidates"], where + ".slice.candidates", 1, 1 << 24);
  whole(slice["primes"], where + ".slice.primes", 0, candidates);
  // Both raises are required for each team, whichever steps the plan holds.
  const json& raises = object_with(value["raise_seconds"], where + ".raise_seconds",
                                   {"critical", "atomic"});
  costs.critical_seconds =
      estimates_at(raises["critical"], where + ".raise_seconds.critical");
  costs.atomic_seconds = estimates_at(raises["atomic"], where + ".raise_seconds.atomic");
  const json& handouts = value["handout_seconds"];
  std::size_t chunks = 0;
  // An entry of 0 in the sweep's chunks has no hand-out cost, so it is left out of the count here
  // and skipped in the loop below; the two tests must agree. Chunks of 0, 100 and 1000, for
  // instance, would call for two members.
  for (const std::int32_t chunk : sweep_chunks) {
    chunks += chunk > 0 ? 1 : 0;
  }
  if (!handouts.is_object() || handouts.size() != chunks) {
    refuse(where + ".handout_seconds", "does not hold one cost for each chunk");
  }
  for (const std::int32_t chunk : sweep_chunks) {
    if (chunk == 0) {
      continue;
    }
    const json* cost = json_reading::find(handouts, std::to_string(chunk));
    if (cost == nullptr) {
      refuse(where + ".handout_seconds", formatted("has no cost of chunks of %d", chunk));
    }
    // Stored in the order of the sweep's chunks, whatever the order of the members in the
    // document.
    costs.handout_seconds.emplace_back(
        chunk,
        estimates_at(*cost, formatted("%s.handout_seconds.%d", where.c_str(), chunk)));
  }
  return costs;
}

}  // namespace

// The order of reading matters: the usable CPUs select the planned steps, the repetitions set the
// length of each step's timings, and the steps' thread counts give the teams whose costs are read
// last. Any refusal throws, so partial findings are never returned.
sweep_findings read_sweep_document(std::string_view text,
                                   const probe_expectations& expected,
                                   std::int32_t repetitions) {
  bool too_deep = false;
  const std::optional<json> document = json_reading::parsed(text, too_deep);
  if (!document) {
    refuse("its output",
           too_deep ? "nests deeper than its report" : "is not one JSON document");
  }
  object_with(*document, "its output", {"sweep"});
  const json& sweep =
      object_with((*document)["sweep"], "sweep",
                  {"range", "count", "usable_cpus", "repetitions", "teams", "steps"});
  const json& range = object_with(sweep["range"], "sweep.range", {"start", "end"});
  // The range and count must be exactly the expected ones, since each view below is checked
  // against those same expectations.
  whole(range["start"], "sweep.range.start", expected.range_start, expected.range_start);
  whole(range["end"], "sweep.range.end", expected.range_end, expected.range_end);
  whole(sweep["count"], "sweep.count", expected.prime_count, expected.prime_count);
  sweep_findings findings;
  findings.usable_cpus = static_cast<std::int32_t>(
      whole(sweep["usable_cpus"], "sweep.usable_cpus", 1, most_cpus));
  // A positive `repetitions` must be matched exactly; with 0 or less, the document's own number is
  // taken if it lies between 1 and the sweep's maximum.
  findings.repetitions = static_cast<std::int32_t>(
      repetitions > 0
          ? whole(sweep["repetitions"], "sweep.repetitions", repetitions, repetitions)
          : whole(sweep["repetitions"], "sweep.repetitions", 1, sweep_most_repetitions));

  // The plan follows from the CPU count the document itself reports, so a sweep is held to the
  // steps for the machine it ran on, and a list that is too short or too long is refused before
  // any step is read.
  const std::span<const step_variant> planned = sweep_steps_for(findings.usable_cpus);
  const json& steps = list_of(sweep["steps"], "sweep.steps", planned.size(),
                              "steps, the sweep's for its usable CPUs");
  std::vector<std::int32_t> teams;
  for (std::size_t at = 0; at < planned.size(); ++at) {
    findings.steps.push_back(read_step(steps[at], formatted("sweep.steps[%zu]", at),
                                       planned[at], expected,
                                       static_cast<std::size_t>(findings.repetitions)));
    // Compares with the last team only, so it relies on the plan keeping steps of one thread count
    // together: 1, 1, 2, 2, 4 gives teams 1, 2, 4, whereas 1, 2, 1 would ask for three.
    if (teams.empty() || teams.back() != planned[at].threads) {
      teams.push_back(planned[at].threads);
    }
  }
  // Can only be checked now that the steps have been walked; entry `at` must belong to the team at
  // the same place, which read_team confirms by its thread count.
  const json& team_costs = list_of(sweep["teams"], "sweep.teams", teams.size(),
                                   "teams, one per team of its steps");
  for (std::size_t at = 0; at < teams.size(); ++at) {
    findings.teams.push_back(
        read_team(team_costs[at], formatted("sweep.teams[%zu]", at), teams[at]));
  }
  return findings;
}

}  // namespace tally::compare
