// The ELF note in which each program's file carries its name and its step, so that
// what a report says of a build is read from that build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/variants.hpp"

namespace tally::core {

// The note's layout, as the ELF format has every note: sizes of the name and of
// the description, a type, then the name and the description, each padded to 4.
inline constexpr char note_owner[] = "tally";
inline constexpr std::uint32_t note_type_variant = 1;
inline constexpr std::size_t note_program_name_size = 16;
inline constexpr const char* note_section = ".note.tally.variant";

// The largest team a note may say: far beyond any machine's, so that a note that says
// more is no note of ours.
inline constexpr std::int32_t most_team_threads = 4096;

struct note_description {
  char program[note_program_name_size];  // zero-terminated
  std::int32_t schedule;
  std::int32_t chunk;
  std::int32_t raise;
  std::int32_t threads;
};

struct program_note {
  std::uint32_t name_size;
  std::uint32_t description_size;
  std::uint32_t type;
  char name[8];  // note_owner, padded to 4
  note_description description;
};

static_assert(sizeof(note_owner) <= sizeof(program_note::name));
static_assert(sizeof(program_note) == 12 + 8 + note_program_name_size + 16);

// The note of the program called `name`, one of the five.
[[nodiscard]] consteval program_note note_of(std::string_view name) {
  const step_variant step = step_of(name);
  program_note note{static_cast<std::uint32_t>(sizeof(note_owner)),
                    static_cast<std::uint32_t>(sizeof(note_description)),
                    note_type_variant,
                    {},
                    {{},
                     static_cast<std::int32_t>(step.schedule),
                     step.chunk,
                     static_cast<std::int32_t>(step.raise),
                     step.threads}};
  for (std::size_t at = 0; at < sizeof(note_owner); ++at) {
    note.name[at] = note_owner[at];
  }
  if (name.size() >= note_program_name_size) {
    throw "a program's name must fit its note";
  }
  for (std::size_t at = 0; at < name.size(); ++at) {
    note.description.program[at] = name[at];
  }
  return note;
}

}  // namespace tally::core

// Puts the note of the program called `name` in the file of the program that uses
// it, once, at namespace scope. A constant in a section of its own: nothing runs
// for it, and no code reads it.
#define TALLY_PROGRAM_NOTE(name)                                    \
  [[gnu::used, gnu::section(".note.tally.variant")]] alignas(       \
      4) constexpr ::tally::core::program_note tally_program_note = \
      ::tally::core::note_of(name)
