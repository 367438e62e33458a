// Read as strictly as the full probe's document: a cost that is not the step's would
// move a prediction as surely as a true one.
#include "inputs/round_reading.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "inputs/json_reading.hpp"
#include "inputs/probe_reading.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::compare {
namespace {

using json = json_reading::json;

// A cost is a difference of two timings over the events each thread meets: a few
// events (chunks of 1000 over a slice) on a busy machine can put it a millisecond
// either side; a tenth of a second a hand-out or a raise is no measurement.
constexpr double cost_limit_seconds = 0.1;
// A transfer between two threads sharing one CPU waits for a time slice, far less
// than a second.
constexpr double transfer_limit_seconds = 1.0;
// Each repetition of a timed step is held to this ceiling; the timings are range-checked and then
// dropped, so nothing from the steps list reaches the findings.
constexpr double step_limit_seconds = 100.0;

// Never returns, which is why the code after a failed test can use the value at once, as with the
// pointers from find below. It is also the template argument of the three readers that follow, so
// their refusals carry the same prefix.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw probe_error("with --round-costs: " + where + ": " + what);
}

constexpr auto object_with = json_reading::object_or_refuse<refuse>;
constexpr auto whole = json_reading::whole_or_refuse<refuse>;
constexpr auto number = json_reading::number_or_refuse<refuse>;

// The spelling used both to collect the probed raises and to look up their costs; the loop that
// stores a cost turns "critical" back into the enumerator, so the two must change together.
const char* raise_key(raise_kind raise) {
  return raise == raise_kind::critical ? "critical" : "atomic";
}

}  // namespace

// Fields are checked in document order and the first bad one throws, so a caller gets complete
// findings or none.
round_findings read_round_costs_document(std::string_view text,
                                         const std::vector<step_variant>& probed) {
  bool too_deep = false;
  const std::optional<json> document = json_reading::parsed(text, too_deep);
  if (!document) {
    refuse("its output",
           too_deep ? "nests deeper than its report" : "is not one JSON document");
  }
  object_with(*document, "its output", {"round_costs"});
  const json& round = object_with((*document)["round_costs"], "round_costs",
                                  {"threads", "cpus", "slice", "steps", "raise_seconds",
                                   "handout_seconds", "transfer_seconds", "transfers"});
  round_findings findings;
  findings.threads =
      static_cast<std::int32_t>(whole(round["threads"], "round_costs.threads", 1, 2));
  // Two entries are required even when the team had one thread; -1 is the lowest CPU number
  // accepted and also the value an entry starts with.
  const json& cpus = round["cpus"];
  if (!cpus.is_array() || cpus.size() != 2) {
    refuse("round_costs.cpus", "is not an array of two");
  }
  for (std::size_t thread = 0; thread < 2; ++thread) {
    findings.cpus[thread] = static_cast<std::int32_t>(
        whole(cpus[thread], formatted("round_costs.cpus[%zu]", thread), -1, 1 << 20));
  }
  const json& slice =
      object_with(round["slice"], "round_costs.slice", {"start", "candidates", "primes"});
  // The slice is checked but not kept. Its candidate count is held only long enough to cap the
  // primes: with 5000 candidates, 5001 primes are refused.
  whole(slice["start"], "round_costs.slice.start", 3,
        std::numeric_limits<std::int32_t>::max());
  const std::int64_t candidates =
      whole(slice["candidates"], "round_costs.slice.candidates", 1, 1 << 24);
  whole(slice["primes"], "round_costs.slice.primes", 0, candidates);
  const json& steps = round["steps"];
  if (!steps.is_array() || steps.empty() || steps.size() > 16) {
    refuse("round_costs.steps", "is not a list of one to 16 steps");
  }
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const std::string where = formatted("round_costs.steps[%zu]", at);
    const json& step =
        object_with(steps[at], where, {"schedule", "chunk", "raise", "seconds"});
    if (!step["schedule"].is_string() || !step["raise"].is_string()) {
      refuse(where, "names no schedule and raise");
    }
    const json& seconds = step["seconds"];
    if (!seconds.is_array() || seconds.empty() || seconds.size() > 1000) {
      refuse(where + ".seconds", "is not a list of one to 1000 timings");
    }
    for (std::size_t repetition = 0; repetition < seconds.size(); ++repetition) {
      number(seconds[repetition], formatted("%s.seconds[%zu]", where.c_str(), repetition),
             0.0, step_limit_seconds);
    }
  }

  // A cost for each raise and each chunk of the probed steps, and none else.
  std::set<std::string> raises;
  // Sets, because several probed steps can share a raise or a chunk while the document holds one
  // cost for each. Dynamic steps with chunks 1000, 100 and 1000 give {100, 1000}, and that order
  // is what makes the hand-outs ascending. A step with another schedule adds no chunk.
  std::set<std::int32_t> chunks;
  for (const step_variant& step : probed) {
    raises.insert(raise_key(step.raise));
    if (step.schedule == schedule_kind::dynamic) {
      chunks.insert(step.chunk);
    }
  }
  const json& raise_costs = round["raise_seconds"];
  // Equal sizes plus a successful lookup of each expected name leave no room for an extra one:
  // with two raises expected, two members of which one is unknown pass here and fail in the loop.
  if (!raise_costs.is_object() || raise_costs.size() != raises.size()) {
    refuse("round_costs.raise_seconds", "does not hold one cost for each raise");
  }
  for (const std::string& raise : raises) {
    const json* cost = json_reading::find(raise_costs, raise);
    if (cost == nullptr) {
      refuse("round_costs.raise_seconds", "has no cost of " + raise);
    }
    // The lower bound is negative because a small cost can be lost in the noise of the two timings
    // subtracted; such a value is kept as it is, not raised to zero.
    findings.raises.push_back(
        {raise == "critical" ? raise_kind::critical : raise_kind::atomic,
         number(*cost, "round_costs.raise_seconds." + raise, -cost_limit_seconds,
                cost_limit_seconds)});
  }
  const json& handout_costs = round["handout_seconds"];
  if (!handout_costs.is_object() || handout_costs.size() != chunks.size()) {
    refuse("round_costs.handout_seconds", "does not hold one cost for each chunk");
  }
  // Members are found by the chunk in plain decimal, so chunk 100 is looked up as "100".
  for (const std::int32_t chunk : chunks) {
    const json* cost = json_reading::find(handout_costs, std::to_string(chunk));
    if (cost == nullptr) {
      refuse("round_costs.handout_seconds",
             formatted("has no cost of chunks of %d", chunk));
    }
    findings.handouts.push_back(
        {chunk, number(*cost, formatted("round_costs.handout_seconds.%d", chunk),
                       -cost_limit_seconds, cost_limit_seconds)});
  }
  findings.transfer_seconds =
      number(round["transfer_seconds"], "round_costs.transfer_seconds", 0.0,
             transfer_limit_seconds);
  findings.transfers =
      static_cast<std::int32_t>(whole(round["transfers"], "round_costs.transfers", 0,
                                      std::numeric_limits<std::int32_t>::max()));
  // Zero transfers and zero seconds must come together, and a team of one can have neither. Two
  // threads with 0 and 0.0 pass; two threads with 500 transfers and 0.0 seconds are refused, as is
  // one thread with 500 transfers.
  if ((findings.transfers == 0) != (findings.transfer_seconds == 0.0) ||
      (findings.threads == 1 && findings.transfers != 0)) {
    refuse("round_costs.transfers", "disagrees with its team and its transfer's seconds");
  }
  return findings;
}

}  // namespace tally::compare
