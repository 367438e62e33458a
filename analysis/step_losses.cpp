// Each loss from the model's prediction of the step and the costs the slowest thread
// pays: over the rounds where they were timed after each, else the full probe's.
#include "analysis/step_losses.hpp"

#include <algorithm>

#include "analysis/prediction.hpp"

namespace tally::analysis {
namespace {

// The cost of `why`'s raise (`raise`) or hand-out as the losses take it: the median
// over the rounds where they were timed, 0 when not told from none there; the full
// probe's when no round timed them.
step_loss costed(const comparison& done, const explanation& why, bool raise) {
  step_loss loss;
  loss.what = raise ? step_loss::kind::raises : step_loss::kind::handouts;
  loss.count = raise ? why.slowest_raises : why.slowest_handouts;
  const double full = raise ? why.costs.raise_seconds : why.costs.handout_seconds;
  if (done.round_costs.empty()) {
    // A hand-out's below none stays for the raises to be net of.
    loss.each_seconds = raise ? std::max(0.0, full) : full;
  } else {
    loss.by_rounds = true;
    if (raise) {
      for (const raise_over_rounds& over : done.raise_costs) {
        if (over.threads == why.variant.threads && over.raise == why.variant.raise) {
          loss.over_rounds = over.cost;
        }
      }
    } else {
      for (const handout_over_rounds& over : done.handout_costs) {
        if (over.threads == why.variant.threads && over.chunk == why.variant.chunk) {
          loss.over_rounds = over.cost;
        }
      }
    }
    loss.each_seconds = loss.over_rounds && loss.over_rounds->resolved
                            ? loss.over_rounds->seconds.value
                            : 0.0;
    // A hand-out told below none over the rounds stays, as each round's prediction
    // takes it, for the raises to be net of.
    if (!raise && loss.over_rounds && told_below_none(*loss.over_rounds)) {
      loss.each_seconds = loss.over_rounds->seconds.value;
    }
  }
  loss.seconds = static_cast<double>(loss.count) * loss.each_seconds;
  return loss;
}

}  // namespace

std::vector<step_loss> losses_of(const comparison& done, const program_result& result) {
  if (!result.why) {
    return {};
  }
  const explanation& why = *result.why;
  std::vector<step_loss> losses;
  step_loss shares;
  shares.what = step_loss::kind::uneven_shares;
  shares.seconds = why.predicted.uneven_seconds;
  losses.push_back(shares);
  losses.push_back(costed(done, why, true));
  step_loss start;
  start.what = step_loss::kind::team_start;
  start.seconds = why.predicted.team_start_seconds;
  losses.push_back(start);
  // The static split hands each thread its one block, on a team of any size: no
  // hand-out to speak of.
  if (why.variant.schedule == core::schedule_kind::dynamic) {
    step_loss handouts = costed(done, why, false);
    // A hand-out below none is what the raises cost less, as the prediction takes it:
    // over the team's hand-outs and raises.
    step_loss& raises = losses[1];
    if (handouts.each_seconds < 0.0 && why.variant.threads > 1 && raises.count > 0) {
      raises.each_seconds = raise_net_of_handouts(
          raises.each_seconds, handouts.each_seconds, why.raises, why.handouts);
      raises.seconds = static_cast<double>(raises.count) * raises.each_seconds;
      raises.net_of_handouts = true;
      handouts.net_of_handouts = true;
    }
    handouts.each_seconds = std::max(0.0, handouts.each_seconds);
    handouts.seconds = static_cast<double>(handouts.count) * handouts.each_seconds;
    losses.push_back(handouts);
  }
  std::stable_sort(
      losses.begin(), losses.end(),
      [](const step_loss& a, const step_loss& b) { return a.seconds > b.seconds; });
  return losses;
}

const step_loss* largest_told_loss(const std::vector<step_loss>& losses) {
  // Below half a millisecond, a loss is within what a run's own milliseconds show.
  constexpr double told = 0.0005;
  for (const step_loss& loss : losses) {
    if (loss.what != step_loss::kind::uneven_shares && loss.seconds >= told) {
      return &loss;
    }
  }
  return nullptr;
}

const char* loss_name(step_loss::kind what) {
  switch (what) {
    case step_loss::kind::uneven_shares:
      return "uneven_shares";
    case step_loss::kind::raises:
      return "raises";
    case step_loss::kind::handouts:
      return "handouts";
    case step_loss::kind::team_start:
      return "team_start";
  }
  return "";
}

double instrumentation_overhead(const views::probed_step& step) {
  return step.view.seconds / step.plain_seconds - 1.0;
}

std::optional<double> thread_rate(const views::thread_view& thread) {
  if (thread.busy_seconds <= 0.0) {
    return std::nullopt;
  }
  return static_cast<double>(thread.work) / thread.busy_seconds;
}

}  // namespace tally::analysis
