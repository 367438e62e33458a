/*
 * Turns one measured cost into terminal text, long or short, and into JSON; both texts test
 * `judged` first, so `resolved` and the interval shape them only once there is enough to judge.
 */
#include "report/cost_text.hpp"

#include <algorithm>

#include "text/quantities.hpp"

namespace tally::report {
namespace {

// The most a cost that cannot be told from none may be: its interval's top.
std::string most_text(const analysis::cost_over_rounds& cost) {
  // The floor keeps the bound above zero: an interval's top of -2e-9 or 4e-10 is shown as 1e-9
  // seconds.
  return "< " + text::short_time(std::max(cost.seconds.range.high, 1e-9));
}

}  // namespace

std::string short_cost_text(const analysis::cost_over_rounds& cost) {
  if (!cost.judged) {
    return text::short_time(std::max(cost.seconds.value, 0.0));
  }
  return cost.resolved ? text::short_time(cost.seconds.value) : most_text(cost);
}

std::string cost_text(const analysis::cost_over_rounds& cost) {
  if (!cost.judged) {
    return short_cost_text(cost);
  }
  if (!cost.resolved) {
    return "below what this machine can tell (" + most_text(cost) + ")";
  }
  return text::short_time(cost.seconds.value) + " [" +
         text::short_time(cost.seconds.range.low) + ", " +
         text::short_time(cost.seconds.range.high) + "]";
}

nlohmann::ordered_json cost_entry(const analysis::cost_over_rounds& cost) {
  // A default-constructed value is JSON's null, so "ci" is present either way.
  const nlohmann::ordered_json interval =
      cost.judged ? nlohmann::ordered_json::array(
                        {cost.seconds.range.low, cost.seconds.range.high})
                  : nlohmann::ordered_json();
  // The median goes out unclamped: -3e-9 stays negative here, where an unjudged cost's text shows
  // zero.
  return {{"median", cost.seconds.value},
          {"ci", interval},
          {"resolved", cost.resolved},
          {"least", cost.least},
          {"most", cost.most}};
}

}  // namespace tally::report
