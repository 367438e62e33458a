// The file is read, not run, and trusted in nothing: a section header pointing past
// the end, a name without its terminating zero or a section of gigabytes gives a
// failure or an empty answer, never a read out of bounds.
#include "inputs/program_build.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/program_note.hpp"
#include "text/display.hpp"

namespace tally::inputs {
namespace {

// More than .comment, .dynamic, .dynstr or .text of any program here holds.
constexpr std::uint64_t largest_section = 16u << 20;
// At 64 bytes a header, the largest section table taken is 4096 * 64 = 262144 bytes, well inside
// `largest_section`.
constexpr std::uint16_t most_sections = 4096;

// Owns the descriptor: copying is deleted because two owners would each close it. A failed open
// leaves -1, which the destructor skips and the caller has to test for through `fd()`.
class open_file {
 public:
  explicit open_file(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
  ~open_file() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }

  int fd() const { return fd_; }

  // `length` bytes from `offset`, or nothing when the file does not hold them all.
  std::optional<std::vector<char>> bytes(std::uint64_t offset, std::uint64_t length,
                                         std::uint64_t file_size) const {
    // `offset` is compared first so that the subtraction cannot wrap. With 100 bytes in the file,
    // 20 from offset 90 fail as 20 > 10, while a sum of two huge values from a header could wrap
    // round and pass.
    if (length > largest_section || offset > file_size || length > file_size - offset) {
      return std::nullopt;
    }
    std::vector<char> data(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < data.size()) {
      // `pread` may return fewer bytes than asked, so `done` moves both the target and the file
      // offset. A return of 0 means the file became shorter after its size was taken, and counts
      // as a failure.
      const ssize_t got = pread(fd_, data.data() + done, data.size() - done,
                                static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return std::nullopt;
      }
      done += static_cast<std::size_t>(got);
    }
    return data;
  }

 private:
  int fd_;
};

// The zero-terminated text at `offset` in `table`, or empty.
std::string text_at(const std::vector<char>& table, std::uint64_t offset) {
  if (offset >= table.size()) {
    return "";
  }
  const char* start = table.data() + offset;
  const void* end = std::memchr(start, '\0', table.size() - offset);
  return end == nullptr ? "" : std::string(start, static_cast<const char*>(end));
}

// Not too long for a header: the text is the file's.
std::string plain(const std::string& text) { return text::displayed(text, 60); }

// The program's note among the notes of `notes`, as described in the header.
void read_note(const std::vector<char>& notes, program_build& build) {
  // Copied rather than read through a pointer, since the buffer promises no alignment for
  // `offset`. The caller makes sure that four bytes are there.
  const auto word = [&notes](std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, notes.data() + offset, sizeof value);
    return value;
  };
  // Names and descriptions are padded to 4 bytes: 5 becomes 8, 8 stays 8. The 64-bit type keeps a
  // 32-bit size near its maximum from wrapping.
  const auto padded = [](std::uint64_t size) { return (size + 3) / 4 * 4; };
  for (std::size_t offset = 0; offset + 12 <= notes.size();) {
    const std::uint64_t name_size = word(offset);
    const std::uint64_t description_size = word(offset + 4);
    const std::uint32_t type = word(offset + 8);
    const std::uint64_t name_at = offset + 12;
    const std::uint64_t description_at = name_at + padded(name_size);
    // This bounds every read of the name and description below. A note reaching past the section
    // ends the walk, and `note_failure` keeps what it held.
    if (description_at + padded(description_size) > notes.size()) {
      break;
    }
    if (name_size == sizeof(core::note_owner) && type == core::note_type_variant &&
        std::memcmp(notes.data() + name_at, core::note_owner, sizeof(core::note_owner)) ==
            0) {
      // The description is copied byte for byte into the struct, so only exactly its size will do.
      // The first note with this owner and type settles the section, whether it is accepted or
      // refused.
      if (description_size != sizeof(core::note_description)) {
        build.note_failure =
            "its note of its variant is not of this tally_compare's layout";
        return;
      }
      core::note_description noted{};
      std::memcpy(&noted, notes.data() + description_at, sizeof noted);
      const void* end = std::memchr(noted.program, '\0', sizeof noted.program);
      const bool known_schedule = noted.schedule >= 0 && noted.schedule <= 2;
      const bool known_raise = noted.raise >= 0 && noted.raise <= 2;
      const auto schedule = static_cast<core::schedule_kind>(noted.schedule);
      // A chunk belongs to the dynamic schedule alone: dynamic with 0 is refused, and so is any
      // other schedule with 4.
      const bool chunk_fits =
          schedule == core::schedule_kind::dynamic ? noted.chunk >= 1 : noted.chunk == 0;
      if (end == nullptr || !known_schedule || !known_raise || !chunk_fits ||
          noted.threads < 1 || noted.threads > core::most_team_threads) {
        build.note_failure = "its note of its variant holds no step";
        return;
      }
      const char* name = noted.program;
      build.noted_program = plain(std::string(name, static_cast<const char*>(end)));
      // Takes away the "carries no note" message that `read_program_build` sets before its walk.
      build.note_failure.clear();
      build.step =
          core::step_variant{schedule, noted.chunk,
                             static_cast<core::raise_kind>(noted.raise), noted.threads};
      return;
    }
    offset = static_cast<std::size_t>(description_at + padded(description_size));
  }
}

// The compiler among the `.comment` lines, as described in the header.
std::string compiler_of(const std::vector<char>& comment) {
  std::string gcc;
  std::string other;
  // Each turn passes the text and its terminating zero, so even an empty text moves on by a byte
  // and the loop ends.
  for (std::size_t offset = 0; offset < comment.size();) {
    const std::string line = text_at(comment, offset);
    offset += line.size() + 1;
    if (line.empty() || line.starts_with("Linker:")) {
      continue;
    }
    if (line.starts_with("GCC: ")) {
      // "GCC: (Debian 12.2.0-14) 12.2.0": the version is the last word.
      if (gcc.empty()) {
        gcc = "GCC " + plain(line.substr(line.rfind(' ') + 1));
      }
    } else if (other.empty()) {
      // "Debian clang version 14.0.6", "clang version 17.0.1 (https://...)".
      const std::size_t clang = line.find("clang version ");
      if (clang != std::string::npos) {
        // 14 is the length of "clang version ". "Debian clang version 14.0.6" gives "clang
        // 14.0.6"; with no space after the version, `find` returns npos and the whole rest is
        // kept.
        const std::string version = line.substr(clang + 14);
        other = "clang " + plain(version.substr(0, version.find(' ')));
      } else {
        other = plain(line);
      }
    }
  }
  // A program built by clang often carries a GCC line too, from the startup objects linked into
  // it, so a compiler other than GCC wins wherever its line stands.
  return other.empty() ? gcc : other;
}

// FNV-1a over the bytes: a fingerprint to tell one compiler's output from another's,
// not a guard against a file made to look like another.
std::uint64_t digest_of(const std::vector<char>& bytes) {
  std::uint64_t digest = 0xcbf29ce484222325U;
  for (const char byte : bytes) {
    // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed, and
    // change the upper bits of the digest. The product wraps modulo 2^64, as the hash intends.
    digest = (digest ^ static_cast<unsigned char>(byte)) * 0x100000001b3U;
  }
  return digest;
}

bool is_openmp_runtime(const std::string& library) {
  // The dot ends the library's base name: "libgomp.so.1" matches, a longer name such as
  // "libgomp-plugin.so" does not.
  return library.starts_with("libgomp.") || library.starts_with("libomp.") ||
         library.starts_with("libiomp5.");
}

}  // namespace

