// Tests which raise each built program's code takes, read from the code itself: the
// count, the lines and the probe's view are the same under either raise, so only what
// the program calls into the OpenMP run-time and the instructions of its parallel
// region can tell a critical section from an atomic update.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "core/variants.hpp"
#include "inputs/program_build.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/designed_programs.hpp"

namespace {

using tally::core::raise_kind;
using tally::inputs::read_program_build;
using tally::testing::run_child;

// What a program's file shows of its raise.
struct raise_code {
  // It imports both calls of a critical section from its run-time: libgomp's
  // GOMP_critical_start and GOMP_critical_end, or LLVM's __kmpc_critical (or its
  // hinted form) and __kmpc_end_critical.
  bool enters_and_leaves_critical = false;
  // Its parallel region (GCC's `._omp_fn.`, clang's `.omp_outlined.`) holds an atomic
  // read-modify-write: a lock-prefixed instruction, or ThreadSanitizer's atomic add,
  // which replaces that instruction in its builds.
  bool region_adds_atomically = false;
  bool has_region = false;
};

std::string objdump(const std::string& path, const char* what) {
  const auto run = run_child(TALLY_OBJDUMP, {what, "--no-show-raw-insn", path});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.out;
}

// The first word of an instruction line ("  12a0:\tlock addl $1, (%rbx)"; some
// objdumps put the prefix on a line of its own), or empty for any other line.
std::string mnemonic_of(const std::string& line) {
  const std::size_t colon = line.find_first_not_of(" 0123456789abcdef");
  if (colon == 0 || colon == std::string::npos || line[colon] != ':') {
    return "";
  }
  std::istringstream words(line.substr(colon + 1));
  std::string first;
  words >> first;
  return first;
}

raise_code code_of(const std::string& path) {
  raise_code code;
  std::istringstream symbols(objdump(path, "--dynamic-syms"));
  bool enters = false;
  bool leaves = false;
  for (std::string line; std::getline(symbols, line);) {
    if (line.find("*UND*") == std::string::npos) {
      continue;
    }
    const std::string name = line.substr(line.find_last_of(" \t") + 1);
    enters = enters || name == "GOMP_critical_start" || name == "__kmpc_critical" ||
             name == "__kmpc_critical_with_hint";
    leaves = leaves || name == "GOMP_critical_end" || name == "__kmpc_end_critical";
  }
  code.enters_and_leaves_critical = enters && leaves;
  std::istringstream disassembly(objdump(path, "--disassemble"));
  bool in_region = false;
  for (std::string line; std::getline(disassembly, line);) {
    if (line.ends_with(">:")) {
      in_region = line.find("._omp_fn.") != std::string::npos ||
                  line.find(".omp_outlined.") != std::string::npos;
      code.has_region = code.has_region || in_region;
    } else if (in_region &&
               (mnemonic_of(line) == "lock" ||
                line.find("<__tsan_atomic32_fetch_add") != std::string::npos)) {
      code.region_adds_atomically = true;
    }
  }
  return code;
}

// What `raise` must leave in a program's code: a critical section's calls and no
// atomic add, or the reverse, or (one thread) no region at all.
void expect_code_of(const raise_code& code, raise_kind raise) {
  EXPECT_EQ(code.enters_and_leaves_critical, raise == raise_kind::critical);
  EXPECT_EQ(code.region_adds_atomically, raise == raise_kind::atomic);
  EXPECT_EQ(code.has_region, raise != raise_kind::plain);
}

const char* raise_name(raise_kind raise) {
  return raise == raise_kind::critical ? "critical"
         : raise == raise_kind::atomic ? "atomic"
                                       : "plain";
}

// Each of the five calls the raise it is designed with, and the one its note names.
TEST(ProgramRaises, AreTheDesignedOnesInEachBuiltProgramsCode) {
  for (const auto& designed : tally::testing::designed_programs) {
    const std::string name = designed.name;
    SCOPED_TRACE(name + ", designed " + raise_name(designed.step.raise));
    const char* path = nullptr;
    for (const auto& built : tally::testing::built_programs) {
      path = name == built.name ? built.path : path;
    }
    ASSERT_NE(path, nullptr);
    const auto build = read_program_build(path);
    ASSERT_TRUE(build.step.has_value()) << build.note_failure;
    EXPECT_STREQ(raise_name(build.step->raise), raise_name(designed.step.raise));
    expect_code_of(code_of(path), designed.step.raise);
  }
}

// A build with each parallel program's raise swapped calls the swapped ones: what the
// code shows follows the table, not the program's name or schedule.
TEST(ProgramRaises, FollowTheTableInABuildWithEveryRaiseSwapped) {
  for (const auto& designed : tally::testing::designed_programs) {
    if (designed.step.raise == raise_kind::plain) {
      continue;
    }
    const std::string path = std::string(TALLY_RAISES_SWAPPED_DIR) + "/" + designed.name;
    const auto build = read_program_build(path);
    ASSERT_TRUE(build.step.has_value()) << path << ": " << build.note_failure;
    SCOPED_TRACE(std::string(designed.name) + ", built " + raise_name(build.step->raise));
    EXPECT_STRNE(raise_name(build.step->raise), raise_name(designed.step.raise));
    expect_code_of(code_of(path), build.step->raise);
  }
}

}  // namespace
