// The probe's part of the terminal report. Losses are the seconds each cost adds to
// the slowest thread, which sets the step's time, each cost counted per thread;
// the table's views are of both threads, so that a user sees what each did.
#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/confidence.hpp"
#include "report/cost_text.hpp"
#include "report/report.hpp"
#include "statistics/summary.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"
#include "text/step_text.hpp"

namespace tally::compare {
namespace {

std::string cost_text(const construct_cost& cost) {
  return short_time(cost.median_seconds) + " ± " + short_time(cost.mad_seconds);
}

// "a / b" for the two threads' values.
template <typename Value>
std::string pair_text(const std::array<thread_part, 2>& threads, Value value) {
  return value(threads[0]) + " / " + value(threads[1]);
}

// What the losses line says of one cost: its seconds, or that it cannot be told.
struct cost_shown {
  double seconds = 0.0;
  std::string text;
};

// The median over the rounds of the cost of `why`'s raise (`raise`) or of its
// hand-out; the full probe's when no round timed them.
cost_shown shown_cost(const comparison& done, const explanation& why, bool raise) {
  const double full = raise ? why.costs.raise_seconds : why.costs.handout_seconds;
  if (done.round_costs.empty()) {
    return {std::max(0.0, full), "at " + short_time(full)};
  }
  const cost_over_rounds* found = nullptr;
  if (raise) {
    for (const auto& [kind, cost] : done.raise_costs) {
      found = kind == why.variant.raise ? &cost : found;
    }
  } else {
    for (const auto& [chunk, cost] : done.handout_costs) {
      found = chunk == why.variant.chunk ? &cost : found;
    }
  }
  if (found == nullptr || !found->resolved) {
    return {0.0, found == nullptr ? "untimed"
                 : found->judged  ? cost_text(*found)
                                  : "at 0 ns"};
  }
  return {found->seconds.value, "at " + short_time(found->seconds.value)};
}

// The step's losses against an even share, largest first, each cost per thread: what
// the slowest thread pays, which sets the step's time.
std::string losses_line(const comparison& done, const program_result& result) {
  const explanation& why = *result.why;
  const prediction& predicted = why.predicted;
  const cost_shown raise = shown_cost(done, why, true);
  const cost_shown handout = shown_cost(done, why, false);
  const char* raise_name =
      why.variant.raise == raise_kind::atomic ? "atomic updates" : "critical sections";
  const double raise_seconds = static_cast<double>(why.slowest_raises) * raise.seconds;
  const double handout_seconds =
      static_cast<double>(why.slowest_handouts) * handout.seconds;
  std::vector<std::pair<double, std::string>> losses = {
      // A dynamic schedule's slowest thread may hold a hair less than an even share.
      {predicted.uneven_seconds,
       formatted("uneven shares: %.3f s", std::max(0.0, predicted.uneven_seconds))},
      {raise_seconds, digits_grouped(why.slowest_raises) + " " + raise_name +
                          " per thread " + raise.text +
                          formatted(": %.3f s", raise_seconds)},
      {predicted.team_start_seconds,
       formatted("team start %.3f s", predicted.team_start_seconds)},
  };
  if (why.handouts > 2) {
    losses.emplace_back(handout_seconds, digits_grouped(why.slowest_handouts) +
                                             " hand-outs per thread " + handout.text +
                                             formatted(": %.3f s", handout_seconds));
  }
  std::stable_sort(losses.begin(), losses.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string line = result.name + ": ";
  for (std::size_t at = 0; at < losses.size(); ++at) {
    line += (at == 0 ? "" : "; ") + losses[at].second;
  }
  return line + "\n";
}

std::string predicted_text(const explanation& why, bool by_rounds) {
  if (!by_rounds) {
    return formatted("%.2f", why.predicted.speedup);
  }
  if (why.round_speedups.size() < fewest_rounds_to_judge) {
    return formatted("%.2f", why.round_predicted.value);
  }
  return formatted("%.2f [%.2f, %.2f]", why.round_predicted.value,
                   why.round_predicted.range.low, why.round_predicted.range.high);
}

// The costs timed after each round, and the cache line's transfer between the places.
std::string round_costs_text(const comparison& done) {
  const bool judged = done.round_costs.size() >= fewest_rounds_to_judge;
  std::string text = formatted(
      "costs timed after each of the %zu rounds in the programs' own loops, %s:\n  ",
      done.round_costs.size(),
      judged ? "median [95% interval]" : "median, too few rounds for an interval");
  std::string parts;
  for (const auto& [raise, cost] : done.raise_costs) {
    parts += (parts.empty() ? "" : "; ") + std::string(raise_text(raise)) + " " +
             cost_text(cost);
  }
  for (const auto& [chunk, cost] : done.handout_costs) {
    parts += (parts.empty() ? "" : "; ") + formatted("hand-out of dynamic,%d ", chunk) +
             cost_text(cost);
  }
  text += parts + "\n";
  const round_findings& first = done.round_costs.front();
  if (done.transfer.seconds.value > 0.0) {
    text +=
        formatted("cache line between CPUs %d and %d: ", first.cpus[0], first.cpus[1]);
    std::vector<double> transfers;
    for (const round_findings& round : done.round_costs) {
      transfers.push_back(round.transfer_seconds);
    }
    if (const auto& groups = done.transfer_groups_seen) {
      std::vector<double> near;
      double far_least = 1e9;
      double far_most = 0.0;
      for (const std::size_t round : groups->near) {
        near.push_back(transfers[round]);
      }
      for (const std::size_t round : groups->far) {
        far_least = std::min(far_least, transfers[round]);
        far_most = std::max(far_most, transfers[round]);
      }
      text += short_time(statistics::median(near)) + ", " +
              time_range(far_least, far_most) +
              formatted(" in %zu of %zu rounds\n", groups->far.size(), transfers.size());
    } else if (short_time(done.transfer.least) == short_time(done.transfer.most)) {
      text += short_time(done.transfer.seconds.value) + "\n";
    } else {
      text += short_time(done.transfer.seconds.value) +
              formatted(" (%s to %s over the rounds)\n",
                        short_time(done.transfer.least).c_str(),
                        short_time(done.transfer.most).c_str());
    }
  }
  return text;
}

// Round by round, when the transfers fell into groups: how the program with the most
// to pay for its constructs followed them.
std::string rounds_table(const comparison& done) {
  if (!done.transfer_groups_seen) {
    return "";
  }
  const program_result* followed = nullptr;
  double most = -1.0;
  for (const program_result& result : done.results) {
    if (result.why && !result.why->round_speedups.empty()) {
      const double paid =
          result.why->predicted.handout_seconds + result.why->predicted.raise_seconds;
      if (paid > most) {
        most = paid;
        followed = &result;
      }
    }
  }
  if (followed == nullptr) {
    return "";
  }
  const std::vector<double>& serial = done.results.front().seconds;
  std::string text = formatted("%-7s %10s %8s %10s %10s\n", "round", "transfer", "group",
                               (followed->name + " predicted").c_str(), "measured");
  for (std::size_t round = 0; round < done.round_costs.size(); ++round) {
    const bool far = std::find(done.transfer_groups_seen->far.begin(),
                               done.transfer_groups_seen->far.end(),
                               round) != done.transfer_groups_seen->far.end();
    text += formatted("%-7zu %10s %8s %10.2f %10.2f\n", round + 1,
                      short_time(done.round_costs[round].transfer_seconds).c_str(),
                      far ? "far" : "near", followed->why->round_speedups[round],
                      serial[round] / followed->seconds[round]);
  }
  return text;
}

}  // namespace

std::string why_report(const comparison& done) {
  if (!done.probe) {
    return "";
  }
  const probe_findings& probe = *done.probe;
  const bool by_rounds = !done.round_costs.empty();
  std::string text = formatted(
      "\nwhy, from tally_probe (each step run again in one process, %s threads, its "
      "test instrumented):\n",
      probe.steps.front().step.threads == 2
          ? "two"
          : std::to_string(probe.steps.front().step.threads).c_str());
  // Balance is of busy time; the rate beside it says where work per thread differs
  // because the threads ran at different speeds rather than for different times.
  text += formatted("%-11s %8s %18s %5s %7s %11s\n", "program", "speed-up",
                    by_rounds ? "predicted [95%]" : "predicted", by_rounds ? "in it" : "",
                    "balance", "rate [M/s]");
  std::string shares =
      formatted("each thread, the first / the second:\n%-11s %14s %18s %11s\n", "program",
                "work [M]", "hand-outs", "idle [ms]");
  std::string losses;
  for (const program_result& result : done.results) {
    if (!result.why) {
      continue;
    }
    const explanation& why = *result.why;
    const step_seen& step = probe.steps[why.step];
    text += formatted("%-11s %8.2f %18s %5s %6.0f%% ", result.name.c_str(),
                      result.speedup, predicted_text(why, by_rounds).c_str(),
                      !by_rounds                                           ? ""
                      : why.round_speedups.size() < fewest_rounds_to_judge ? "–"
                      : why.measured_in_prediction                         ? "yes"
                                                                           : "no",
                      why.time_balance * 100.0);
    text += formatted("%11s\n", pair_text(step.threads, [](const thread_part& part) {
                                  return part.busy_seconds > 0.0
                                             ? formatted("%.0f",
                                                         static_cast<double>(part.work) /
                                                             part.busy_seconds / 1e6)
                                             : std::string("–");
                                }).c_str());
    shares += formatted("%-11s ", result.name.c_str());
    shares += formatted("%14s ", pair_text(step.threads, [](const thread_part& part) {
                                   return formatted("%.1f",
                                                    static_cast<double>(part.work) / 1e6);
                                 }).c_str());
    shares += formatted("%18s ", pair_text(step.threads, [](const thread_part& part) {
                                   return digits_grouped(part.handouts);
                                 }).c_str());
    shares += formatted("%11s\n", pair_text(step.threads, [](const thread_part& part) {
                                    return formatted("%.1f", part.idle_seconds * 1e3);
                                  }).c_str());
    losses += losses_line(done, result);
  }
  text += shares + losses;
  for (const program_result& result : done.results) {
    if (!result.not_explained.empty()) {
      text += result.not_explained + "\n";
    }
  }
  if (by_rounds) {
    text += round_costs_text(done) + rounds_table(done);
    text +=
        "team start " + cost_text(probe.team_start) +
        formatted(" (median ± MAD, %d fresh processes)\n", probe.team_start.repetitions);
  } else {
    if (!done.round_costs_failure.empty()) {
      text += "predicted from the full probe's costs alone: " + done.round_costs_failure +
              "\n";
    }
    std::string handouts;
    std::int32_t repetitions =
        std::max(probe.critical.repetitions, probe.atomic.repetitions);
    for (const handout_cost& handout : probe.handouts) {
      handouts += (handouts.empty() ? "" : ", ") + cost_text(handout.cost) +
                  formatted(" (dynamic,%d)", handout.chunk);
      repetitions = std::max(repetitions, handout.cost.repetitions);
    }
    text += "costs here, two threads, median ± MAD: team start " +
            cost_text(probe.team_start) +
            formatted(" (%d fresh processes);\n", probe.team_start.repetitions) + "  " +
            (handouts.empty() ? "" : "hand-out " + handouts + "; ") +
            "critical section " + cost_text(probe.critical) + "; atomic update " +
            cost_text(probe.atomic) +
            formatted(" (at most %d repetitions each)\n", repetitions);
  }
  text += "instrumented steps against plain ones:";
  for (std::size_t at = 0; at < probe.steps.size(); ++at) {
    const step_seen& step = probe.steps[at];
    text +=
        formatted("%s %s %+.1f%%", at == 0 ? "" : ",", schedule_text(step.step).c_str(),
                  (step.seconds / step.plain_seconds - 1.0) * 100.0);
  }
  text += "\n";
  return text;
}

std::string what_if_report(const comparison& done) {
  if (done.what_if.empty()) {
    return "";
  }
  std::string timed;
  if (done.probe) {
    for (const handout_cost& handout : done.probe->handouts) {
      timed += (timed.empty() ? "" : ", ") + std::to_string(handout.chunk);
    }
  }
  std::string text =
      "\nwhat if: predicted speed-ups of a model, not measurements (costs measured with "
      "two threads; hand-outs costed as those of the chunks timed, " +
      (timed.empty() ? std::string("none") : timed) +
      ", the nearest below or else the smallest; raises as atomic updates):\n";
  text += formatted("%-13s", "schedule");
  for (const std::int32_t threads : what_if_threads) {
    text += formatted(" %10d threads", threads);
  }
  text += "\n";
  for (const std::int32_t chunk : what_if_chunks) {
    text += formatted("%-13s",
                      chunk == 0 ? "static" : formatted("dynamic,%d", chunk).c_str());
    for (const what_if_case& entry : done.what_if) {
      if (entry.chunk == chunk) {
        text += formatted(" %18.2f", entry.speedup);
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace tally::compare
