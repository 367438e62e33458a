// Read as strictly as the full probe's document: a cost that is not the step's would
// move a prediction as surely as a true one.
#include "views/round_costs_document.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "text/formatted.hpp"
#include "views/document_reader.hpp"

namespace tally::views {
using text::formatted;
namespace {

using detail::json;
using detail::ordered_json;

// A transfer between two threads sharing one CPU waits for a time slice, far less
// than a second.
constexpr double transfer_limit_seconds = 1.0;

}  // namespace

// Everything sits under the single field `round_costs`, which the reader opens first.
std::string round_costs_json(const round_costs& costs) {
  const ordered_json written = {{"round_costs",
                                 {{"teams", detail::teams_costs_json(costs.teams)},
                                  {"threads", costs.threads},
                                  {"cpus", costs.cpus},
                                  {"transfer_seconds", costs.transfer_seconds},
                                  {"transfers", costs.transfers}}}};
  return written.dump() + "\n";
}

round_costs read_round_costs_document(std::string_view text,
                                      std::span<const core::step_variant> probed,
                                      std::span<const std::int32_t> allowed_cpus) {
  const detail::document_reader reader{"with --round-costs: "};
  const json document = reader.parsed(text);
  reader.object(document, "its output", {"round_costs"});
  // `round` refers into `document`, as `costs` and `cpus` below do, so `document` has to outlive
  // them.
  const json& round =
      reader.object(document["round_costs"], "round_costs",
                    {"teams", "threads", "cpus", "transfer_seconds", "transfers"});
  // The teams and chunks to expect come from the full probe's steps, so this document cannot
  // choose which costs it brings.
  const auto teams = detail::team_chunks_of(probed);
  round_costs read;
  // The length is checked against `teams` here, which keeps the indexing in the loop within the
  // list.
  const json& costs = reader.list(round["teams"], "round_costs.teams", teams.size(),
                                  "teams' costs, one per team of the programs' steps");
  for (const auto& [threads, chunks] : teams) {
    // The number of teams read so far is also the index of the next entry, so `where` has to be
    // built before the push.
    const std::string where =
        text::formatted("round_costs.teams[%zu]", read.teams.size());
    read.teams.push_back(
        reader.team_costs_at(costs[read.teams.size()], where, threads, chunks));
    // Costs timed on fewer threads than the steps ask for are another team's.
    if (read.teams.back().team != threads) {
      reader.refuse(where + ".team", text::formatted("is %d where its steps ask for %d",
                                                     read.teams.back().team, threads));
    }
  }
  // The teams ascend by threads, so the last is the largest: for teams of 4 and 8, the transfer's
  // team may have 1 to 8 threads. With no steps probed, only 1 is left.
  const std::int32_t largest = teams.empty() ? 1 : teams.back().first;
  read.threads = static_cast<std::int32_t>(
      reader.whole(round["threads"], "round_costs.threads", 1, largest));
  // `read.threads` sets the length this list must have, so it is read and bounded first.
  const json& cpus = reader.list(
      round["cpus"], "round_costs.cpus", static_cast<std::size_t>(read.threads),
      read.threads == 1 ? "CPU, one per thread" : "CPUs, one per thread");
  for (std::size_t thread = 0; thread < cpus.size(); ++thread) {
    read.cpus.push_back(reader.cpu(
        cpus[thread], text::formatted("round_costs.cpus[%zu]", thread), allowed_cpus));
  }
  read.transfer_seconds =
      reader.number(round["transfer_seconds"], "round_costs.transfer_seconds", 0.0,
                    transfer_limit_seconds);
  // The upper bound is the largest 32-bit value, so the cast cannot change the count.
  read.transfers = static_cast<std::int32_t>(
      reader.whole(round["transfers"], "round_costs.transfers", 0,
                   std::numeric_limits<std::int32_t>::max()));
  // Count and seconds must be both zero or both not: 200 transfers in 0.0 seconds are refused, and
  // so is a time without transfers. A lone thread has no partner, so it must report none. Two
  // threads with neither still pass.
  if ((read.transfers == 0) != (read.transfer_seconds == 0.0) ||
      (read.threads == 1 && read.transfers != 0)) {
    reader.refuse("round_costs.transfers",
                  "disagrees with its team and its transfer's seconds");
  }
  return read;
}

}  // namespace tally::views
