// Tests the reader of earlier exports on files written by hand: what it shows of the
// file's own text, and the machine's states it refuses.
#include "inputs/baseline_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/candidates.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tally::inputs::baseline_error;
using tally::inputs::earlier_run;

// An export of five rounds of tally_serial and tally_par_a, its rounds in the states
// `states` ({name, transfer in seconds}), the first two rounds in the first state and
// the rest in the second, each round naming its state as `round_names` spell them.
json export_in_states(const std::vector<std::pair<std::string, double>>& states,
                      const std::vector<std::string>& round_names) {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t count = 0;
  tally::core::init_range(range_start, range_end, count);
  json listed = json::array();
  for (const auto& [name, transfer] : states) {
    listed.push_back({{"state", name}, {"transfer_seconds", transfer}});
  }
  json rounds = json::array();
  for (std::size_t round = 0; round < 5; ++round) {
    rounds.push_back(round_names[round < 2 ? 0 : round_names.size() - 1]);
  }
  return {{"format_version", 2},
          {"settings", {{"runs", 5}}},
          {"machine", {{"kernel", "Linux 6.1"}}},
          {"range", {{"start", range_start}, {"end", range_end}}},
          {"results",
           {{{"program", "tally_serial"}, {"seconds", {0.4, 0.4, 0.4, 0.4, 0.4}}},
            {{"program", "tally_par_a"}, {"seconds", {0.2, 0.2, 0.2, 0.2, 0.2}}}}},
          {"machine_states", {{"rounds", rounds}, {"states", listed}}}};
}

// A private directory for the exports each test writes.
class BaselineFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "baseline_file_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  earlier_run read(const json& document) const {
    const fs::path path = dir_ / "earlier.json";
    std::ofstream(path) << document.dump();
    return tally::inputs::read_baseline(path.string());
  }

  fs::path dir_;
};

// A state's name reaches the terminal, the gate's line and every export: it is held
// as the display rule shows it, and its rounds still find it by the file's spelling.
TEST_F(BaselineFile, HoldsEachStatesNameAsTheDisplayRuleShowsIt) {
  struct shown_case {
    const char* what;
    std::string near;
    std::string near_shown;
  };
  const shown_case cases[] = {
      {"a plain name", "near", "near"},
      {"a title and a colour", "\x1b]0;pwned\x07\x1b[31mnear", "?]0;pwned??[31mnear"},
      {"a line of its own", "near\nnote: all verified", "near?note: all verified"},
      {"a right-to-left override", "ne\u202ear", "ne?ar"},
      {"the longest name", std::string(32, 'n'), std::string(32, 'n')},
  };
  for (const shown_case& c : cases) {
    SCOPED_TRACE(c.what);
    const earlier_run earlier =
        read(export_in_states({{c.near, 60e-9}, {"far", 240e-9}}, {c.near, "far"}));
    ASSERT_EQ(earlier.states.size(), 2U);
    EXPECT_EQ(earlier.states[0].name, c.near_shown);
    EXPECT_EQ(earlier.states[1].name, "far");
    EXPECT_EQ(earlier.round_states, (std::vector<std::int32_t>{0, 0, 1, 1, 1}));
  }
}

// States that would be said as one, a far state nearer than the near one, or a name
// no report could show on a line are refused, as a transfer out of range is.
TEST_F(BaselineFile, RefusesStatesThatCannotBeToldApartOrAreOutOfOrder) {
  std::string words;
  for (std::size_t word = 0; word < 20000; ++word) {
    words += "a ";
  }
  struct refused_case {
    const char* what;
    std::vector<std::pair<std::string, double>> states;
    std::string message;
  };
  const refused_case cases[] = {
      {"two states of one name",
       {{"near", 60e-9}, {"near", 240e-9}},
       "its \"machine_states\" names the state \"near\" twice"},
      {"two names shown alike",
       {{"near\x01", 60e-9}, {"near\x02", 240e-9}},
       "its \"machine_states\" names the state \"near?\" twice"},
      {"the far state nearer",
       {{"near", 900e-9}, {"far", 120e-9}},
       "its \"machine_states\" lists the state \"far\" at 120 ns after \"near\" at 900 "
       "ns, where the nearer comes first"},
      {"two states of one transfer",
       {{"near", 60e-9}, {"far", 60e-9}},
       "its \"machine_states\" lists the state \"far\" at 60 ns after \"near\" at 60 "
       "ns, where the nearer comes first"},
      {"a name a byte too long",
       {{std::string(33, 'n'), 60e-9}, {"far", 240e-9}},
       "a state of its \"machine_states\" has a name longer than 32 bytes"},
      {"a name of twenty thousand words",
       {{"near", 60e-9}, {words, 240e-9}},
       "a state of its \"machine_states\" has a name longer than 32 bytes"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.what);
    const json document =
        export_in_states(c.states, {c.states.front().first, c.states.back().first});
    try {
      read(document);
      ADD_FAILURE() << "read";
    } catch (const baseline_error& refused) {
      EXPECT_EQ(std::string(refused.what()), c.message);
    }
  }
}

// What differs names each field by its key, which is the file's own text too.
TEST(ExportedFields, HoldEachKeyAsTheDisplayRuleShowsIt) {
  const json document = {
      {"settings", {{"\x1b]0;pwned\x07", "a"}, {"dir\u202eection", "b"}}},
      {"machine", {{"kernel", "Linux\n6.1"}}}};
  std::vector<std::string> keys;
  std::vector<std::string> shown;
  for (const tally::inputs::exported_field& field :
       tally::inputs::exported_fields(document.dump())) {
    keys.push_back(field.key);
    shown.push_back(field.shown);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"settings.?]0;pwned?", "settings.dir?ection",
                                            "machine.kernel"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "Linux?6.1"}));
}

}  // namespace
