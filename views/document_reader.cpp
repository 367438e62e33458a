// One set of checks for the three documents, so that a field the probe writes in two
// of them is believed under the same conditions in both.
#include "views/document_reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "core/candidates.hpp"
#include "core/variant_names.hpp"
#include "text/formatted.hpp"
#include "text/step_text.hpp"
#include "views/json_reading.hpp"

namespace tally::views::detail {
using text::formatted;
using text::schedule_text;
namespace {

// busy + idle is computed by the probe from the same readings; only rounding differs.
constexpr double sum_tolerance_seconds = 1e-6;

// Builds one list per field, in the order of view.threads, so the same position means the same
// thread in each list. step_view_at counts on this when it gathers a thread's values by index.
template <typename Field>
ordered_json each_thread(const step_view& view, Field field) {
  ordered_json values = ordered_json::array();
  for (const thread_view& thread : view.threads) {
    values.push_back(field(thread));
  }
  return values;
}

}  // namespace

// Writes the shape step_view_at reads, with the same field names, so a key renamed here must be
// renamed there too. Values are laid out by field and then by thread, not as one object for each
// thread.
ordered_json step_view_json(const step_view& view) {
  ordered_json samples = ordered_json::array();
  for (const thread_view& thread : view.threads) {
    ordered_json lane = ordered_json::array();
    for (const probe_sample& at : thread.samples) {
      lane.push_back(ordered_json::array({at.seconds, at.index}));
    }
    // A thread without samples still gets its empty list; step_view_at refuses a "samples" list
    // that is not exactly as long as the team.
    samples.push_back(lane);
  }
  return {
      {"team", view.team},
      {"count", view.prime_count},
      {"seconds", view.seconds},
      {"sample_stride", view.sample_stride},
      {"threads_view",
       {{"candidates",
         each_thread(view, [](const thread_view& t) { return t.candidates; })},
        {"work", each_thread(view, [](const thread_view& t) { return t.work; })},
        {"handouts", each_thread(view, [](const thread_view& t) { return t.handouts; })},
        {"raises", each_thread(view, [](const thread_view& t) { return t.raises; })},
        {"cpus", each_thread(view, [](const thread_view& t) { return t.cpu; })},
        {"busy_seconds",
         each_thread(view, [](const thread_view& t) { return t.busy_seconds; })},
        {"idle_seconds",
         each_thread(view, [](const thread_view& t) { return t.idle_seconds; })},
        {"first_start_seconds",
         each_thread(view, [](const thread_view& t) { return t.first_start_seconds; })},
        {"last_end_seconds",
         each_thread(view, [](const thread_view& t) { return t.last_end_seconds; })}}},
      {"samples", samples},
  };
}

// Writes for each team the object that team_costs_at reads. Chunks become keys as decimal text,
// because a JSON object can be keyed only by strings.
ordered_json teams_costs_json(const std::vector<team_costs>& teams) {
  ordered_json written = ordered_json::array();
  for (const team_costs& costs : teams) {
    // Starts as an object, not as the default null, so a team without dynamic chunks writes {};
    // for_each_chunk refuses anything that is not an object.
    ordered_json handouts = ordered_json::object();
    for (const auto& [chunk, estimates] : costs.handout_seconds) {
      handouts[std::to_string(chunk)] = estimates;
    }
    ordered_json team = {
        {"threads", costs.threads},
        {"team", costs.team},
        {"region_seconds", costs.region_seconds},
        {"slice",
         {{"start", costs.slice_start},
          {"candidates", costs.slice_candidates},
          {"primes", costs.slice_primes}}},
        {"raise_seconds",
         {{raise_name(core::raise_kind::critical), costs.critical_seconds},
          {raise_name(core::raise_kind::atomic), costs.atomic_seconds}}},
        {"handout_seconds", handouts}};
    // Holds that were not timed are left out altogether rather than written as zeros, since
    // team_costs_at takes the mere presence of "hold_seconds" to mean they were timed.
    if (costs.holds.timed) {
      ordered_json held = ordered_json::object();
      for (const auto& [chunk, seconds] : costs.holds.handout_seconds) {
        held[std::to_string(chunk)] = seconds;
      }
      team["hold_seconds"] = {
          {raise_name(core::raise_kind::critical), costs.holds.critical_seconds},
          {raise_name(core::raise_kind::atomic), costs.holds.atomic_seconds},
          {"handout", held}};
    }
    written.push_back(std::move(team));
  }
  return written;
}

// Gathers the distinct dynamic chunks of each thread count, both in ascending order. Steps of 4
// threads with chunk 100, 2 threads with chunk 10, 4 threads static and 4 threads with chunk 100
// again give 2 with [10] and 4 with [100].
team_chunks team_chunks_of(std::span<const core::step_variant> steps) {
  std::map<std::int32_t, std::set<std::int32_t>> chunks;
  for (const core::step_variant& step : steps) {
    // The lookup creates the team's entry before the schedule is examined, so a team with no
    // dynamic step is still listed, with no chunks.
    std::set<std::int32_t>& of_team = chunks[step.threads];
    if (step.schedule == core::schedule_kind::dynamic) {
      of_team.insert(step.chunk);
    }
  }
  team_chunks teams;
  for (const auto& [team, of_team] : chunks) {
    teams.emplace_back(team, std::vector<std::int32_t>(of_team.begin(), of_team.end()));
  }
  return teams;
}

// Leaves by throwing, never by returning. The other methods rely on that: after a failed check
// they go straight on to dereference an optional or index a list, with no return of their own.
void document_reader::refuse(const std::string& where, const std::string& what) const {
  throw probe_error(prefix + where + ": " + what);
}

json document_reader::parsed(std::string_view text) const {
  bool too_deep = false;
  std::optional<json> document = json_reading::parsed(text, too_deep);
  // Depth is tested before the missing document, so that text nested too deeply is refused for
  // that reason and not as something other than JSON.
  if (too_deep) {
    refuse("its output", text::formatted("nests deeper than the %zu levels of its report",
                                         json_reading::deepest_nesting));
  }
  if (!document) {
    refuse("its output", "is not one JSON document");
  }
  return std::move(*document);
}

// Hands back the very value it was given, so a caller can check and bind in one expression. It has
// to run before fields are read with [], because on a const json that operator is undefined for a
// key that is absent.
const json& document_reader::object(const json& value, const std::string& where,
                                    std::initializer_list<const char*> names) const {
  if (const auto fault = json_reading::fields_fault(value, names)) {
    refuse(where, *fault);
  }
  return value;
}

// Both bounds are included, and equal bounds demand one exact value, as step_view_at does for the
// prime count and range_at for the ends of the range. Callers cast the result to 32 bits on the
// strength of the bounds they pass.
std::int64_t document_reader::whole(const json& value, const std::string& where,
                                    std::int64_t low, std::int64_t high) const {
  // Read over the full 64-bit span first, so that a whole number outside the caller's bounds is
  // refused with its value and the bounds, not as something that is no number.
  const auto number =
      json_reading::whole_in(value, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max());
  if (!number) {
    refuse(where, "is not a whole number");
  }
  if (*number < low || *number > high) {
    refuse(where, text::formatted(
                      "is %lld, not from %lld to %lld", static_cast<long long>(*number),
                      static_cast<long long>(low), static_cast<long long>(high)));
  }
  return *number;
}

double document_reader::number(const json& value, const std::string& where, double low,
                               double high) const {
  // The type is settled first because the message below calls get<double>, which would throw the
  // library's own exception for a value that is not a number.
  if (!value.is_number()) {
    refuse(where, "is not a number");
  }
  const auto figure = json_reading::number_in(value, low, high);
  if (!figure) {
    refuse(where,
           text::formatted("is %g, not from %g to %g", value.get<double>(), low, high));
  }
  return *figure;
}

// The length must match exactly, since callers then index the list without looking at its size
// again. `what` only words the message.
const json& document_reader::list(const json& value, const std::string& where,
                                  std::size_t size, const char* what) const {
  if (!value.is_array() || value.size() != size) {
    refuse(where, text::formatted("is not a list of %zu %s", size, what));
  }
  return value;
}

// An empty list is refused, so the result holds at least one figure. Each entry is checked under
// its own index, so a bad third entry is reported as where[2].
std::vector<double> document_reader::estimates(const json& value,
                                               const std::string& where, double low,
                                               double high) const {
  if (!value.is_array() || value.empty() || value.size() > most_repetitions) {
    refuse(where,
           text::formatted("is not a list of one to %zu estimates", most_repetitions));
  }
  std::vector<double> read;
  for (std::size_t at = 0; at < value.size(); ++at) {
    read.push_back(
        number(value[at], text::formatted("%s[%zu]", where.c_str(), at), low, high));
  }
  return read;
}

// -1 stands for no CPU and passes whatever `allowed` holds. An empty `allowed` sets no
// restriction; otherwise it must be in ascending order, as the binary search needs.
std::int32_t document_reader::cpu(const json& value, const std::string& where,
                                  std::span<const std::int32_t> allowed) const {
  const auto seen = static_cast<std::int32_t>(whole(value, where, -1, most_cpus));
  if (seen >= 0 && !allowed.empty() &&
      !std::binary_search(allowed.begin(), allowed.end(), seen)) {
    refuse(where, text::formatted("is CPU %d, which this process may not run on", seen));
  }
  return seen;
}

// Accepts only the two parallel schedules and the critical or atomic raise; a serial schedule or a
// plain raise in the document is refused. The thread count is the caller's and is not read from
// `value`.
core::step_variant document_reader::parallel_step(const json& value,
                                                  const std::string& where,
                                                  std::int32_t threads) const {
  // Returns whichever listed name the field equals. A missing field, one that is not a string and
  // an unlisted name all end in the same refusal, which lists the choices as "a" or "b".
  const auto named = [&](const char* field, std::initializer_list<const char*> names) {
    const json* found = json_reading::find(value, field);
    for (const char* name : names) {
      if (found != nullptr && found->is_string() && *found == name) {
        return std::string_view(name);
      }
    }
    std::string listed;
    for (const char* name : names) {
      listed.append(listed.empty() ? "\"" : " or \"").append(name).append("\"");
    }
    refuse(where + "." + field, "is not " + listed);
  };
  core::step_variant step;
  step.threads = threads;
  // The result is dereferenced unchecked, which rests on schedule_named knowing each name that
  // schedule_name gives. The raise below rests on the same match between raise_named and
  // raise_name.
  step.schedule = *core::schedule_named(
      named("schedule", {schedule_name(core::schedule_kind::static_blocks),
                         schedule_name(core::schedule_kind::dynamic)}));
  const json* chunk = json_reading::find(value, "chunk");
  if (chunk == nullptr) {
    refuse(where, "has no \"chunk\"");
  }
  // A static step must say 0, as it has no chunk. A dynamic one must say at least 1, for
  // step_view_at divides by it.
  step.chunk = static_cast<std::int32_t>(
      step.schedule == core::schedule_kind::static_blocks
          ? whole(*chunk, where + ".chunk", 0, 0)
          : whole(*chunk, where + ".chunk", 1, std::numeric_limits<std::int32_t>::max()));
  step.raise = *core::raise_named(named("raise", {raise_name(core::raise_kind::critical),
                                                  raise_name(core::raise_kind::atomic)}));
  return step;
}

// Checks each field by itself first, then fields against one another, then the sums over the
// threads against `expected`, and throws at the first that fails. The step's seconds and stride
// are read early because they bound the thread times and the samples further down.
step_view document_reader::step_view_at(const json& value, const std::string& where,
                                        const core::step_variant& step,
                                        const range_expectations& expected) const {
  object(value, where,
         {"team", "count", "seconds", "sample_stride", "threads_view", "samples"});
  // Worked out from the expected range and not taken from the document, so that the document's own
  // counts have something independent to agree with.
  const std::int64_t candidates =
      core::candidate_count(expected.range_start, expected.range_end);
  const auto size = static_cast<std::size_t>(step.threads);
  step_view view;
  view.team =
      static_cast<std::int32_t>(whole(value["team"], where + ".team", 0, step.threads));
  view.prime_count = static_cast<std::int32_t>(whole(
      value["count"], where + ".count", expected.prime_count, expected.prime_count));
  view.seconds = number(value["seconds"], where + ".seconds", 0.0, longest_step_seconds);
  // A stride of 0 means no samples were taken. The upper bound is at least 1 even when the range
  // has no candidates.
  view.sample_stride =
      static_cast<std::int32_t>(whole(value["sample_stride"], where + ".sample_stride", 0,
                                      std::max<std::int64_t>(1, candidates)));

  const std::string threads_where = where + ".threads_view";
  const json& threads =
      object(value["threads_view"], threads_where,
             {"candidates", "work", "handouts", "raises", "cpus", "busy_seconds",
              "idle_seconds", "first_start_seconds", "last_end_seconds"});
  const char* per_thread = size == 1 ? "value, one per thread" : "values, one per thread";
  // Every list is measured before the loop below indexes it by thread, since [] past the end of a
  // const json array is undefined.
  for (const auto& [name, unused] : threads.items()) {
    list(threads[name], threads_where + "." + name, size, per_thread);
  }
  // Totals over the threads: candidates, work and raises, in that order.
  std::int64_t sums[3] = {0, 0, 0};
  std::int64_t handouts = 0;
  std::int32_t working = 0;
  view.threads.resize(size);
  for (std::size_t thread = 0; thread < size; ++thread) {
    const std::string at = text::formatted("[%zu]", thread);
    const auto field_where = [&](const char* name) {
      return threads_where + "." + name + at;
    };
    thread_view& part = view.threads[thread];
    part.candidates =
        whole(threads["candidates"][thread], field_where("candidates"), 0, candidates);
    part.work =
        whole(threads["work"][thread], field_where("work"), 0, expected.total_work);
    // Each hand-out gives a thread at least one candidate, so there cannot be more of them than
    // the candidates just read; that field has to come first.
    part.handouts =
        whole(threads["handouts"][thread], field_where("handouts"), 0, part.candidates);
    part.raises =
        whole(threads["raises"][thread], field_where("raises"), 0, expected.prime_count);
    // A thread has hand-outs exactly when it has candidates; 5 candidates from 0 hand-outs are
    // refused here although both figures are in range.
    if ((part.handouts == 0) != (part.candidates == 0)) {
      refuse(field_where("handouts"), "disagrees with its candidates");
    }
    part.cpu = cpu(threads["cpus"][thread], field_where("cpus"), expected.allowed_cpus);
    // A thread names a CPU exactly when it tested something, so an idle one must say -1.
    if ((part.cpu < 0) != (part.candidates == 0)) {
      refuse(field_where("cpus"), "disagrees with its candidates");
    }
    const auto seconds_of = [&](const char* name) {
      return number(threads[name][thread], field_where(name), 0.0, view.seconds);
    };
    part.busy_seconds = seconds_of("busy_seconds");
    part.idle_seconds = seconds_of("idle_seconds");
    part.first_start_seconds = seconds_of("first_start_seconds");
    part.last_end_seconds = seconds_of("last_end_seconds");
    // With a step of 2.0 seconds, busy 1.5 and idle 0.5 pass, while busy 1.5 and idle 0.4 are
    // refused although each lies within the step.
    if (std::abs(part.busy_seconds + part.idle_seconds - view.seconds) >
        sum_tolerance_seconds) {
      refuse(threads_where + at, "busy and idle seconds do not add up to the step's");
    }
    // Equal times pass, so a thread that tested nothing may give 0 for both.
    if (part.first_start_seconds > part.last_end_seconds) {
      refuse(threads_where + at, "its first candidate starts after its last ends");
    }
    if (step.schedule == core::schedule_kind::static_blocks &&
        part.handouts != (part.candidates > 0 ? 1 : 0)) {
      refuse(field_where("handouts"),
             text::formatted("is %lld where the static split gives a thread one block",
                             static_cast<long long>(part.handouts)));
    }
    sums[0] += part.candidates;
    sums[1] += part.work;
    sums[2] += part.raises;
    handouts += part.handouts;
    working += part.candidates > 0 ? 1 : 0;
  }
  // Bounds on single threads do not catch work counted twice: with 100 candidates, two threads
  // claiming 60 each both pass above, but their 120 is refused here.
  if (sums[0] != candidates || sums[1] != expected.total_work ||
      sums[2] != expected.prime_count) {
    refuse(threads_where,
           text::formatted(
               "counts %lld candidates, %lld remainders and %lld primes "
               "where the range has %lld, %lld and %d",
               static_cast<long long>(sums[0]), static_cast<long long>(sums[1]),
               static_cast<long long>(sums[2]), static_cast<long long>(candidates),
               static_cast<long long>(expected.total_work), expected.prime_count));
  }
  // A dynamic schedule's hand-outs are set by its chunk and the candidates alone.
  if (step.schedule == core::schedule_kind::dynamic) {
    // Divides rounding up, because a last, partly filled chunk is a hand-out too: 1050 candidates
    // in chunks of 100 give 1149 / 100 = 11. No candidates give 0.
    const std::int64_t chunks = (candidates + step.chunk - 1) / step.chunk;
    if (handouts != chunks) {
      refuse(threads_where + ".handouts",
             text::formatted(
                 "counts %lld hand-outs where %s over %lld candidates hands out %lld",
                 static_cast<long long>(handouts), schedule_text(step).c_str(),
                 static_cast<long long>(candidates), static_cast<long long>(chunks)));
    }
  }
  // The team may be larger than the number of threads that tested something, as some may get
  // nothing, but not smaller. It must be 0 exactly when no thread tested any.
  if (view.team < working || (view.team == 0) != (working == 0)) {
    refuse(where + ".team",
           text::formatted("is %d where %d of its threads tested candidates", view.team,
                           working));
  }

  const json& samples = list(value["samples"], where + ".samples", size, per_thread);
  // A stride of 0 allows no samples and keeps the division from dividing by zero. Otherwise 1000
  // candidates at a stride of 300 allow 3 + 2 = 5 samples a thread.
  const std::size_t most_samples =
      view.sample_stride == 0
          ? 0
          : static_cast<std::size_t>(candidates / view.sample_stride + 2);
  for (std::size_t thread = 0; thread < size; ++thread) {
    const std::string lane_where =
        text::formatted("%s.samples[%zu]", where.c_str(), thread);
    const json& lane = samples[thread];
    if (!lane.is_array() || lane.size() > most_samples) {
      refuse(lane_where, text::formatted("is not a list of at most %zu", most_samples));
    }
    // Each sample's time becomes the lower bound of the next, so times in one lane may repeat but
    // not go back. It starts afresh for each thread, as lanes are not ordered against each other.
    double previous = 0.0;
    for (std::size_t at = 0; at < lane.size(); ++at) {
      const std::string sample_where = text::formatted("%s[%zu]", lane_where.c_str(), at);
      const json& entry = lane[at];
      if (!entry.is_array() || entry.size() != 2) {
        refuse(sample_where, "is not a pair");
      }
      probe_sample sample;
      sample.seconds = number(entry[0], sample_where, previous, view.seconds);
      // Indexes count candidates from 0, so the last is candidates - 1; the maximum keeps the
      // upper bound from falling to -1 when the range has none.
      sample.index = static_cast<std::int32_t>(
          whole(entry[1], sample_where, 0, std::max<std::int64_t>(0, candidates - 1)));
      previous = sample.seconds;
      view.threads[thread].samples.push_back(sample);
    }
  }
  return view;
}

namespace {

// `read(entry, where.CHUNK, chunk)` for the entry of each of `chunks` in `value`,
// which must hold one for each and no other, refused by `reader` otherwise.
template <typename Read>
void for_each_chunk(const document_reader& reader, const json& value,
                    const std::string& where, std::span<const std::int32_t> chunks,
                    Read read) {
  // Equal sizes plus a hit for each chunk rule out extra keys, provided `chunks` has no
  // duplicates, as team_chunks_of ensures. For chunks 1 and 100, the keys "1" and "7" pass here,
  // and the lookup of 100 then fails.
  if (!value.is_object() || value.size() != chunks.size()) {
    reader.refuse(where, "does not hold one cost for each chunk");
  }
  // Entries are visited in the order of `chunks`, not of the document, so what `read` collects
  // comes out in that order.
  for (const std::int32_t chunk : chunks) {
    const json* entry = json_reading::find(value, std::to_string(chunk));
    if (entry == nullptr) {
      reader.refuse(where, text::formatted("has no cost of chunks of %d", chunk));
    }
    read(*entry, text::formatted("%s.%d", where.c_str(), chunk), chunk);
  }
}

}  // namespace

team_costs document_reader::team_costs_at(const json& value, const std::string& where,
                                          std::int32_t threads,
                                          std::span<const std::int32_t> chunks) const {
  // The holds are timed only where the whole team's queue is timed too; a document
  // without them is read as before.
  const bool held = value.is_object() && value.contains("hold_seconds");
  // The two lists of names differ only in "hold_seconds", so the field is demanded when present
  // and its absence is no fault.
  if (held) {
    object(value, where,
           {"threads", "team", "region_seconds", "slice", "raise_seconds",
            "handout_seconds", "hold_seconds"});
  } else {
    object(value, where,
           {"threads", "team", "region_seconds", "slice", "raise_seconds",
            "handout_seconds"});
  }
  team_costs costs;
  costs.threads = static_cast<std::int32_t>(
      whole(value["threads"], where + ".threads", threads, threads));
  // At least 1 here, where step_view_at also takes 0 for a step in which nothing was tested.
  costs.team =
      static_cast<std::int32_t>(whole(value["team"], where + ".team", 1, threads));
  costs.region_seconds = number(value["region_seconds"], where + ".region_seconds", 0.0,
                                region_limit_seconds);
  const json& slice =
      object(value["slice"], where + ".slice", {"start", "candidates", "primes"});
  costs.slice_start =
      static_cast<std::int32_t>(whole(slice["start"], where + ".slice.start", 3,
                                      std::numeric_limits<std::int32_t>::max()));
  costs.slice_candidates = static_cast<std::int32_t>(
      whole(slice["candidates"], where + ".slice.candidates", 1, 1 << 24));
  // The primes are bounded by the slice's candidates, which must therefore be read first.
  costs.slice_primes = static_cast<std::int32_t>(
      whole(slice["primes"], where + ".slice.primes", 0, costs.slice_candidates));
  const json& raises = object(
      value["raise_seconds"], where + ".raise_seconds",
      {raise_name(core::raise_kind::critical), raise_name(core::raise_kind::atomic)});
  // The bounds reach below zero, so a negative estimate is accepted, for these costs and for the
  // hand-outs below; the holds further down must be 0 or more. Keys come from raise_name, while
  // the paths in the messages are spelled out by hand.
  costs.critical_seconds = estimates(raises[raise_name(core::raise_kind::critical)],
                                     where + ".raise_seconds.critical",
                                     -cost_limit_seconds, cost_limit_seconds);
  costs.atomic_seconds =
      estimates(raises[raise_name(core::raise_kind::atomic)],
                where + ".raise_seconds.atomic", -cost_limit_seconds, cost_limit_seconds);
  for_each_chunk(*this, value["handout_seconds"], where + ".handout_seconds", chunks,
                 [&](const json& cost, const std::string& at, std::int32_t chunk) {
                   costs.handout_seconds.emplace_back(
                       chunk,
                       estimates(cost, at, -cost_limit_seconds, cost_limit_seconds));
                 });
  if (held) {
    const std::string hold_where = where + ".hold_seconds";
    const json& holds = object(value["hold_seconds"], hold_where,
                               {raise_name(core::raise_kind::critical),
                                raise_name(core::raise_kind::atomic), "handout"});
    // Set only here, so that teams_costs_json writes the holds back just when the document had
    // them.
    costs.holds.timed = true;
    costs.holds.critical_seconds =
        number(holds[raise_name(core::raise_kind::critical)], hold_where + ".critical",
               0.0, cost_limit_seconds);
    costs.holds.atomic_seconds = number(holds[raise_name(core::raise_kind::atomic)],
                                        hold_where + ".atomic", 0.0, cost_limit_seconds);
    // Asks for the same chunks as the hand-out costs above, so the two vectors match entry for
    // entry. Each hold is a single figure, not a list of estimates.
    for_each_chunk(*this, holds["handout"], hold_where + ".handout", chunks,
                   [&](const json& hold, const std::string& at, std::int32_t chunk) {
                     costs.holds.handout_seconds.emplace_back(
                         chunk, number(hold, at, 0.0, cost_limit_seconds));
                   });
  }
  return costs;
}

// The document must list the teams in the order of `teams`, one entry for each; an entry's thread
// count has to equal that of the team at its position.
std::vector<team_costs> document_reader::teams_costs_at(const json& value,
                                                        const std::string& where,
                                                        const team_chunks& teams,
                                                        const char* what) const {
  const json& costs = list(value, where, teams.size(), what);
  std::vector<team_costs> read;
  for (const auto& [threads, chunks] : teams) {
    // The number of teams read so far is the index of the next one. Both uses are evaluated before
    // push_back adds to the vector.
    read.push_back(team_costs_at(costs[read.size()],
                                 text::formatted("%s[%zu]", where.c_str(), read.size()),
                                 threads, chunks));
  }
  return read;
}

// Called for its refusals alone: each end is read with equal bounds, so anything but the expected
// value throws, and the numbers themselves are dropped.
void document_reader::range_at(const json& value, const std::string& where,
                               const range_expectations& expected) const {
  const json& range = object(value, where, {"start", "end"});
  whole(range["start"], where + ".start", expected.range_start, expected.range_start);
  whole(range["end"], where + ".end", expected.range_end, expected.range_end);
}

}  // namespace tally::views::detail
