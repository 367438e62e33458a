// The probe is a program of this project, but its output is still outside input: a
// stale build, a crash half-way through a line or a different binary under its name
// must be refused, never averaged into a prediction.
#include "inputs/probe_reading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "core/candidates.hpp"
#include "inputs/json_reading.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"
#include "text/step_text.hpp"

namespace tally::compare {
namespace {

using json = nlohmann::json;

// Seconds no step or construct of this workload can take, however slow the machine.
constexpr double longest_seconds = 1000.0;
// A cost is a difference of two timings over the events each thread meets: a few
// events (chunks of 1000 over a slice) on a busy machine can put it a millisecond
// either side; a tenth of a second a hand-out or a raise is no measurement.
constexpr double cost_limit_seconds = 0.1;
// A first region costs far less than this; more is a broken run-time or measurement.
constexpr double team_start_limit_seconds = 1.0;
// busy + idle is computed by the probe from the same readings; only rounding differs.
constexpr double sum_tolerance_seconds = 1e-6;

// Throws in every case, so the code after a call can take the tested condition as met, and
// `text_in` can end in a call without returning anything.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw probe_error(where + ": " + what);
}

// Gives a reference, not a copy. The document is a local of the two reading functions, so whatever
// outlives them has to be copied out, as the strings and numbers here are.
const json& field(const json& object, const std::string& where, const char* name) {
  const json* found = json_reading::find(object, name);
  if (found == nullptr) {
    refuse(where, std::string("has no \"") + name + "\"");
  }
  return *found;
}

// Hands `value` back so that a check and a binding fit in one expression. Later code indexes the
// const object with `[]`, which does not test for a missing key, so a name read that way has to
// stand in the list given here.
const json& object_with(const json& value, const std::string& where,
                        std::initializer_list<const char*> names) {
  if (const auto fault = json_reading::fields_fault(value, names)) {
    refuse(where, *fault);
  }
  return value;
}

// Reads the number twice: over the full 64-bit range first, so that a fraction or a text is told
// apart from a whole number outside `low` to `high`. Equal bounds demand one exact value, which is
// how the range and the prime count are compared.
std::int64_t integer_in(const json& value, const std::string& where, std::int64_t low,
                        std::int64_t high) {
  const auto number =
      json_reading::whole_in(value, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max());
  if (!number) {
    refuse(where, "is not a whole number");
  }
  if (!json_reading::whole_in(value, low, high)) {
    refuse(where,
           formatted("is %lld, not from %lld to %lld", static_cast<long long>(*number),
                     static_cast<long long>(low), static_cast<long long>(high)));
  }
  return *number;
}

// The type is tested first because `get<double>()` in the second message throws its own exception
// on a value that is no number.
double number_in(const json& value, const std::string& where, double low, double high) {
  if (!value.is_number()) {
    refuse(where, "is not a number");
  }
  const auto number = json_reading::number_in(value, low, high);
  if (!number) {
    refuse(where, formatted("is %g, not from %g to %g", value.get<double>(), low, high));
  }
  return *number;
}

// Callers index the result with 0 and 1 straight away, which holds only because the size is
// settled here.
const json& pair_at(const json& object, const std::string& where, const char* name) {
  const json& value = field(object, where, name);
  if (!value.is_array() || value.size() != 2) {
    refuse(where + "." + name, "is not an array of two");
  }
  return value;
}

// `low` is the caller's because a median here is a difference of two timings and may come out
// below zero; the spread may not, so it starts at 0. The limit on repetitions also keeps the cast
// to 32 bits exact.
construct_cost cost_at(const json& value, const std::string& where, double low,
                       double high) {
  object_with(value, where, {"median", "mad", "repetitions"});
  construct_cost cost;
  cost.median_seconds = number_in(value["median"], where + ".median", low, high);
  cost.mad_seconds = number_in(value["mad"], where + ".mad", 0.0, high);
  cost.repetitions = static_cast<std::int32_t>(
      integer_in(value["repetitions"], where + ".repetitions", 1, 1000000));
  return cost;
}

json parsed(std::string_view text) {
  bool too_deep = false;
  // `too_deep` is looked at before the document itself, so excessive nesting gets its own message
  // and not the one for malformed text.
  std::optional<json> document = json_reading::parsed(text, too_deep);
  if (too_deep) {
    refuse("its output", formatted("nests deeper than the %zu levels of its report",
                                   json_reading::deepest_nesting));
  }
  if (!document) {
    refuse("its output", "is not one JSON document");
  }
  // Without the move, returning the optional's content would copy the whole tree.
  return std::move(*document);
}

// Returns the matching entry of `allowed`, so the caller can compare it with one literal and take
// the other for granted when it differs.
std::string text_in(const json& value, const std::string& where,
                    std::initializer_list<const char*> allowed) {
  for (const char* one : allowed) {
    if (value.is_string() && value == one) {
      return one;
    }
  }
  // For the two schedules this builds "static" or "dynamic", each in its quotes, to end the
  // message.
  std::string listed;
  for (const char* one : allowed) {
    listed.append(listed.empty() ? "\"" : " or \"").append(one).append("\"");
  }
  refuse(where, "is not " + listed);
}

// The two threads are the size of the step the probe is meant to run; the team it really got is
// read apart, in `step_at`. A chunk and a schedule must fit each other: 0 with static, 1 or more
// with dynamic, which also keeps the divisor in `check_handouts` above zero.
step_variant variant_at(const json& value, const std::string& where) {
  step_variant step;
  step.threads = 2;
  step.schedule =
      text_in(value["schedule"], where + ".schedule", {"static", "dynamic"}) == "static"
          ? schedule_kind::static_blocks
          : schedule_kind::dynamic;
  step.chunk = static_cast<std::int32_t>(
      step.schedule == schedule_kind::static_blocks
          ? integer_in(value["chunk"], where + ".chunk", 0, 0)
          : integer_in(value["chunk"], where + ".chunk", 1,
                       std::numeric_limits<std::int32_t>::max()));
  step.raise =
      text_in(value["raise"], where + ".raise", {"critical", "atomic"}) == "critical"
          ? raise_kind::critical
          : raise_kind::atomic;
  return step;
}

// `named` is shared by all steps of one document, so a program is refused both when one step lists
// it twice and when two steps claim it. `step_for` can therefore stop at its first match.
std::vector<std::string> programs_at(const json& value, const std::string& where,
                                     std::set<std::string>& named) {
  if (!value.is_array() || value.empty() || value.size() > program_count) {
    refuse(where, "is not a list of programs");
  }
  std::vector<std::string> programs;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const std::string entry_where = where + "[" + std::to_string(at) + "]";
    const json& entry = value[at];
    // An entry that is no string gets `program_count`, so the one test below refuses it together
    // with index 0, the program that is not parallel.
    const std::size_t index =
        entry.is_string() ? program_index(entry.get<std::string>()) : program_count;
    if (index == 0 || index == program_count) {
      refuse(entry_where, "names none of the four parallel programs");
    }
    // `insert` reports false when the name was already in the set; testing and recording are one
    // step.
    if (!named.insert(entry.get<std::string>()).second) {
      refuse(entry_where, "names " + entry.get<std::string>() + " a second time");
    }
    programs.push_back(entry.get<std::string>());
  }
  return programs;
}

