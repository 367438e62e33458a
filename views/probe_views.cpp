// Lookups every user of a team's costs makes the same way.
#include "views/probe_views.hpp"

namespace tally::views {

const team_costs* costs_of_team(const std::vector<team_costs>& teams,
                                std::int32_t threads) {
  // The pointer leads into `teams` and is good only while that vector is unchanged.
  for (const team_costs& costs : teams) {
    if (costs.threads == threads) {
      return &costs;
    }
  }
  return nullptr;
}

const std::vector<double>* raise_estimates(const team_costs& costs,
                                           core::raise_kind raise) {
  switch (raise) {
    case core::raise_kind::critical:
      return &costs.critical_seconds;
    case core::raise_kind::atomic:
      return &costs.atomic_seconds;
    case core::raise_kind::plain:
      break;
  }
  return nullptr;
}

const std::vector<double>* handout_estimates(const team_costs& costs,
                                             std::int32_t chunk) {
  const std::vector<double>* nearest = nullptr;
  for (const auto& [timed, estimates] : costs.handout_seconds) {
    // This relies on ascending chunks: the last one not above `chunk` wins, and the first is taken
    // whatever its size. With 100 and 1000 timed, 500 gives 100, 5000 gives 1000 and 50 gives 100.
    if (timed <= chunk || nearest == nullptr) {
      nearest = &estimates;
    }
  }
  return nearest;
}

}  // namespace tally::views
