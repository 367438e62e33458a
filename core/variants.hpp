// What each of the five programs is, written once: its schedule, chunk, raise and team.
// The programs, their count steps, the probe and the notes each program carries in
// its file all take these facts from here; tally_compare reads them back from the
// built files, never from this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tally::core {

// How a count step divides the candidates among its threads.
enum class schedule_kind : std::int32_t {
  serial = 0,         // one thread, in ascending order
  static_blocks = 1,  // schedule(static): one contiguous block per thread
  dynamic = 2,        // schedule(dynamic, chunk): chunks to whichever thread is free
};

// How a found prime raises the shared count.
enum class raise_kind : std::int32_t {
  plain = 0,     // one thread: an ordinary add
  critical = 1,  // inside the unnamed critical section
  atomic = 2,    // one atomic update
};

// A count step: what the loop over the candidates is, whoever runs it.
struct step_variant {
  schedule_kind schedule = schedule_kind::serial;
  std::int32_t chunk = 0;  // candidates per hand-out; 0 unless dynamic
  raise_kind raise = raise_kind::plain;
  std::int32_t threads = 1;

  friend constexpr bool operator==(const step_variant&, const step_variant&) = default;
};

struct program_variant {
  const char* name;
  step_variant step;
};

// The five, the serial one first: the others' speed-ups are taken over it.
inline constexpr program_variant program_variants[] = {
    {"tally_serial", {schedule_kind::serial, 0, raise_kind::plain, 1}},
    {"tally_par_a", {schedule_kind::static_blocks, 0, raise_kind::critical, 2}},
    {"tally_par_b", {schedule_kind::static_blocks, 0, raise_kind::critical, 2}},
    {"tally_par_c", {schedule_kind::dynamic, 1, raise_kind::critical, 2}},
    {"tally_par_d", {schedule_kind::dynamic, 100, raise_kind::atomic, 2}},
};

inline constexpr std::size_t program_count = std::size(program_variants);

// The index of the program called `name` in `program_variants`, or `program_count`.
[[nodiscard]] constexpr std::size_t program_index(std::string_view name) noexcept {
  for (std::size_t index = 0; index < program_count; ++index) {
    if (name == program_variants[index].name) {
      return index;
    }
  }
  return program_count;
}

// The step of the program called `name`, which must be one of the five: a name
// outside the table does not compile where this is evaluated at compile time.
[[nodiscard]] consteval step_variant step_of(std::string_view name) {
  const std::size_t index = program_index(name);
  if (index == program_count) {
    throw "not one of the five programs";
  }
  return program_variants[index].step;
}

}  // namespace tally::core