// A step's hand-outs are set by its schedule and the candidates alone: one per chunk
// of a dynamic schedule, `ceil(candidates / chunk)` in all; one block for each thread
// of the static split that tested any. Counts that break this are not the step's.
void check_handouts(const step_seen& step, const std::string& where,
                    std::int64_t candidates) {
  const std::int64_t handouts[2] = {step.threads[0].handouts, step.threads[1].handouts};
  if (step.step.schedule == schedule_kind::dynamic) {
    // Rounds up in whole numbers: 10 candidates in chunks of 4 give (10 + 3) / 4 = 3 hand-outs,
    // and no candidates give 0. The sum is 64 bits wide, so the largest 32-bit chunk does not
    // overflow it.
    const std::int64_t chunks = (candidates + step.step.chunk - 1) / step.step.chunk;
    // Only the total is compared, since which thread takes how many chunks of a dynamic schedule
    // depends on timing.
    if (handouts[0] + handouts[1] != chunks) {
      refuse(
          where + ".threads_view.handouts",
          formatted("counts %lld / %lld hand-outs where %s over %lld candidates "
                    "hands out %lld",
                    static_cast<long long>(handouts[0]),
                    static_cast<long long>(handouts[1]), schedule_text(step.step).c_str(),
                    static_cast<long long>(candidates), static_cast<long long>(chunks)));
    }
    return;
  }
  for (std::size_t thread = 0; thread < 2; ++thread) {
    if (handouts[thread] != (step.threads[thread].candidates > 0 ? 1 : 0)) {
      refuse(formatted("%s.threads_view.handouts[%zu]", where.c_str(), thread),
             formatted("is %lld where the static split gives a thread one block",
                       static_cast<long long>(handouts[thread])));
    }
  }
}

