// Every reader of outside JSON goes through these, so that each limit holds for all.
#include "views/json_reading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::views::json_reading {
using text::displayed;
using text::formatted;
using text::quoted;
namespace {

// Appends `value` to `text` as compact JSON until `text` passes `longest` bytes.
void append_shown(const json& value, std::string& text, std::size_t longest) {
  // The bound is tested before an append, not after, so one long string or number can still carry
  // `text` well past `longest`. `shown` therefore passes the result through `displayed` with the
  // same limit.
  if (text.size() > longest) {
    return;
  }
  if (!value.is_structured()) {
    // The replace handler writes U+FFFD for invalid UTF-8, where dump's default handler would
    // throw.
    text += value.dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  const bool object = value.is_object();
  text += object ? '{' : '[';
  bool first = true;
  // When the length ends the loop early, every level still open adds its closing bracket.
  for (auto entry = value.begin(); entry != value.end() && text.size() <= longest;
       ++entry) {
    text += first ? "" : ",";
    first = false;
    if (object) {
      text +=
          json(entry.key()).dump(-1, ' ', false, json::error_handler_t::replace) + ":";
    }
    append_shown(*entry, text, longest);
  }
  text += object ? '}' : ']';
}

// The deepest nesting of arrays and objects in `text`, brackets inside strings not
// counted; what is not JSON is counted as far as it goes.
std::size_t nesting_depth(std::string_view text) {
  // One pass without recursion, so the depth is known before the parser or a dump descends.
  // `{"a":[1,"]"]}` gives 2, as the bracket inside the string is passed over.
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    // A backslash uses up the character after it: `\"` stays inside the string, while the quote
    // after `\\` ends it.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::optional<json> parsed(std::string_view text, bool& too_deep) {
  too_deep = nesting_depth(text) > deepest_nesting;
  if (too_deep) {
    return std::nullopt;
  }
  // With exceptions turned off, a syntax error comes back as a discarded value, which leaves
  // `too_deep` false beside the empty result.
  json document = json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded()) {
    return std::nullopt;
  }
  return document;
}

// The pointer leads into `object` and lives no longer than it does. A field holding null is still
// found, so it differs from a missing one.
const json* find(const json& object, std::string_view name) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto found = object.find(std::string(name));
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> fields_fault(const json& value,
                                        std::initializer_list<const char*> names) {
  if (!value.is_object()) {
    return "is not an object";
  }
  const std::set<std::string> wanted(names.begin(), names.end());
  // Unknown fields are looked for before missing ones, so a misspelt field is reported by the name
  // it was given.
  for (const auto& [key, unused] : value.items()) {
    if (!wanted.contains(key)) {
      return "has an unknown field " + quoted(key, 60);
    }
  }
  for (const char* name : names) {
    if (find(value, name) == nullptr) {
      return std::string("has no \"") + name + "\"";
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> whole_in(const json& value, std::int64_t low,
                                     std::int64_t high) {
  // A number written 1.0 is a float and is refused. An unsigned value past the signed maximum must
  // go before the conversion: 18446744073709551615 would turn into -1 and could pass a range
  // starting there.
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() &&
       value.get<std::uint64_t>() >
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return std::nullopt;
  }
  const auto number = value.get<std::int64_t>();
  if (number < low || number > high) {
    return std::nullopt;
  }
  return number;
}

std::string shortest_text(double number) { return text::formatted("%g", number); }

std::optional<double> number_in(const json& value, double low, double high) {
  if (!value.is_number()) {
    return std::nullopt;
  }
  const auto number = value.get<double>();
  // NaN compares false with both bounds, so only the finiteness test stops it.
  if (!std::isfinite(number) || number < low || number > high) {
    return std::nullopt;
  }
  return number;
}

std::string shown(const json& value, std::size_t longest) {
  if (value.is_string()) {
    return displayed(value.get_ref<const std::string&>(), longest);
  }
  std::string text;
  append_shown(value, text, longest);
  return displayed(text, longest);
}

}  // namespace tally::views::json_reading
