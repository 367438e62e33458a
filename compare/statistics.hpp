// Robust summaries of a program's recorded seconds.
#pragma once

#include <span>

namespace tally::compare {

// The middle value; for an even number of values, the mean of the two middle ones.
// `values` must not be empty.
double median(std::span<const double> values);

// The median of the absolute deviations from the median, unscaled: half the values
// lie within this distance of the median. `values` must not be empty; one value
// gives 0.
double median_absolute_deviation(std::span<const double> values);

}  // namespace tally::compare
