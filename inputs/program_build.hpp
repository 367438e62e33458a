// What a program was built with, read from the program's own file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/variants.hpp"

namespace tally::inputs {

struct program_build {
  // The compiler, as "GCC 12.2.0" or "clang 14.0.6" (another's as it names itself);
  // empty when the file records none.
  std::string compiler;
  // The OpenMP run-time it links, as the library's name ("libgomp.so.1",
  // "libomp.so.5"); empty when it links none.
  std::string openmp_runtime;
  // The program's name and step, from the note its file carries; no step, and
  // `note_failure` saying why, when it carries none or one this reader cannot read.
  std::string noted_program;
  std::optional<core::step_variant> step;
  std::string note_failure;
  // A fingerprint of the bytes of its `.text` section, the code of its own functions,
  // its count step's included: alike for two files built alike from one source
  // whatever their names and notes (each note lies in a section of its own), and
  // unlike when their code differs, as another team, chunk or raise makes it. None
  // when the file has no `.text` or it cannot be read.
  std::optional<std::uint64_t> code_digest;
  // Why the file could not be read as a 64-bit ELF file of this machine's byte
  // order; empty when it could.
  std::string failure;
};

// Reads the compiler from the ELF `.comment` section, where each compiler and each
// object's compiler leave a line: the C run-time's start files are GCC's even in a
// program clang built, so another compiler's line wins over GCC's. Reads the OpenMP
// run-time from the libraries the dynamic section names (DT_NEEDED): libgomp, libomp
// or libiomp. Reads the program's name and step from the note of owner "tally" in
// the `.note.tally.variant` section, and its code's fingerprint from `.text`. Every
// offset and size in the file is checked before it is used.
program_build read_program_build(const std::string& path);

}  // namespace tally::inputs
