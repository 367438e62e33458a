// The checks every reader of the probe's documents makes, in the same words wherever
// a field is read, and the writers of the records they share. Private to tally::views.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "views/probe_views.hpp"

namespace tally::views::detail {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// No step of this workload takes so long, however slow the machine.
inline constexpr double longest_step_seconds = 1000.0;
// A cost is a difference of two timings over the events each thread meets: a few
// events (chunks of 1000 over a slice) on a busy machine can put it a millisecond
// either side; a tenth of a second a hand-out or a raise is no measurement.
inline constexpr double cost_limit_seconds = 0.1;
// A region of a standing team costs far less, even on CPUs shared with others.
inline constexpr double region_limit_seconds = 1.0;
// The system gives a process at most this many CPUs.
inline constexpr std::int64_t most_cpus = 1 << 16;
// A document holds at most this many repetitions of a timing.
inline constexpr std::size_t most_repetitions = 1000;

// `view` as `{"team", "count", "seconds", "sample_stride", "threads_view", "samples"}`,
// each of the threads' fields a list with one entry per thread.
ordered_json step_view_json(const step_view& view);

// Each team's costs as `{"threads", "team", "region_seconds", "slice",
// "raise_seconds", "handout_seconds"}`, every cost a list of its estimates.
ordered_json teams_costs_json(const std::vector<team_costs>& teams);

// Teams by their threads, each with the chunks its costs must hold a hand-out for.
using team_chunks = std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>>;

// Each team of `steps`, ascending, with the chunks of its dynamic steps, ascending:
// the costs a document must hold for them.
team_chunks team_chunks_of(std::span<const core::step_variant> steps);

// Refuses, by throwing `probe_error` whose message is `prefix`, where and what.
struct document_reader {
  std::string prefix;  // "" for the full probe, "with --sweep: " and so on

  [[noreturn]] void refuse(const std::string& where, const std::string& what) const;

  // `text` as one JSON document no deeper than ours nest.
  json parsed(std::string_view text) const;
  // `value` as an object of exactly `names`.
  const json& object(const json& value, const std::string& where,
                     std::initializer_list<const char*> names) const;
  std::int64_t whole(const json& value, const std::string& where, std::int64_t low,
                     std::int64_t high) const;
  double number(const json& value, const std::string& where, double low,
                double high) const;
  // `value` as a list of `size` entries, `what` naming them.
  const json& list(const json& value, const std::string& where, std::size_t size,
                   const char* what) const;
  // `value` as a list of one to `most_repetitions` numbers from `low` to `high`.
  std::vector<double> estimates(const json& value, const std::string& where, double low,
                                double high) const;
  // The schedule, chunk and raise at `value`'s fields of those names, a step the
  // parallel loop can be, on `threads` threads.
  core::step_variant parallel_step(const json& value, const std::string& where,
                                   std::int32_t threads) const;

  // A step view of `step` over the range of `expected`: one entry per thread of the
  // step in every list, candidates, remainders and primes summing to the range's,
  // hand-outs the schedule's, busy and idle time the step's, samples within the step
  // and the range, and a team no smaller than the threads that worked nor larger than
  // the step asks for.
  step_view step_view_at(const json& value, const std::string& where,
                         const core::step_variant& step,
                         const range_expectations& expected) const;

  // A CPU a thread was seen on: -1 for none, else one of `allowed` when that is known.
  std::int32_t cpu(const json& value, const std::string& where,
                   std::span<const std::int32_t> allowed) const;

  // A team's costs on `threads` threads, with a hand-out cost for each of `chunks`.
  team_costs team_costs_at(const json& value, const std::string& where,
                           std::int32_t threads,
                           std::span<const std::int32_t> chunks) const;
  // `value` as a list of one team's costs for each of `teams`, in order, `what`
  // naming them.
  std::vector<team_costs> teams_costs_at(const json& value, const std::string& where,
                                         const team_chunks& teams,
                                         const char* what) const;
  // `value` as `{"start", "end"}`, the range of `expected`.
  void range_at(const json& value, const std::string& where,
                const range_expectations& expected) const;
};

}  // namespace tally::views::detail
