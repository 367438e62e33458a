// The model is the one the five are explained by (modelled_loads, predict), fed only
// what the sweep measured at the step's own team size: the time per remainder from
// the one-thread step, the constructs' costs and the region's start. Nothing is
// fitted to the sweep's seconds, so that a miss says something the model lacks.
#include "analysis/what_if_measured.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "analysis/confidence.hpp"
#include "core/sweep_steps.hpp"
#include "statistics/summary.hpp"
#include "text/formatted.hpp"
#include "text/step_text.hpp"

namespace tally::analysis {
namespace {

// How much of a miss an explanation must account for to be taken for its cause.
constexpr double explained_share = 0.5;

// The costs of the team of `threads`; for a team beyond the usable CPUs, the largest
// team's measured. `teams` must not be empty.
const team_costs_seen& costs_of(std::span<const team_costs_seen> teams,
                                std::int32_t threads) {
  for (const team_costs_seen& team : teams) {
    if (team.threads == threads) {
      return team;
    }
  }
  return teams.back();
}

std::string cell_name(const core::step_variant& step) {
  return text::step_text(step) +
         text::formatted(" on %d thread%s", step.threads, step.threads == 1 ? "" : "s");
}

// The cell of the same schedule, chunk and raise on the next smaller measured team.
const what_if_cell* smaller_team(const std::vector<what_if_cell>& cells,
                                 const what_if_cell& cell) {
  const what_if_cell* found = nullptr;
  for (const what_if_cell& other : cells) {
    if (other.measured && other.step.schedule == cell.step.schedule &&
        other.step.chunk == cell.step.chunk && other.step.raise == cell.step.raise &&
        other.step.threads < cell.step.threads &&
        (found == nullptr || other.step.threads > found->step.threads)) {
      found = &other;
    }
  }
  return found;
}

// Why the model missed `cell`, from what would have brought its prediction closer:
// the region's start left out, the threads' real loads in place of the model's, or a
// miss that grows with the team.
model_miss miss_of(const std::vector<what_if_cell>& cells, const what_if_cell& cell,
                   bool judged) {
  if (!cell.measured || std::abs(cell.error_percent) <= model_error_limit_percent) {
    return model_miss::none;
  }
  if (!judged) {
    return model_miss::unjudged;
  }
  // A measurement that spreads so wide that it holds the model cannot say it missed.
  if (cell.predicted.speedup >= cell.speedup.range.low &&
      cell.predicted.speedup <= cell.speedup.range.high) {
    return model_miss::unresolved;
  }
  const double miss = cell.seconds - cell.predicted.seconds;
  // Threads ready to run while other work held their CPUs lose time no schedule, share
  // or cost of the model's can give back: seen so, that is the miss's cause.
  if (miss > 0.0 && cell.waited_seconds >= explained_share * miss) {
    return model_miss::other_load;
  }
  const double without_start = cell.predicted.seconds - cell.predicted.team_start_seconds;
  if (std::abs(cell.seconds - without_start) <= explained_share * std::abs(miss)) {
    return model_miss::team_start;
  }
  if (std::abs(cell.seconds - cell.seen_prediction_seconds) <=
      explained_share * std::abs(miss)) {
    return model_miss::load_balance;
  }
  const what_if_cell* smaller = smaller_team(cells, cell);
  if (miss > 0.0 && smaller != nullptr && cell.error_percent > smaller->error_percent) {
    return model_miss::contention;
  }
  return model_miss::unmeasured;
}

const char* miss_text(model_miss miss) {
  switch (miss) {
    case model_miss::team_start:
      return "the team's start";
    case model_miss::load_balance:
      return "load balance (the threads' shares of the work were not the model's)";
    case model_miss::contention:
      return "contention on the shared line, growing with the team";
    case model_miss::unmeasured:
      return "what the model does not count (the clock, memory, other load)";
    case model_miss::other_load:
      return "what the model does not count (other load: its threads waited for a CPU)";
    case model_miss::none:
    case model_miss::unresolved:
    case model_miss::unjudged:
      break;
  }
  return "";
}

std::string model_line(const std::vector<what_if_cell>& cells, std::int32_t repetitions) {
  std::size_t measured = 0;
  std::size_t within = 0;
  std::size_t unresolved = 0;
  std::size_t unjudged = 0;
  const what_if_cell* largest = nullptr;
  for (const what_if_cell& cell : cells) {
    if (!cell.measured) {
      continue;
    }
    measured += 1;
    within += cell.miss == model_miss::none ? 1 : 0;
    unresolved += cell.miss == model_miss::unresolved ? 1 : 0;
    unjudged += cell.miss == model_miss::unjudged ? 1 : 0;
    if (largest == nullptr ||
        std::abs(cell.error_percent) > std::abs(largest->error_percent)) {
      largest = &cell;
    }
  }
  if (measured == 0) {
    return "";
  }
  if (within == measured) {
    return text::formatted(
        "the model holds within %.0f%% in all %zu measured steps, its largest "
        "miss %+.1f%% in %s",
        model_error_limit_percent, measured, largest->error_percent,
        cell_name(largest->step).c_str());
  }
  // The teams on which it holds throughout, then each cause with the steps it explains.
  std::string teams;
  for (const std::int32_t team : core::sweep_teams) {
    bool any = false;
    bool all = true;
    for (const what_if_cell& cell : cells) {
      if (cell.measured && cell.step.threads == team) {
        any = true;
        all = all && cell.miss == model_miss::none;
      }
    }
    if (any && all) {
      teams += (teams.empty() ? "" : ", ") + std::to_string(team);
    }
  }
  std::string line =
      text::formatted("the model holds within %.0f%% in %zu of %zu measured steps",
                      model_error_limit_percent, within, measured);
  if (!teams.empty()) {
    line += " (every one on " + teams + (teams == "1" ? " thread)" : " threads)");
  }
  if (unresolved > 0) {
    line += text::formatted(
        "; in %zu more it misses by more than that but lies within the measurement's "
        "95%% interval, too wide to tell",
        unresolved);
  }
  if (unjudged > 0) {
    line += text::formatted(
        "; in %zu more it misses by more than that, but %d repetition%s judge%s no "
        "miss",
        unjudged, repetitions, repetitions == 1 ? "" : "s", repetitions == 1 ? "s" : "");
  }
  if (within + unresolved + unjudged == measured) {
    return line;
  }
  line += "; it breaks";
  bool first = true;
  for (const model_miss miss :
       {model_miss::other_load, model_miss::contention, model_miss::load_balance,
        model_miss::team_start, model_miss::unmeasured}) {
    // Every step the model misses is named, so that none goes unseen.
    std::string named;
    for (const what_if_cell& cell : cells) {
      if (cell.miss == miss) {
        named += (named.empty() ? "" : ", ") + cell_name(cell.step) +
                 text::formatted(" %+.0f%%", cell.error_percent);
      }
    }
    if (named.empty()) {
      continue;
    }
    line += std::string(first ? " by " : "; by ") + miss_text(miss) + ": " + named;
    first = false;
  }
  return line;
}

// A speed-up further than this above its team's size is beyond its team, as a
// program's beyond its bound is: nearer, it is within what rounding and a clock's
// small steps give.
constexpr double beyond_team_factor = 1.01;

// Every measured step beyond its team by more than its repetitions' noise explains,
// each with its figures, in one line; empty when none is. An interval that merely
// reaches past the team is noise about a figure within it: only one lying wholly
// beyond says the reference ran slower for another reason. From too few repetitions
// to judge, the speed-up alone.
std::string beyond_team_line(const std::vector<what_if_cell>& cells, bool judged) {
  std::string named;
  for (const what_if_cell& cell : cells) {
    const double most = beyond_team_factor * cell.step.threads;
    if (!cell.measured ||
        (judged ? cell.speedup.range.low : cell.speedup.value) <= most) {
      continue;
    }
    named += (named.empty() ? "" : ", ") + cell_name(cell.step) +
             (judged ? text::formatted(" %.2f [%.2f, %.2f]", cell.speedup.value,
                                       cell.speedup.range.low, cell.speedup.range.high)
                     : text::formatted(" %.2f", cell.speedup.value));
  }
  if (named.empty()) {
    return "";
  }
  return "suspect, faster than its team can be: " + named;
}

// Every step the model predicts above its team as two places show it. The reference's
// own raises are taken out of its time at the one-thread cost, so a step whose raises
// and hand-outs cost none to the model, below what the machine can tell, comes out a
// little ahead of its team.
std::string predicted_beyond_team_line(const std::vector<what_if_cell>& cells) {
  std::string named;
  for (const what_if_cell& cell : cells) {
    if (cell.predicted.speedup >= cell.step.threads + 0.005) {
      named += (named.empty() ? "" : ", ") + cell_name(cell.step) +
               text::formatted(" %.2f", cell.predicted.speedup);
    }
  }
  if (named.empty()) {
    return "";
  }
  return "the model predicts above its team's size: " + named +
         ": it takes the reference's own raises out of its time, and counts the "
         "step's raises and hand-outs as none where this machine cannot tell them, so "
         "no more than the team's size is meant";
}

// The two best of the measured cells of a team by their speed-ups, the faster first as
// their paired seconds say, and the verdict between them.
what_if_best best_measured(const views::sweep_document& findings,
                           const std::vector<what_if_cell>& cells,
                           std::vector<std::size_t> team) {
  std::stable_sort(team.begin(), team.end(),
                   [&cells](std::size_t one, std::size_t other) {
                     return cells[one].speedup.value > cells[other].speedup.value;
                   });
  what_if_best best;
  best.measured = true;
  best.best = team.front();
  best.runner_up = team.size() > 1 ? team[1] : team.front();
  if (best.runner_up == best.best) {
    return best;
  }
  const auto seconds = [&findings](std::size_t cell) {
    return std::span<const double>(findings.steps[cell].seconds);
  };
  statistics::estimate ratio =
      statistics::paired_ratio(seconds(best.runner_up), seconds(best.best));
  if (ratio.value < 1.0) {
    std::swap(best.best, best.runner_up);
    ratio = statistics::paired_ratio(seconds(best.runner_up), seconds(best.best));
  }
  best.verdict.ratio = ratio.value;
  best.verdict.ci = ratio.range;
  // The sweep's seconds are timed to the nanosecond: no tick to rule a difference out.
  best.verdict.decided = verdict_by_rule(ratio, findings.steps[best.best].seconds.size(),
                                         0.0, 0.0, {}) == verdict_side::above;
  return best;
}

// The step the model predicts fastest of a team it alone shows, and whether it can
// say so: a step that passes it once the costs it cannot tell are at their most, or
// that it passes only while they are none, cannot be ranked against it. Costs below
// what the machine can tell are none to the model, and steps that differ only in them
// then come out in the order of their shares of the work alone.
what_if_best best_modelled(const std::vector<what_if_cell>& cells,
                           std::vector<std::size_t> team) {
  std::stable_sort(team.begin(), team.end(),
                   [&cells](std::size_t one, std::size_t other) {
                     return cells[one].predicted.speedup > cells[other].predicted.speedup;
                   });
  what_if_best best;
  best.best = team.front();
  best.runner_up = team.size() > 1 ? team[1] : team.front();
  const double least = cells[best.best].predicted_at_most;
  for (std::size_t at = 1; at < team.size(); ++at) {
    if (cells[team[at]].predicted.speedup >= least) {
      best.told = false;
      best.runner_up = team[at];
      // Of those that could pass it, the one that would pass it furthest.
      for (std::size_t other = at + 1; other < team.size(); ++other) {
        if (cells[team[other]].predicted.speedup >= least &&
            cells[team[other]].predicted_at_most >
                cells[best.runner_up].predicted_at_most) {
          best.runner_up = team[other];
        }
      }
      break;
    }
  }
  return best;
}

}  // namespace

statistics::estimate sweep_speedup(std::span<const double> reference,
                                   std::span<const double> seconds) {
  const auto positive = [](std::span<const double> values) {
    return !values.empty() && std::all_of(values.begin(), values.end(),
                                          [](double value) { return value > 0.0; });
  };
  if (!positive(reference) || !positive(seconds)) {
    return {};
  }
  return statistics::paired_ratio(reference, seconds);
}

double model_error_percent(double predicted, double measured) {
  return measured > 0.0 ? (predicted - measured) / measured * 100.0 : 0.0;
}

team_costs_seen team_costs_over_repetitions(const views::team_costs& team) {
  team_costs_seen seen;
  seen.threads = team.threads;
  seen.team = team.team;
  seen.region_seconds = team.region_seconds;
  seen.critical = over_rounds(team.critical_seconds);
  seen.atomic = over_rounds(team.atomic_seconds);
  for (const auto& [chunk, estimates] : team.handout_seconds) {
    seen.handouts.emplace_back(chunk, over_rounds(estimates));
  }
  return seen;
}

double told_seconds(const cost_over_rounds& cost) {
  return cost.resolved ? cost.seconds.value : 0.0;
}

double most_seconds(const cost_over_rounds& cost) {
  if (cost.resolved) {
    return cost.seconds.value;
  }
  return std::max(0.0, cost.judged ? cost.seconds.range.high : cost.most);
}

unit_costs sweep_unit_costs(const team_costs_seen& team, const core::step_variant& step,
                            double remainder_seconds, bool at_most) {
  const auto seconds = [at_most](const cost_over_rounds& cost) {
    return at_most ? most_seconds(cost) : told_seconds(cost);
  };
  unit_costs costs;
  costs.remainder_seconds = remainder_seconds;
  costs.raise_seconds =
      seconds(step.raise == core::raise_kind::critical ? team.critical : team.atomic);
  if (step.schedule == core::schedule_kind::dynamic) {
    for (const auto& [chunk, cost] : team.handouts) {
      if (chunk == step.chunk) {
        // Below none, it stays for the raises to be net of (`predict`), at its least.
        costs.handout_seconds =
            !at_most && told_below_none(cost) ? cost.seconds.value : seconds(cost);
      }
    }
  }
  costs.team_start_seconds = team.region_seconds;
  return costs;
}

what_if_measurement measure_what_if(const views::sweep_document& findings,
                                    std::span<const std::int32_t> work,
                                    std::int64_t prime_count) {
  what_if_measurement measured;
  measured.usable_cpus = findings.usable_cpus;
  measured.repetitions = findings.repetitions;
  measured.judged =
      findings.repetitions >= static_cast<std::int32_t>(fewest_rounds_to_judge);
  if (!measured.judged) {
    measured.unjudged_line =
        too_few_to_decide(static_cast<std::size_t>(std::max(findings.repetitions, 0)),
                          "repetitions", "repetition", "repetitions") +
        text::formatted(
            ", so no interval, no verdict and no cause of a miss is shown; "
            "--what-if-repeats %zu or more gives them",
            fewest_rounds_to_judge);
  }
  for (const views::team_costs& team : findings.teams) {
    measured.costs.push_back(team_costs_over_repetitions(team));
  }
  measured.reference = sweep_index(core::sweep_reference);
  if (findings.steps.size() <= measured.reference || findings.teams.empty()) {
    return measured;
  }
  const std::vector<double>& reference = findings.steps[measured.reference].seconds;
  const double reference_seconds = statistics::median(reference);
  measured.reference_seconds = reference_seconds;
  const std::int64_t total_work =
      std::accumulate(work.begin(), work.end(), std::int64_t{0});
  // The reference raises the count itself: its raises at the one-thread cost are not
  // the remainders' time.
  const double own_raises =
      static_cast<double>(prime_count) * told_seconds(measured.costs.front().atomic);
  const double remainder_seconds = total_work > 0
                                       ? std::max(0.0, reference_seconds - own_raises) /
                                             static_cast<double>(total_work)
                                       : 0.0;

  for (std::size_t at = 0; at < core::sweep_step_count; ++at) {
    what_if_cell cell;
    cell.step = core::sweep_steps[at];
    const unit_costs costs = sweep_unit_costs(costs_of(measured.costs, cell.step.threads),
                                              cell.step, remainder_seconds);
    const std::int32_t chunk =
        cell.step.schedule == core::schedule_kind::dynamic ? cell.step.chunk : 0;
    const std::vector<thread_load> modelled =
        modelled_loads(work, chunk, cell.step.threads, prime_count, costs);
    cell.predicted = predict(reference_seconds, modelled, costs);
    const unit_costs most = sweep_unit_costs(costs_of(measured.costs, cell.step.threads),
                                             cell.step, remainder_seconds, true);
    cell.predicted_at_most =
        predict(reference_seconds,
                modelled_loads(work, chunk, cell.step.threads, prime_count, most), most)
            .speedup;
    if (at < findings.steps.size()) {
      const views::swept_step& seen = findings.steps[at];
      cell.team_seen = seen.view.team;
      cell.measured = seen.view.team == cell.step.threads;
      cell.threads = seen.view.threads;
      std::vector<thread_load> loads;
      for (const views::thread_view& thread : seen.view.threads) {
        loads.push_back({thread.work, thread.handouts, thread.raises});
      }
      cell.load_balance = load_balance(loads);
      cell.seen_prediction_seconds = predict(reference_seconds, loads, costs).seconds;
      if (!seen.waited.empty()) {
        cell.waited_seconds = statistics::median(seen.waited) / cell.step.threads;
      }
      if (cell.measured) {
        cell.repetition_seconds = seen.seconds;
        cell.speedup = sweep_speedup(reference, seen.seconds);
        cell.seconds =
            cell.speedup.value > 0.0 ? reference_seconds / cell.speedup.value : 0.0;
        cell.error_percent =
            model_error_percent(cell.predicted.speedup, cell.speedup.value);
      }
    }
    measured.cells.push_back(cell);
  }
  for (what_if_cell& cell : measured.cells) {
    cell.miss = miss_of(measured.cells, cell, measured.judged);
  }
  measured.model_line = model_line(measured.cells, measured.repetitions);
  measured.beyond_team_line = beyond_team_line(measured.cells, measured.judged);
  measured.predicted_beyond_team_line = predicted_beyond_team_line(measured.cells);

  for (const std::int32_t team : core::sweep_teams) {
    std::vector<std::size_t> members;
    std::vector<std::size_t> measured_members;
    for (std::size_t at = 0; at < measured.cells.size(); ++at) {
      if (measured.cells[at].step.threads == team) {
        members.push_back(at);
        if (measured.cells[at].measured) {
          measured_members.push_back(at);
        }
      }
    }
    what_if_best best;
    if (!measured_members.empty()) {
      best = best_measured(findings, measured.cells, measured_members);
    } else {
      best = best_modelled(measured.cells, members);
    }
    best.threads = team;
    measured.best.push_back(best);
  }
  return measured;
}

}  // namespace tally::analysis
