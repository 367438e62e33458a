// A directory of stand-ins for the five programs, for tests of tally_compare.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"

namespace tally::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A fresh directory of its own under the system's temporary one, removed with all it
// holds when the object goes, a failed assertion included.
class scratch_directory {
 public:
  scratch_directory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "compare_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
  }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;
  ~scratch_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The settings that scatter the stand-ins' seconds by up to `percent` either way, a
// different amount in every run of one tally_compare and the same amounts each time
// the test runs: each run's draw follows its position among the runs `runs_file`
// records, begun afresh here, so that earlier cases do not move it.
inline std::vector<std::string> scattered_seconds(
    int percent, const std::filesystem::path& runs_file) {
  std::filesystem::remove(runs_file);
  return {"FAKE_TALLY_JITTER=" + std::to_string(percent),
          "FAKE_TALLY_RUNS=" + runs_file.string()};
}

// The stand-in under each of the five names in `directory`, each carrying the note of
// the program it stands in for, and the stand-in probe
// under tally_probe's, as tally_compare looks for them.
inline void link_stand_ins(const std::filesystem::path& directory) {
  for (const auto& program : built_programs) {
    std::filesystem::create_symlink(program.stand_in_path, directory / program.name);
  }
  std::filesystem::create_symlink(fake_probe_path, directory / "tally_probe");
}

// A private directory holding the stand-in under each of the five names and the
// stand-in probe under tally_probe's, removed
// after the test; tests write their own files in it too.
class CompareOverStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "compare_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    link_stand_ins(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // tally_compare run over the stand-ins with `args` and `env` set over this
  // process's environment. Its temporaries go in this directory too, unless `env`
  // sets TMPDIR.
  child_result compare(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {"--dir", dir_.string()});
    if (std::none_of(env.begin(), env.end(), [](const std::string& setting) {
          return setting.starts_with("TMPDIR=");
        })) {
      std::filesystem::create_directories(dir_ / "tmp");
      env.push_back("TMPDIR=" + (dir_ / "tmp").string());
    }
    return run_child(tally_compare_path, args, env);
  }

  std::filesystem::path dir_;
};

}  // namespace tally::testing