// Trouble with the file, its ELF header or its section table sets `failure` and ends the reading.
// After that, a section that cannot be read costs only the fields taken from it.
program_build read_program_build(const std::string& path) {
  program_build build;
  const open_file file(path);
  struct stat status {};
  if (file.fd() < 0 || fstat(file.fd(), &status) != 0) {
    // When the open failed, `fstat` is not called, so errno is still the open's.
    build.failure = std::strerror(errno);
    return build;
  }
  const auto file_size = static_cast<std::uint64_t>(status.st_size);
  const auto header_bytes = file.bytes(0, sizeof(Elf64_Ehdr), file_size);
  Elf64_Ehdr header{};
  if (header_bytes) {
    std::memcpy(&header, header_bytes->data(), sizeof header);
  }
  // The headers are used as copied, without swapping bytes, so the file must have this machine's
  // byte order.
  const unsigned char native_order =
      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (!header_bytes || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != native_order) {
    build.failure = "not a 64-bit ELF file of this machine";
    return build;
  }
  // The last test also refuses a file without sections, as 0 >= 0, so `sections` is never empty
  // and the index of the name table is valid.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum > most_sections ||
      header.e_shstrndx >= header.e_shnum) {
    build.failure = "its section headers cannot be read";
    return build;
  }
  const auto table = file.bytes(
      header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), file_size);
  if (!table) {
    build.failure = "its section headers cannot be read";
    return build;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), table->data(), table->size());
  const auto contents = [&](const Elf64_Shdr& section) {
    // Such a section, .bss for one, has a size in memory but no bytes in the file.
    return section.sh_type == SHT_NOBITS
               ? std::optional<std::vector<char>>()
               : file.bytes(section.sh_offset, section.sh_size, file_size);
  };
  const auto names = contents(sections[header.e_shstrndx]);
  build.note_failure = "its file carries no note of its variant";
  for (const Elf64_Shdr& section : sections) {
    const std::string name = names ? text_at(*names, section.sh_name) : std::string();
    if (section.sh_type == SHT_NOTE && name == core::note_section) {
      if (const auto notes = contents(section)) {
        read_note(*notes, build);
      }
    }
    if (name == ".comment") {
      if (const auto comment = contents(section)) {
        build.compiler = compiler_of(*comment);
      }
    }
    if (section.sh_type == SHT_PROGBITS && name == ".text") {
      if (const auto code = contents(section)) {
        build.code_digest = digest_of(*code);
      }
    }
    // A dynamic section is found by its type, so it is read even when the names are not. Its
    // `sh_link` is the index of its string table, checked before it is used.
    if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) {
      continue;
    }
    const auto dynamic = contents(section);
    const auto strings = contents(sections[section.sh_link]);
    if (!dynamic || !strings) {
      continue;
    }
    for (std::size_t offset = 0; offset + sizeof(Elf64_Dyn) <= dynamic->size();
         offset += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry{};
      std::memcpy(&entry, dynamic->data() + offset, sizeof entry);
      // The null entry ends the list, whatever follows it in the section.
      if (entry.d_tag == DT_NULL) {
        break;
      }
      // The value is a string offset only for some tags. For others `text_at` stays within the
      // table, and the tag test below drops the result.
      const std::string library = text_at(*strings, entry.d_un.d_val);
      if (entry.d_tag == DT_NEEDED && is_openmp_runtime(library) &&
          build.openmp_runtime.empty()) {
        build.openmp_runtime = plain(library);
      }
    }
  }
  return build;
}

}  // namespace tally::inputs