// Reads one step from the outside in: its own figures first, because they bound those of its
// threads, then each thread, then the sums over both, and last the samples. Any fault throws, so a
// half-filled step never reaches the findings.
step_seen step_at(const json& value, const std::string& where, std::int64_t candidates,
                  const probe_expectations& expected, std::set<std::string>& named) {
  object_with(value, where,
              {"programs", "schedule", "chunk", "raise", "team", "count", "seconds",
               "plain_seconds", "sample_stride", "threads_view", "samples"});
  step_seen step;
  step.programs = programs_at(value["programs"], where + ".programs", named);
  step.step = variant_at(value, where);
  step.team = static_cast<std::int32_t>(integer_in(value["team"], where + ".team", 0, 2));
  // The result is dropped on purpose: with both bounds equal, the call is the comparison.
  integer_in(value["count"], where + ".count", expected.prime_count,
             expected.prime_count);
  // Has to be read before the threads, since it is the upper bound of every thread time and sample
  // time below.
  step.seconds = number_in(value["seconds"], where + ".seconds", 0.0, longest_seconds);
  step.plain_seconds =
      number_in(value["plain_seconds"], where + ".plain_seconds", 0.0, longest_seconds);
  // The inner maximum keeps the bounds at 1 to 1 when the range has no candidates. A stride of at
  // least 1 also lets the sample limit below divide by it.
  const std::int64_t stride = integer_in(value["sample_stride"], where + ".sample_stride",
                                         1, std::max<std::int64_t>(1, candidates));

  const std::string view_where = where + ".threads_view";
  const json& view =
      object_with(value["threads_view"], view_where,
                  {"candidates", "work", "handouts", "raises", "cpus", "busy_seconds",
                   "idle_seconds", "first_start_seconds", "last_end_seconds"});
  // Candidates, work and raises over both threads, in that order.
  std::int64_t sums[3] = {0, 0, 0};
  for (std::size_t thread = 0; thread < 2; ++thread) {
    const std::string at = formatted("[%zu]", thread);
    thread_part& part = step.threads[thread];
    part.candidates = integer_in(pair_at(view, view_where, "candidates")[thread],
                                 view_where + ".candidates" + at, 0, candidates);
    part.work = integer_in(pair_at(view, view_where, "work")[thread],
                           view_where + ".work" + at, 0, expected.total_work);
    // A hand-out holds at least one candidate, so a thread cannot have more of them than
    // candidates.
    part.handouts = integer_in(pair_at(view, view_where, "handouts")[thread],
                               view_where + ".handouts" + at, 0, part.candidates);
    part.raises = integer_in(pair_at(view, view_where, "raises")[thread],
                             view_where + ".raises" + at, 0, expected.prime_count);
    // The bound just above already forces no hand-outs on a thread without candidates, so what
    // this still catches is candidates that no hand-out explains.
    if ((part.handouts == 0) != (part.candidates == 0)) {
      refuse(view_where + ".handouts" + at, "disagrees with its candidates");
    }
    part.cpu =
        static_cast<std::int32_t>(integer_in(pair_at(view, view_where, "cpus")[thread],
                                             view_where + ".cpus" + at, -1, 1 << 20));
    // The CPU is that of the first candidate tested, so -1 and an absence of candidates must go
    // together.
    if ((part.cpu < 0) != (part.candidates == 0)) {
      refuse(view_where + ".cpus" + at, "disagrees with its candidates");
    }
    const auto seconds_of = [&](const char* name) {
      return number_in(pair_at(view, view_where, name)[thread],
                       view_where + "." + name + at, 0.0, step.seconds);
    };
    part.busy_seconds = seconds_of("busy_seconds");
    part.idle_seconds = seconds_of("idle_seconds");
    part.first_start_seconds = seconds_of("first_start_seconds");
    part.last_end_seconds = seconds_of("last_end_seconds");
    // With a step of 2 seconds, 1.5 busy and 0.4999996 idle are 0.0000004 off and pass; 0.499998
    // idle is 0.000002 off and is refused.
    if (std::abs(part.busy_seconds + part.idle_seconds - step.seconds) >
        sum_tolerance_seconds) {
      refuse(view_where + at, "busy and idle seconds do not add up to the step's");
    }
    // Equal times pass, which a thread without candidates needs when it reports zero for both.
    if (part.first_start_seconds > part.last_end_seconds) {
      refuse(view_where + at, "its first candidate starts after its last ends");
    }
    sums[0] += part.candidates;
    sums[1] += part.work;
    sums[2] += part.raises;
  }
  // The bounds per thread would let both threads claim the whole range; only the sums show that
  // the work was split between them without gap or overlap in the counts.
  if (sums[0] != candidates || sums[1] != expected.total_work ||
      sums[2] != expected.prime_count) {
    refuse(view_where,
           formatted("counts %lld candidates, %lld remainders and %lld primes "
                     "where the range has %lld, %lld and %d",
                     static_cast<long long>(sums[0]), static_cast<long long>(sums[1]),
                     static_cast<long long>(sums[2]), static_cast<long long>(candidates),
                     static_cast<long long>(expected.total_work), expected.prime_count));
  }
  check_handouts(step, where, candidates);
  const std::int32_t working =
      (step.threads[0].candidates > 0 ? 1 : 0) + (step.threads[1].candidates > 0 ? 1 : 0);
  // A thread may join the team and find nothing left, so a team of 2 with one working thread
  // passes. A team of 1 with two working threads does not, nor does a team of 1 when nobody tested
  // anything.
  if (step.team < working || (step.team == 0) != (working == 0)) {
    refuse(where + ".team", formatted("is %d where %d of its threads tested candidates",
                                      step.team, working));
  }

  const json& samples = field(value, where, "samples");
  if (!samples.is_array() || samples.size() != 2) {
    refuse(where + ".samples", "is not an array of two");
  }
  // For 10 candidates at a stride of 3 this is 10 / 3 + 2 = 5 samples a thread. The length is
  // tested before the lane is read, so a longer one is never stored.
  const std::size_t most_samples = static_cast<std::size_t>(candidates / stride + 2);
  for (std::size_t thread = 0; thread < 2; ++thread) {
    const std::string lane_where = where + ".samples[" + std::to_string(thread) + "]";
    const json& lane = samples[thread];
    if (!lane.is_array() || lane.size() > most_samples) {
      refuse(lane_where, "is not an array of at most " + std::to_string(most_samples));
    }
    // Serves as the lower bound of the next sample's time, which gives the ascending order
    // `thread_part` promises; two samples at the same time are accepted.
    double previous = 0.0;
    for (std::size_t at = 0; at < lane.size(); ++at) {
      const std::string sample_where = lane_where + "[" + std::to_string(at) + "]";
      const json& entry = lane[at];
      if (!entry.is_array() || entry.size() != 2) {
        refuse(sample_where, "is not a pair");
      }
      probe_sample sample;
      sample.seconds = number_in(entry[0], sample_where, previous, step.seconds);
      // The last candidate's index is one below the count. Without candidates the maximum holds
      // the bounds at 0 to 0, so the index for the range's start is still accepted.
      sample.index = static_cast<std::int32_t>(integer_in(
          entry[1], sample_where, 0, std::max<std::int64_t>(0, candidates - 1)));
      previous = sample.seconds;
      step.threads[thread].samples.push_back(sample);
    }
  }
  return step;
}

}  // namespace

