// Tests the table of the five programs and the note each carries in its file.
#include "core/variants.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "core/program_note.hpp"
#include "tests/support/designed_programs.hpp"

namespace {

using tally::core::raise_kind;
using tally::core::schedule_kind;

// The table is the five as designed.
TEST(ProgramVariants, AreTheFiveAsDesigned) {
  const auto& five = tally::testing::designed_programs;
  ASSERT_EQ(tally::core::program_count, std::size(five));
  for (std::size_t index = 0; index < tally::core::program_count; ++index) {
    SCOPED_TRACE(five[index].name);
    EXPECT_STREQ(tally::core::program_variants[index].name, five[index].name);
    EXPECT_EQ(tally::core::program_variants[index].step, five[index].step);
    EXPECT_EQ(tally::core::program_index(five[index].name), index);
  }
  EXPECT_EQ(tally::core::program_index("tally_par_e"), tally::core::program_count);
  EXPECT_EQ(tally::core::program_index(""), tally::core::program_count);
}

// The note is laid out as every ELF note: sizes, type, the owner padded to four, then
// the description, so that any reader of notes can find it.
TEST(ProgramNote, IsAnElfNoteOfTheProgramsStep) {
  constexpr tally::core::program_note note = tally::core::note_of("tally_par_d");
  EXPECT_EQ(note.name_size, 6U);
  EXPECT_EQ(note.description_size, sizeof(tally::core::note_description));
  EXPECT_EQ(note.type, tally::core::note_type_variant);
  EXPECT_STREQ(note.name, "tally");
  EXPECT_STREQ(note.description.program, "tally_par_d");
  EXPECT_EQ(note.description.schedule, static_cast<std::int32_t>(schedule_kind::dynamic));
  EXPECT_EQ(note.description.chunk, tally::core::step_of("tally_par_d").chunk);
  EXPECT_EQ(note.description.raise, static_cast<std::int32_t>(raise_kind::atomic));
  EXPECT_EQ(note.description.threads, 2);
  EXPECT_EQ(offsetof(tally::core::program_note, description) % 4, 0U);
}

}  // namespace
