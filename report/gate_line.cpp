// The one line --fail-if-slower writes on standard error, whether it passed or failed,
// so that a CI log shows a pass as plainly as a failure: against a saved run, or on
// the --against build in the same rounds.
#include <vector>

#include "analysis/baseline_change.hpp"
#include "analysis/paired_gate.hpp"
#include "report/report.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"

namespace tally::report {
namespace {

// A program's change in speed-up as the gate judges it: "tally_par_c -3.1% [-4.0%,
// -2.2%]".
std::string gated_change(const analysis::baseline_change& change) {
  return text::formatted("%s %+.1f%% [%+.1f%%, %+.1f%%]", change.name.c_str(),
                         text::unsigned_zero(change.speedup_change, 1),
                         text::unsigned_zero(change.speedup_ci.low, 1),
                         text::unsigned_zero(change.speedup_ci.high, 1));
}

// With runs of one build given, the threshold each speed-up was held to where they
// moved it farther than `percent`: "its threshold: -3%, or, where --same-build's runs
// of one build moved it farther, that far (tally_par_c -9.1%)"; "-3%" alone without
// them.
std::string threshold_clause(const analysis::baseline_comparison& against,
                             double percent) {
  const std::string plain = text::formatted("-%g%%", percent);
  if (against.same_build_paths.empty()) {
    return plain;
  }
  std::string held;
  for (const analysis::baseline_change& change : against.changes) {
    if (const double threshold = gate_threshold(change, percent); threshold > percent) {
      held += text::formatted("%s%s -%.1f%%", held.empty() ? "" : ", ",
                              change.name.c_str(), threshold);
    }
  }
  if (held.empty()) {
    return plain + text::formatted(
                       " (--same-build's runs of one build moved no speed-up by more "
                       "than %g%%)",
                       percent);
  }
  return "its threshold: " + plain +
         ", or, where --same-build's runs of one build moved it farther, that far (" +
         held + ")";
}

// A change as `gated_change` says it, and the threshold it was held to when that is
// not `percent`'s.
std::string held_change(const analysis::baseline_change& change, double percent) {
  const double threshold = gate_threshold(change, percent);
  return gated_change(change) +
         (threshold > percent ? text::formatted(" against -%.1f%%", threshold) : "");
}

// The gate against a saved run: its line says that the two runs were apart, as the
// machine may have moved between them.
std::string separate_runs_line(const analysis::baseline_comparison& against,
                               double percent) {
  const std::vector<analysis::baseline_change> slower = slower_beyond(against, percent);
  // The states the speed-ups were compared in, when the runs saw more than one.
  const std::string states =
      against.states_compared.empty() ? std::string() : "; " + against.states_compared;
  const char* apart = "over two separate runs (the machine may have moved between them)";
  const std::string threshold = threshold_clause(against, percent);
  if (!slower.empty()) {
    std::string named;
    for (const analysis::baseline_change& change : slower) {
      named += (named.empty() ? "" : ", ") + held_change(change, percent);
    }
    return text::formatted(
               "--fail-if-slower %g%% failed %s: a speed-up over tally_serial whose "
               "95%% interval against the baseline's lies wholly below ",
               percent, apart) +
           threshold + ": " + named + states;
  }
  const analysis::baseline_change* nearest = nearest_to_gate(against, percent);
  return text::formatted(
             "--fail-if-slower %g%% passed %s: no parallel program's speed-up over "
             "tally_serial has a 95%% interval against the baseline's wholly below ",
             percent, apart) +
         threshold +
         (nearest == nullptr ? "" : "; nearest: " + held_change(*nearest, percent)) +
         states;
}

// A ratio of the --against build's seconds over --dir's as a change in percent, above
// 0 when slower, with its interval: "+3.4% [+2.9%, +4.0%]".
std::string ratio_change(const analysis::build_pair& pair) {
  return text::formatted("%+.1f%% [%+.1f%%, %+.1f%%]",
                         text::unsigned_zero((pair.ratio - 1.0) * 100.0, 1),
                         text::unsigned_zero((pair.ci.low - 1.0) * 100.0, 1),
                         text::unsigned_zero((pair.ci.high - 1.0) * 100.0, 1));
}

// The programs of `looks`, each with the first look's change and, after a second
// look, the second's: "tally_par_d +3.4% [+2.9%, +4.0%] then +3.1% [+2.5%, +3.6%]".
std::string looked_at(const std::vector<analysis::gate_look>& looks) {
  std::string named;
  for (const analysis::gate_look& look : looks) {
    named +=
        (named.empty() ? "" : ", ") + look.first.name + " " + ratio_change(look.first);
    if (look.second) {
      named += " then " + ratio_change(*look.second);
    }
  }
  return named;
}

// The gate on the --against build's pairs with --dir's in the same rounds, after a
// second look at them when one was taken.
std::string paired_line(const analysis::comparison& done, double percent) {
  const std::vector<analysis::gate_look> looks = paired_gate_looks(done, percent);
  const std::string beyond = text::formatted(
      "slower in --against than in --dir, its 95%% interval wholly above +%g%%", percent);
  if (looks.empty()) {
    const analysis::build_pair* nearest = nearest_pair_to_gate(done.pairs);
    return text::formatted(
               "--fail-if-slower %g%% passed in the same rounds: no program slower in "
               "--against than in --dir with its 95%% interval wholly above +%g%%",
               percent, percent) +
           (nearest == nullptr
                ? ""
                : "; nearest: " + nearest->name + " " + ratio_change(*nearest));
  }
  const std::string failed =
      text::formatted("--fail-if-slower %g%% failed in the same rounds: ", percent);
  if (!done.second_look) {
    return failed + beyond + ": " + looked_at(looks);
  }
  std::vector<analysis::gate_look> confirmed;
  std::vector<analysis::gate_look> not_confirmed;
  for (const analysis::gate_look& look : looks) {
    (look.failed ? confirmed : not_confirmed).push_back(look);
  }
  if (confirmed.empty()) {
    return text::formatted("--fail-if-slower %g%% passed in the same rounds: ", percent) +
           beyond + " when first run, not when run again, so not confirmed: " +
           looked_at(not_confirmed);
  }
  return failed + beyond +
         " when first run and again when run a second time, so confirmed: " +
         looked_at(confirmed) +
         (not_confirmed.empty() ? "" : "; not confirmed: " + looked_at(not_confirmed));
}

}  // namespace

std::string gate_line(const analysis::comparison& done, double percent) {
  if (percent < 0.0) {
    return "";
  }
  if (done.baseline) {
    return separate_runs_line(*done.baseline, percent);
  }
  return done.against ? paired_line(done, percent) : "";
}

}  // namespace tally::report
