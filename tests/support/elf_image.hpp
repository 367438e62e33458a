// An ELF file's bytes, to change one section header or section of a copy in a test.
#pragma once

#include <elf.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace tally::testing {

// The section header of `name` in the 64-bit ELF image `bytes`, which must have one.
inline Elf64_Shdr& section_named(std::string& bytes, const char* name) {
  Elf64_Ehdr header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  auto* sections = reinterpret_cast<Elf64_Shdr*>(bytes.data() + header.e_shoff);
  const char* names = bytes.data() + sections[header.e_shstrndx].sh_offset;
  for (int index = 0; index < header.e_shnum; ++index) {
    if (std::strcmp(names + sections[index].sh_name, name) == 0) {
      return sections[index];
    }
  }
  throw std::runtime_error(std::string("no section ") + name);
}

}  // namespace tally::testing