// Steps come before costs because the dynamic steps decide which hand-out costs the document must
// hold. `team_start` keeps its default values here, as those runs write documents of their own.
probe_findings read_probe_document(std::string_view text,
                                   const probe_expectations& expected) {
  const json document = parsed(text);
  object_with(document, "its output", {"range", "steps", "costs"});
  const json& range = object_with(document["range"], "range", {"start", "end"});
  integer_in(range["start"], "range.start", expected.range_start, expected.range_start);
  integer_in(range["end"], "range.end", expected.range_end, expected.range_end);
  const std::int64_t candidates =
      candidate_count(expected.range_start, expected.range_end);

  probe_findings findings;
  const json& steps = document["steps"];
  // Each step names at least one parallel program and none is named twice, so there cannot be more
  // steps than parallel programs.
  if (!steps.is_array() || steps.empty() || steps.size() >= program_count) {
    refuse("steps", "is not a list of one to four steps");
  }
  std::set<std::string> named;
  // Kept as text because they are compared with the keys of a JSON object. A key must be written
  // just as `std::to_string` writes the chunk; "0100" does not match 100.
  std::set<std::string> chunks;
  for (std::size_t slot = 0; slot < steps.size(); ++slot) {
    findings.steps.push_back(step_at(steps[slot], "steps[" + std::to_string(slot) + "]",
                                     candidates, expected, named));
    if (findings.steps.back().step.schedule == schedule_kind::dynamic) {
      chunks.insert(std::to_string(findings.steps.back().step.chunk));
    }
  }

  const json& costs =
      object_with(document["costs"], "costs",
                  {"handout_seconds", "critical_seconds", "atomic_seconds"});
  const json& handouts = costs["handout_seconds"];
  if (!handouts.is_object()) {
    refuse("costs.handout_seconds", "is not an object");
  }
  // Two passes make the keys and the chunks the same set: this one refuses a cost without a step,
  // the next a chunk without a cost.
  for (const auto& [key, unused] : handouts.items()) {
    if (!chunks.contains(key)) {
      refuse("costs.handout_seconds", "has a cost of chunks no step hands out");
    }
  }
  for (const std::string& chunk : chunks) {
    const std::string where = "costs.handout_seconds." + chunk;
    if (!handouts.contains(chunk)) {
      refuse("costs.handout_seconds", "has no cost of chunks of " + chunk);
    }
    // `std::stoi` cannot fail here, as each text was made from a 32-bit chunk above.
    findings.handouts.push_back(
        {std::stoi(chunk),
         cost_at(handouts[chunk], where, -cost_limit_seconds, cost_limit_seconds)});
  }
  // The set is ordered as text, where "1000" comes before "200". `handout_for` needs ascending
  // numbers, so the costs are sorted again by chunk.
  std::sort(findings.handouts.begin(), findings.handouts.end(),
            [](const handout_cost& one, const handout_cost& other) {
              return one.chunk < other.chunk;
            });
  findings.critical = cost_at(costs["critical_seconds"], "costs.critical_seconds",
                              -cost_limit_seconds, cost_limit_seconds);
  findings.atomic = cost_at(costs["atomic_seconds"], "costs.atomic_seconds",
                            -cost_limit_seconds, cost_limit_seconds);
  return findings;
}

