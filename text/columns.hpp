// Text cut to the width of a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tally::compare {

// `text` in at most `columns` columns, each UTF-8 character taking one (the text is
// our own, with no wide characters): whole when it fits, else cut after a whole
// character and ended with "…". Whole when `columns` is 0, a width not known.
std::string cut_to_columns(std::string_view text, std::size_t columns);

}  // namespace tally::compare
