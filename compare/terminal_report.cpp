// The figures are the programs' own reported seconds; process wall time and
// processor use are shown beside them to tell when a measurement is suspect.
#include <algorithm>
#include <cmath>

#include "compare/formatted.hpp"
#include "compare/report.hpp"

namespace tally::compare {
namespace {

// A bar of eighth blocks: the full width is as many times the serial speed as the
// program has threads.
std::string speedup_bar(const program_result& result) {
  constexpr int width = 16;
  static const char* const eighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  const double fraction = std::clamp(result.speedup / result.threads, 0.0, 1.0);
  const auto total_eighths = static_cast<int>(std::lround(fraction * width * 8));
  std::string bar;
  for (int cell = 0; cell < total_eighths / 8; ++cell) {
    bar += "█";
  }
  bar += eighths[total_eighths % 8];
  return bar;
}

std::string runs_phrase(const settings& used) {
  std::string phrase =
      std::to_string(used.runs) + (used.runs == 1 ? " run" : " runs") + " each";
  if (used.warmup_runs == 0) {
    phrase += " without warm-up";
  } else {
    phrase += " after " + std::to_string(used.warmup_runs) +
              (used.warmup_runs == 1 ? " warm-up" : " warm-ups");
  }
  return phrase + ", interleaved";
}

std::string placement_phrase(binding placement) {
  switch (placement) {
    case binding::spread:
      return "2 threads spread over cores";
    case binding::close:
      return "2 threads on neighbouring cores";
    case binding::none:
      return "2 threads placed by the system";
  }
  return "";
}

}  // namespace

std::string terminal_report(const comparison& done) {
  std::string text = "tally_compare: " + runs_phrase(done.used) + "; " +
                     placement_phrase(done.used.placement) + "; " +
                     std::to_string(done.host.cores) + " cores" +
                     (done.host.cpu.empty() ? "" : " (" + done.host.cpu + ")") +
                     "; built with " + done.host.compiler + "\n";
  text += formatted("all five agree: %d primes in %d - %d\n\n", done.prime_count,
                    done.range_start, done.range_end);
  text += formatted("%-13s %10s %7s %7s %7s %9s %6s %11s %9s %8s\n", "program",
                    "median [s]", "min", "max", "± MAD", "speed-up", "bound",
                    "efficiency", "wall [s]", "cpu use");
  std::string notes;
  for (const program_result& result : done.results) {
    const std::string bound = is_serial(result) ? "–" : formatted("%.2f", result.bound);
    const std::string efficiency =
        is_serial(result) ? "–" : formatted("%.0f%%", result.efficiency * 100.0);
    // The dash is one column in three bytes, which printf would count as three.
    const auto padded = [](const std::string& cell, int columns) {
      const bool wide = cell == "–";
      return std::string(static_cast<std::size_t>(std::max(
                             0, columns - (wide ? 1 : static_cast<int>(cell.size())))),
                         ' ') +
             cell;
    };
    text += formatted("%-13s %10.3f %7.3f %7.3f %6.3f %9.2f ", result.name.c_str(),
                      result.median, result.min, result.max, result.mad, result.speedup);
    text += padded(bound, 6) + " " + padded(efficiency, 11);
    text += formatted(" %9.3f %8.2f", result.wall_median, result.cpu_use_median);
    text += (is_serial(result) ? "" : "  " + speedup_bar(result)) + "\n";

    if (!is_serial(result) && result.cpu_use_median < 1.5) {
      notes += formatted(
          "note: %s used %.2f processors while it ran: its two threads seem to have "
          "shared one core, so its speed-up says little\n",
          result.name.c_str(), result.cpu_use_median);
    }
    // The bound counts work only; passing it by more than noise means the
    // measurement, not the schedule, is off.
    if (!is_serial(result) && result.speedup > result.bound * 1.01) {
      notes += formatted(
          "note: %s reached %.2f, above the %.2f its schedule allows: treat its "
          "figures as suspect\n",
          result.name.c_str(), result.speedup, result.bound);
    }
    if (result.efficiency > 1.0) {
      notes += formatted(
          "note: %s is %.0f%% efficient, more than %d threads can give: treat its "
          "figures as suspect\n",
          result.name.c_str(), result.efficiency * 100.0, result.threads);
    }
  }
  if (!notes.empty()) {
    text += "\n" + notes;
  }
  return text;
}

}  // namespace tally::compare
