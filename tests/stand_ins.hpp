// A directory of stand-ins for the five programs, for tests of tally_compare.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/child_process.hpp"

namespace tally::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A private directory holding the stand-in under each of the five names, removed
// after the test; tests write their own files in it too.
class CompareOverStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "compare_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    for (const auto& program : built_programs) {
      std::filesystem::create_symlink(fake_program_path, dir_ / program.name);
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // tally_compare run over the stand-ins with `args` and `env` set over this
  // process's environment.
  child_result compare(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {"--dir", dir_.string()});
    return run_child(tally_compare_path, args, env);
  }

  std::filesystem::path dir_;
};

}  // namespace tally::testing
