// Tests reading what a program was built with from its file: the programs of this
// tree, and files that are not what they claim.
#include "inputs/program_build.hpp"

#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "built_programs.hpp"
#include "tests/elf_image.hpp"

namespace {

namespace fs = std::filesystem;
using tally::compare::program_build;
using tally::compare::read_program_build;
using tally::testing::section_named;

// Binary mode and the stream-buffer copy keep each byte, zero bytes included, so the ELF image can
// be patched in memory and written back unchanged. A file that cannot be opened gives an empty
// string.
std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(ReadProgramBuild, NamesTheCompilerAndRunTimeOfThisTreesPrograms) {
  const bool gnu = std::string(tally::testing::compiler_id) == "GNU";
  const std::string compiler =
      (gnu ? "GCC " : "clang ") + std::string(tally::testing::compiler_version);
  for (const auto& program : tally::testing::built_programs) {
    SCOPED_TRACE(program.name);
    const program_build build = read_program_build(program.path);
    EXPECT_EQ(build.failure, "");
    EXPECT_EQ(build.compiler, compiler);
    if (program.parallel) {
      // Only the start of the library's name is compared, so the version after ".so." may differ:
      // "libgomp.so.1" passes for a GNU build.
      EXPECT_TRUE(build.openmp_runtime.starts_with(gnu ? "libgomp.so." : "libomp.so."))
          << build.openmp_runtime;
    } else {
      EXPECT_EQ(build.openmp_runtime, "");
    }
  }
}

class ReadProgramBuildOfOddFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and dir_
    // is taken from it only after the call has succeeded.
    std::string pattern =
        (fs::temp_directory_path() / "program_build_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(ReadProgramBuildOfOddFiles, FailsOrAnswersEmptyAndNeverReadsOutOfBounds) {
  struct odd_case {
    const char* what;
    std::function<void(std::string&)> change;  // applied to the stand-in's bytes
    const char* failure;
    // Whether a compiler is still expected to be read. Damage to .comment loses the compiler but
    // is no failure, while a broken .dynamic leaves the compiler readable.
    bool compiler_read;
  };
  const char* not_elf = "not a 64-bit ELF file of this machine";
  const char* no_sections = "its section headers cannot be read";
  const odd_case cases[] = {
      {"empty", [](std::string& bytes) { bytes.clear(); }, not_elf, false},
      {"a script", [](std::string& bytes) { bytes = "#!/bin/sh\necho GOOD\n"; }, not_elf,
       false},
      {"32-bit", [](std::string& bytes) { bytes[EI_CLASS] = ELFCLASS32; }, not_elf,
       false},
      {"header only", [](std::string& bytes) { bytes.resize(sizeof(Elf64_Ehdr)); },
       no_sections, false},
      {"section count beyond the file",
       [](std::string& bytes) {
         // A table of 4000 headers of 64 bytes each would take 256,000 bytes from e_shoff on.
         reinterpret_cast<Elf64_Ehdr*>(bytes.data())->e_shnum = 4000;
       },
       no_sections, false},
      {"names' index beyond the sections",
       [](std::string& bytes) {
         // Valid section indexes run from 0 to e_shnum - 1, so e_shnum itself is the first one out
         // of range.
         auto* header = reinterpret_cast<Elf64_Ehdr*>(bytes.data());
         header->e_shstrndx = header->e_shnum;
       },
       no_sections, false},
      {".comment past the end",
       [](std::string& bytes) {
         section_named(bytes, ".comment").sh_offset = 1ULL << 40;
       },
       "", false},
      {".comment of a terabyte",
       [](std::string& bytes) { section_named(bytes, ".comment").sh_size = 1ULL << 40; },
       "", false},
      {".dynamic linked to no section",
       [](std::string& bytes) { section_named(bytes, ".dynamic").sh_link = 60000; }, "",
       true},
      {"unchanged", [](std::string&) {}, "", true},
  };
  // Read once and copied for each case, so that one case's damage never carries into the next.
  const std::string original = read_bytes(tally::testing::fake_program_path);
  for (const odd_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = original;
    c.change(bytes);
    const fs::path path = dir_ / "program";
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // read back. Truncation matters because the cases share one path and differ in length.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const program_build build = read_program_build(path);
    EXPECT_EQ(build.failure, c.failure);
    EXPECT_EQ(!build.compiler.empty(), c.compiler_read) << build.compiler;
    // The stand-in links no OpenMP run-time, whatever could be read.
    EXPECT_EQ(build.openmp_runtime, "");
  }
  // No case writes this path, so the failure expected is the system's own text for ENOENT.
  EXPECT_EQ(read_program_build(dir_ / "missing").failure, "No such file or directory");
}

}  // namespace
