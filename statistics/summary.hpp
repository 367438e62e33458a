// Robust summaries of recorded seconds: median, spread and the runs far from the rest.
#pragma once

#include <cstdint>
#include <span>

namespace tally::statistics {

// The middle value; for an even number of values, the mean of the two middle ones.
// `values` must not be empty.
double median(std::span<const double> values);

// The median of the absolute deviations from the median, unscaled: half the values
// lie within this distance of the median. `values` must not be empty; one value
// gives 0.
double median_absolute_deviation(std::span<const double> values);

// The value below which a fraction `p` (0 to 1) of `values` lies, interpolated
// linearly between the sorted values (p = 0 the least, 1 the greatest). `values`
// must not be empty.
double quantile(std::span<const double> values, double p);

// How many values have a modified z-score, 0.6745 (value - median) / MAD, above 3.5 in
// size. When the MAD is 0 (more than half the values equal) the mean absolute
// deviation times 1.2533 stands in for MAD / 0.6745; when that is 0 too, all values
// are equal and none is far. Empty gives 0.
std::int32_t outlier_count(std::span<const double> values);

}  // namespace tally::statistics