// The pointer leads into `findings` and lasts only as long as its steps stay in place; nullptr
// means that no step names the program.
const step_seen* step_for(const probe_findings& findings, std::string_view program) {
  for (const step_seen& seen : findings.steps) {
    if (std::find(seen.programs.begin(), seen.programs.end(), program) !=
        seen.programs.end()) {
      return &seen;
    }
  }
  return nullptr;
}

// Relies on the ascending order: each chunk not above the wanted one replaces the last, and the
// first is kept when all are larger. With 100 and 1000 timed, 500 gets the cost of 100, 5000 that
// of 1000, and 50 that of 100. The pointer leads into `findings`.
const construct_cost* handout_for(const probe_findings& findings, std::int32_t chunk) {
  const construct_cost* nearest = nullptr;
  for (const handout_cost& measured : findings.handouts) {
    if (measured.chunk <= chunk || nearest == nullptr) {
      nearest = &measured.cost;
    }
  }
  return nearest;
}

// Goes through the same parsing and exact field check as the full document. The lower bound is
// negative, so a figure slightly below zero is taken as a measurement, not as a fault.
double read_team_start_document(std::string_view text) {
  const json document = parsed(text);
  object_with(document, "its output", {"team_start_seconds"});
  return number_in(document["team_start_seconds"], "team_start_seconds",
                   -team_start_limit_seconds, team_start_limit_seconds);
}

}  // namespace tally::compare
