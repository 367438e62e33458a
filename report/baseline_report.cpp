// The terminal's section on an earlier run: each program then and now, the change
// with its interval, how far the machine moved, each parallel program's speed-up then
// and now, and what differs between the two runs.
#include <algorithm>
#include <cmath>

#include "analysis/baseline_change.hpp"
#include "analysis/confidence.hpp"
#include "report/report.hpp"
#include "report/verdict_text.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"

namespace tally::compare {
namespace {

// The heads of a change's cells, as `change_cells` fills them.
std::string change_heads(bool decided) {
  return decided ? formatted("%25s  %s", "change [95% interval]", "verdict")
                 : formatted("%25s", "change");
}

// A change in percent with its interval and the verdict on it; from too few runs on
// either side, the change alone.
std::string change_cells(double change, const statistics::interval& range,
                         std::size_t runs, const char* verdict, bool coloured) {
  if (!rounds_decide(runs)) {
    return formatted("%25s", formatted("%+.1f%%", unsigned_zero(change, 1)).c_str());
  }
  return formatted("%25s  ",
                   formatted("%+.1f%% [%+.1f%%, %+.1f%%]", unsigned_zero(change, 1),
                             unsigned_zero(range.low, 1), unsigned_zero(range.high, 1))
                       .c_str()) +
         toned_verdict(verdict_text(verdict), verdict, coloured);
}

// How far tally_serial's speed moved: the machine's, since the program is the same;
// from another build, the machine's and the build's together, and said so.
std::string machine_line(const baseline_comparison& against) {
  if (against.machine_runs == 0) {
    return "";
  }
  const char* subject = against.serial_build_differs ? "tally_serial" : "this machine";
  const std::string build = against.serial_build_differs
                                ? ", from another build, so the machine's move and the "
                                  "build's together"
                                : "";
  if (!rounds_decide(against.machine_runs)) {
    return formatted("%s against the baseline%s: tally_serial's speed %+.1f%%\n", subject,
                     build.c_str(), unsigned_zero(against.machine_faster, 1));
  }
  const std::string verdict = machine_verdict(against);
  const std::string speed = formatted("tally_serial's speed %+.1f%% [%+.1f%%, %+.1f%%]",
                                      unsigned_zero(against.machine_faster, 1),
                                      unsigned_zero(against.machine_ci.low, 1),
                                      unsigned_zero(against.machine_ci.high, 1));
  if (verdict == "cannot_tell") {
    return formatted(
               "%s ran as fast as in the baseline, as far as its interval tells%s: ",
               subject, build.c_str()) +
           speed + "\n";
  }
  return formatted("%s ran %.1f%% %s than in the baseline%s: ", subject,
                   std::fabs(against.machine_faster), verdict.c_str(), build.c_str()) +
         speed + "\n";
}

// Each parallel program's speed-up then and now: what the gate judges.
std::string speedups_table(const baseline_comparison& against, bool coloured) {
  std::string rows;
  bool decided = true;
  for (const baseline_change& change : against.changes) {
    if (change.speedup_runs == 0) {
      continue;
    }
    decided = decided && rounds_decide(change.speedup_runs);
    rows += formatted("%-13s %11.2f %9.2f ", change.name.c_str(), change.earlier_speedup,
                      change.speedup) +
            change_cells(change.speedup_change, change.speedup_ci, change.speedup_runs,
                         speedup_verdict(change), coloured) +
            "\n";
  }
  if (rows.empty()) {
    return "";
  }
  return "speed-ups over tally_serial, each run's own, which --fail-if-slower judges:\n" +
         formatted("%-13s %11s %9s ", "program", "earlier", "now") +
         change_heads(decided) + "\n" + rows;
}

// Which run holds too few runs to decide: the baseline; under --compare, either
// export or both, each by its own fewest.
std::string too_few_held(const comparison& done, const baseline_comparison& against,
                         std::size_t fewest_runs) {
  if (done.record.saved_path.empty()) {
    return formatted("the baseline holds %zu, and one of %zu or more gives them",
                     fewest_runs, fewest_rounds_to_judge);
  }
  std::size_t earlier = 0;
  std::size_t later = 0;
  for (const baseline_change& change : against.changes) {
    earlier = earlier == 0 ? change.earlier_runs : std::min(earlier, change.earlier_runs);
  }
  for (const program_result& result : done.results) {
    const bool compared = std::any_of(
        against.changes.begin(), against.changes.end(),
        [&](const baseline_change& change) { return change.name == result.name; });
    const std::size_t now = result.seconds.size();
    later = !compared ? later : later == 0 ? now : std::min(later, now);
  }
  const bool few_earlier = !rounds_decide(earlier);
  const bool few_later = !rounds_decide(later);
  const std::string held =
      few_earlier && few_later
          ? formatted("the earlier export holds %zu and the later %zu", earlier, later)
          : formatted("the %s export holds %zu", few_earlier ? "earlier" : "later",
                      few_earlier ? earlier : later);
  return held + formatted(", and one of %zu or more gives them", fewest_rounds_to_judge);
}

// What a program that is not compared lacks: a place in the earlier run ("it", the
// file the section names) or, under --compare, in the later export, or both.
std::string missing_line(const comparison& done, const baseline_comparison& against,
                         const program_result& result) {
  const bool earlier_lacks = std::find(against.missing.begin(), against.missing.end(),
                                       result.name) != against.missing.end();
  // Only a --compare's later export can lack a program's seconds: a run has them all.
  const bool later_lacks = result.seconds.empty();
  if (earlier_lacks && later_lacks) {
    return formatted("%-13s %11s\n", result.name.c_str(), "in neither");
  }
  if (later_lacks) {
    return formatted("%-13s %11s %s\n", result.name.c_str(), "not in",
                     displayed(done.record.saved_path, 200).c_str());
  }
  return earlier_lacks ? formatted("%-13s %11s\n", result.name.c_str(), "not in it") : "";
}

}  // namespace

std::string saved_runs_report(const comparison& done) {
  if (!done.baseline) {
    return "";
  }
  return "tally_compare: " + displayed(done.record.saved_path, 200) + " against " +
         displayed(done.baseline->path, 200) +
         ", from the runs the two exports hold; nothing was run\n" +
         baseline_report(done);
}

std::string baseline_report(const comparison& done) {
  if (!done.baseline) {
    return "";
  }
  const baseline_comparison& against = *done.baseline;
  std::string text =
      "\nagainst the earlier run in " + displayed(against.path, 200) + ":\n";
  std::size_t fewest_runs = 0;
  for (const baseline_change& change : against.changes) {
    fewest_runs = fewest_runs == 0 ? change.runs : std::min(fewest_runs, change.runs);
  }
  text += formatted("%-13s %11s %9s ", "program", "earlier [s]", "now [s]") +
          change_heads(rounds_decide(fewest_runs)) + "\n";
  for (const baseline_change& change : against.changes) {
    text += formatted("%-13s %11.3f %9.3f ", change.name.c_str(), change.earlier_median,
                      change.median) +
            change_cells(change.change, change.ci, change.runs, change_verdict(change),
                         done.coloured) +
            "\n";
  }
  // This run's own too few rounds are said once, above; the baseline's are its own.
  // Under --compare nothing above says either export's.
  if (fewest_runs > 0 && !rounds_decide(fewest_runs) &&
      (!done.record.saved_path.empty() || rounds_decide(rounds_of(done)))) {
    text += undecided_line(fewest_runs, too_few_held(done, against, fewest_runs));
  }
  for (const program_result& result : done.results) {
    text += missing_line(done, against, result);
  }
  text += machine_line(against);
  if (!against.states_compared.empty()) {
    text += against.states_compared + "\n";
  }
  text += speedups_table(against, done.coloured);
  if (!against.differences.empty()) {
    text += "what differs:\n";
    for (const std::string& difference : against.differences) {
      text += "  " + difference + "\n";
    }
  }
  return text;
}

}  // namespace tally::compare
