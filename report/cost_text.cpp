#include "report/cost_text.hpp"

#include <algorithm>

#include "text/quantities.hpp"

namespace tally::compare {

std::string cost_text(const cost_over_rounds& cost, bool interval) {
  if (!cost.judged) {
    return short_time(std::max(cost.seconds.value, 0.0));
  }
  if (!cost.resolved) {
    return "below what this machine can tell (< " +
           short_time(std::max(cost.seconds.range.high, 1e-9)) + ")";
  }
  if (!interval) {
    return short_time(cost.seconds.value);
  }
  return short_time(cost.seconds.value) + " [" + short_time(cost.seconds.range.low) +
         ", " + short_time(cost.seconds.range.high) + "]";
}

nlohmann::ordered_json cost_entry(const cost_over_rounds& cost) {
  const nlohmann::ordered_json interval =
      cost.judged ? nlohmann::ordered_json::array(
                        {cost.seconds.range.low, cost.seconds.range.high})
                  : nlohmann::ordered_json();
  return {{"median", cost.seconds.value},
          {"ci", interval},
          {"resolved", cost.resolved},
          {"least", cost.least},
          {"most", cost.most}};
}

}  // namespace tally::compare
