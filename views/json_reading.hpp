// Checked reading of outside JSON, shared by the readers of the probe's documents and
// of earlier exports: nothing is walked before its nesting is known to be shallow, and
// nothing is shown but as one short, display-safe line. Used by tally::views and
// tally::inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tally::views::json_reading {

using json = nlohmann::json;

// Deeper than any document of ours nests: an export's deepest is four levels, the
// probe's six.
inline constexpr std::size_t deepest_nesting = 16;

// `text` as one JSON document, or nothing when it is not one or nests deeper than
// `deepest_nesting` (`too_deep` then says so). A parse that recursed without bound,
// or a dump of what it gave, could overflow the stack on a file of a few kilobytes.
std::optional<json> parsed(std::string_view text, bool& too_deep);

// The field `name` of `object`, or none when `object` is not an object or lacks it.
const json* find(const json& object, std::string_view name);

// What keeps `value` from being an object of exactly the fields `names`, as one phrase
// ("is not an object", "has an unknown field \"x\"", "has no \"y\""), or none.
std::optional<std::string> fields_fault(const json& value,
                                        std::initializer_list<const char*> names);

// `value` as a whole number from `low` to `high`, or none.
std::optional<std::int64_t> whole_in(const json& value, std::int64_t low,
                                     std::int64_t high);

// `value` as a finite number from `low` to `high`, or none.
std::optional<double> number_in(const json& value, double low, double high);

// `number` as printf's %g writes it: "0.1", "1e+06".
std::string shortest_text(double number);

// `value` as one display-safe line of at most about `longest` bytes: a text as it is,
// anything else as JSON writes it, built only as far as the line reaches.
std::string shown(const json& value, std::size_t longest);

}  // namespace tally::views::json_reading
