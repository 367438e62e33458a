// Tests reading what a program was built with from its file: the programs of this
// tree and of builds of it with a step changed, and files that are not what they
// claim.
#include "inputs/program_build.hpp"

#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "built_programs.hpp"
#include "tests/support/elf_image.hpp"

namespace {

namespace fs = std::filesystem;
using tally::inputs::program_build;
using tally::inputs::read_program_build;
using tally::testing::section_named;

// Binary mode keeps every byte as it is on disk, and a file that cannot be opened gives an empty
// string rather than an error.
std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(ReadProgramBuild, NamesTheCompilerAndRunTimeOfThisTreesPrograms) {
  const bool gnu = std::string(tally::testing::compiler_id) == "GNU";
  // Any compiler other than GNU is expected to be reported as clang. With GNU and version 12.2.0,
  // the string to match is "GCC 12.2.0".
  const std::string compiler =
      (gnu ? "GCC " : "clang ") + std::string(tally::testing::compiler_version);
  for (const auto& program : tally::testing::built_programs) {
    SCOPED_TRACE(program.name);
    const program_build build = read_program_build(program.path);
    EXPECT_EQ(build.failure, "");
    EXPECT_EQ(build.compiler, compiler);
    if (program.parallel) {
      // Only the start of the library's name is checked, so the number after ".so." may vary
      // between systems: libgomp.so.1 passes for GCC.
      EXPECT_TRUE(build.openmp_runtime.starts_with(gnu ? "libgomp.so." : "libomp.so."))
          << build.openmp_runtime;
    } else {
      EXPECT_EQ(build.openmp_runtime, "");
    }
  }
}

// The fingerprint of a program's code is the code's: alike for one source under two
// names or built in another tree, unlike for any other step.
TEST(ReadProgramBuild, FingerprintsTheCodeNotTheFileOrItsName) {
  // Finds a program of this tree by name. An unknown name throws, so a misspelt row fails the test
  // instead of comparing an empty path.
  const auto stock = [](const char* program) {
    for (const auto& built : tally::testing::built_programs) {
      if (std::string(built.name) == program) {
        return fs::path(built.path);
      }
    }
    throw std::runtime_error(std::string("no built ") + program);
  };
  struct fingerprint_case {
    const char* what;
    fs::path one;
    fs::path other;
    bool alike;
  };
  const fs::path team_4 = TALLY_TEAM_4_DIR;
  const fs::path chunk_1000 = TALLY_CHUNK_1000_DIR;
  const fs::path raises_swapped = TALLY_RAISES_SWAPPED_DIR;
  // The rows need each other: a digest that never changed would pass the first two and fail the
  // rest, while one that took in the file's name would fail the first.
  const fingerprint_case cases[] = {
      {"one step under two names", stock("tally_par_a"), stock("tally_par_b"), true},
      {"a step the other tree left as it was", stock("tally_par_a"),
       team_4 / "tally_par_a", true},
      {"another team", stock("tally_par_c"), team_4 / "tally_par_c", false},
      {"another chunk", stock("tally_par_d"), chunk_1000 / "tally_par_d", false},
      {"another raise", stock("tally_par_a"), raises_swapped / "tally_par_a", false},
      {"another schedule", stock("tally_par_a"), stock("tally_par_c"), false},
  };
  for (const fingerprint_case& c : cases) {
    SCOPED_TRACE(c.what);
    const program_build one = read_program_build(c.one);
    const program_build other = read_program_build(c.other);
    // Both digests are asserted first because dereferencing an empty optional below would be
    // undefined.
    ASSERT_TRUE(one.code_digest.has_value()) << c.one;
    ASSERT_TRUE(other.code_digest.has_value()) << c.other;
    EXPECT_EQ(*one.code_digest == *other.code_digest, c.alike);
  }
}

// Gives each test a fresh directory of its own, so the files it writes cannot meet those of
// another test or of a parallel run.
class ReadProgramBuildOfOddFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the six trailing X's and writes the chosen name over them, so the pattern must
    // be a mutable string.
    std::string pattern =
        (fs::temp_directory_path() / "program_build_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only once the directory exists. If mkdtemp fails, the test body is skipped and TearDown
    // is left with an empty path, which removes nothing.
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(ReadProgramBuildOfOddFiles, FailsOrAnswersEmptyAndNeverReadsOutOfBounds) {
  // An empty `failure` means the file was accepted as a whole; the two flags then say separately
  // whether its compiler and its code could be read, since damage to one section must not hide the
  // other.
  struct odd_case {
    const char* what;
    std::function<void(std::string&)> change;  // applied to the stand-in's bytes
    const char* failure;
    bool compiler_read;
    bool code_read;
  };
  const char* not_elf = "not a 64-bit ELF file of this machine";
  const char* no_sections = "its section headers cannot be read";
  const odd_case cases[] = {
      {"empty", [](std::string& bytes) { bytes.clear(); }, not_elf, false, false},
      {"a script", [](std::string& bytes) { bytes = "#!/bin/sh\necho GOOD\n"; }, not_elf,
       false, false},
      {"32-bit", [](std::string& bytes) { bytes[EI_CLASS] = ELFCLASS32; }, not_elf, false,
       false},
      {"header only", [](std::string& bytes) { bytes.resize(sizeof(Elf64_Ehdr)); },
       no_sections, false, false},
      {"section count beyond the file",
       [](std::string& bytes) {
         // 4000 section headers of 64 bytes each would take 256,000 bytes, so this row relies on
         // the fake program having fewer than that after its section table's offset.
         reinterpret_cast<Elf64_Ehdr*>(bytes.data())->e_shnum = 4000;
       },
       no_sections, false, false},
      {"names' index beyond the sections",
       [](std::string& bytes) {
         auto* header = reinterpret_cast<Elf64_Ehdr*>(bytes.data());
         // Valid indexes run from 0 to e_shnum - 1, so this is the first one out of range and
         // catches a check that is off by one.
         header->e_shstrndx = header->e_shnum;
       },
       no_sections, false, false},
      {".comment past the end",
       [](std::string& bytes) {
         // 2 to the power 40 needs the ULL suffix, as shifting a 32-bit int that far is undefined.
         section_named(bytes, ".comment").sh_offset = 1ULL << 40;
       },
       "", false, true},
      {".comment of a terabyte",
       [](std::string& bytes) { section_named(bytes, ".comment").sh_size = 1ULL << 40; },
       "", false, true},
      {".text past the end",
       [](std::string& bytes) { section_named(bytes, ".text").sh_offset = 1ULL << 40; },
       "", true, false},
      {".text of a terabyte",
       [](std::string& bytes) { section_named(bytes, ".text").sh_size = 1ULL << 40; }, "",
       true, false},
      {".dynamic linked to no section",
       [](std::string& bytes) { section_named(bytes, ".dynamic").sh_link = 60000; }, "",
       true, true},
      {"unchanged", [](std::string&) {}, "", true, true},
  };
  const std::string original = read_bytes(tally::testing::fake_program_path);
  for (const odd_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes its own copy, so damage from one never carries into the next.
    std::string bytes = original;
    c.change(bytes);
    const fs::path path = dir_ / "program";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below. Truncating matters because every case reuses the path, and a
    // shorter file would otherwise keep the tail of a longer one.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const program_build build = read_program_build(path);
    EXPECT_EQ(build.failure, c.failure);
    EXPECT_EQ(!build.compiler.empty(), c.compiler_read) << build.compiler;
    EXPECT_EQ(build.code_digest.has_value(), c.code_read);
    // The stand-in links no OpenMP run-time, whatever could be read.
    EXPECT_EQ(build.openmp_runtime, "");
  }
  // Only "program" is ever written to the directory, so this path does not exist, and the failure
  // is the system's own message for that.
  EXPECT_EQ(read_program_build(dir_ / "missing").failure, "No such file or directory");
}

}  // namespace
