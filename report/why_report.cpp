// The probe's part of the terminal report. Losses are the seconds each cost adds to
// the slowest thread, which sets the step's time; counts are of both threads, so
// that a user sees what the program did in all.
#include <algorithm>
#include <utility>

#include "report/report.hpp"
#include "text/formatted.hpp"
#include "text/step_text.hpp"

namespace tally::compare {
namespace {

// 1500000 as "1 500 000".
std::string digits_grouped(std::int64_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    const std::size_t left = digits.size() - at;
    if (at > 0 && left % 3 == 0 && digits[at - 1] != '-') {
      text += ' ';
    }
    text += digits[at];
  }
  return text;
}

// Seconds in the unit that keeps them readable: ns, µs or ms.
std::string short_time(double seconds) {
  const double magnitude = std::abs(seconds);
  // Below the last digit shown, a sign would only say which way the noise fell.
  if (magnitude < 0.5e-9) {
    return "0 ns";
  }
  if (magnitude < 1e-6) {
    return formatted("%.0f ns", seconds * 1e9);
  }
  if (magnitude < 1e-3) {
    return formatted("%.0f µs", seconds * 1e6);
  }
  return formatted("%.1f ms", seconds * 1e3);
}

std::string cost_text(const construct_cost& cost) {
  return short_time(cost.median_seconds) + " ± " + short_time(cost.mad_seconds);
}

// "a / b" for the two threads' values.
template <typename Value>
std::string pair_text(const std::array<thread_part, 2>& threads, Value value) {
  return value(threads[0]) + " / " + value(threads[1]);
}

std::string losses_line(const program_result& result) {
  const explanation& why = *result.why;
  const prediction& predicted = why.predicted;
  const char* raise_name =
      why.variant.raise == raise_kind::atomic ? "atomic updates" : "critical sections";
  std::vector<std::pair<double, std::string>> losses = {
      // A dynamic schedule's slowest thread may hold a hair less than an even share.
      {predicted.uneven_seconds,
       formatted("uneven shares: %.3f s", std::max(0.0, predicted.uneven_seconds))},
      {predicted.raise_seconds, digits_grouped(why.raises) + " " + raise_name + " at " +
                                    short_time(why.costs.raise_seconds) +
                                    formatted(": %.3f s", predicted.raise_seconds)},
      {predicted.team_start_seconds,
       formatted("team start %.3f s", predicted.team_start_seconds)},
  };
  if (why.handouts > 2) {
    losses.emplace_back(predicted.handout_seconds,
                        digits_grouped(why.handouts) + " hand-outs at " +
                            short_time(why.costs.handout_seconds) +
                            formatted(": %.3f s", predicted.handout_seconds));
  }
  std::stable_sort(losses.begin(), losses.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string line = result.name + ": ";
  for (std::size_t at = 0; at < losses.size(); ++at) {
    line += (at == 0 ? "" : "; ") + losses[at].second;
  }
  return line + "\n";
}

}  // namespace

std::string why_report(const comparison& done) {
  if (!done.probe) {
    return "";
  }
  const probe_findings& probe = *done.probe;
  std::string text = formatted(
      "\nwhy, from tally_probe (each step run again in one process, %s threads, its "
      "test instrumented):\n",
      probe.steps.front().step.threads == 2
          ? "two"
          : std::to_string(probe.steps.front().step.threads).c_str());
  text += formatted("%-13s %9s %10s %13s %22s %22s %16s\n", "program", "speed-up",
                    "predicted", "load balance", "work per thread [M]",
                    "hand-outs per thread", "idle [ms]");
  std::string losses;
  for (const program_result& result : done.results) {
    if (!result.why) {
      continue;
    }
    const step_seen& step = probe.steps[result.why->step];
    text += formatted("%-13s %9.2f %10.2f %12.0f%% ", result.name.c_str(), result.speedup,
                      result.why->predicted.speedup, result.why->load_balance * 100.0);
    text += formatted("%22s ", pair_text(step.threads, [](const thread_part& part) {
                                 return formatted("%.1f",
                                                  static_cast<double>(part.work) / 1e6);
                               }).c_str());
    text += formatted("%22s ", pair_text(step.threads, [](const thread_part& part) {
                                 return digits_grouped(part.handouts);
                               }).c_str());
    text += formatted("%16s\n", pair_text(step.threads, [](const thread_part& part) {
                                  return formatted("%.1f", part.idle_seconds * 1e3);
                                }).c_str());
    losses += losses_line(result);
  }
  text += losses;
  for (const program_result& result : done.results) {
    if (!result.not_explained.empty()) {
      text += result.not_explained + "\n";
    }
  }
  std::string handouts;
  std::int32_t repetitions =
      std::max(probe.critical.repetitions, probe.atomic.repetitions);
  // A cost is a small difference of two timings; other load on the machine swamps it.
  const auto is_rough = [](const construct_cost& cost) {
    return cost.median_seconds < 0.0 || cost.mad_seconds > cost.median_seconds / 2.0;
  };
  bool rough =
      is_rough(probe.team_start) || is_rough(probe.critical) || is_rough(probe.atomic);
  for (const handout_cost& handout : probe.handouts) {
    handouts += (handouts.empty() ? "" : ", ") + cost_text(handout.cost) +
                formatted(" (dynamic,%d)", handout.chunk);
    repetitions = std::max(repetitions, handout.cost.repetitions);
    rough = rough || is_rough(handout.cost);
  }
  text += "costs here, two threads, median ± MAD: team start " +
          cost_text(probe.team_start) +
          formatted(" (%d fresh processes);\n", probe.team_start.repetitions) + "  " +
          (handouts.empty() ? "" : "hand-out " + handouts + "; ") + "critical section " +
          cost_text(probe.critical) + "; atomic update " + cost_text(probe.atomic) +
          formatted(" (at most %d repetitions each)\n", repetitions);
  text += "instrumented steps against plain ones:";
  for (std::size_t at = 0; at < probe.steps.size(); ++at) {
    const step_seen& step = probe.steps[at];
    text +=
        formatted("%s %s %+.1f%%", at == 0 ? "" : ",", schedule_text(step.step).c_str(),
                  (step.seconds / step.plain_seconds - 1.0) * 100.0);
  }
  text += "\n";
  if (rough) {
    text +=
        "note: a cost spreads wide (its MAD above half its median, or a median below "
        "0): the machine was busy while tally_probe ran, or the cost is below what it "
        "can tell apart; the predictions are as rough\n";
  }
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
