// The names the probe's documents and the exports give schedules and raises, written
// once for the writers and the readers alike.
#pragma once

#include <optional>
#include <string_view>

#include "core/variants.hpp"

namespace tally::core {

[[nodiscard]] constexpr const char* schedule_name(schedule_kind schedule) noexcept {
  switch (schedule) {
    case schedule_kind::serial:
      return "serial";
    case schedule_kind::static_blocks:
      return "static";
    case schedule_kind::dynamic:
      return "dynamic";
  }
  return "unknown";
}

[[nodiscard]] constexpr const char* raise_name(raise_kind raise) noexcept {
  switch (raise) {
    case raise_kind::plain:
      return "plain";
    case raise_kind::critical:
      return "critical";
    case raise_kind::atomic:
      return "atomic";
  }
  return "unknown";
}

// The schedule or raise called `name`, or none: the inverse of the two above.
[[nodiscard]] constexpr std::optional<schedule_kind> schedule_named(
    std::string_view name) noexcept {
  for (const schedule_kind schedule :
       {schedule_kind::serial, schedule_kind::static_blocks, schedule_kind::dynamic}) {
    if (name == schedule_name(schedule)) {
      return schedule;
    }
  }
  return std::nullopt;
}

[[nodiscard]] constexpr std::optional<raise_kind> raise_named(
    std::string_view name) noexcept {
  for (const raise_kind raise :
       {raise_kind::plain, raise_kind::critical, raise_kind::atomic}) {
    if (name == raise_name(raise)) {
      return raise;
    }
  }
  return std::nullopt;
}

}  // namespace tally::core
