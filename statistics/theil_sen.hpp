// A robust trend of values against their order: the Theil–Sen slope and its interval.
#pragma once

#include <span>

#include "statistics/bootstrap.hpp"

namespace tally::statistics {

struct trend {
  double slope = 0.0;  // change per step of the index
  interval range;      // its 95% interval
};

// The median of the slopes (values[j] - values[i]) / (j - i) over every pair i < j, and
// Sen's distribution-free 95% interval, the slopes ranked (N -+ C) / 2 from Kendall's
// statistic (N pairs, C = 1.96 times its standard deviation without ties; ties make it
// a little wide). Fewer than two values give slope 0 and [0, 0]; with few values the
// interval is the whole range of the slopes.
trend theil_sen(std::span<const double> values);

}  // namespace tally::statistics
