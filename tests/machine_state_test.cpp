// Tests the machine-state readers on files laid out as /proc and /sys lay them out.
#include "inputs/machine_state.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/notes.hpp"
#include "analysis/results.hpp"
#include "report/report.hpp"

namespace {

namespace fs = std::filesystem;
using tally::compare::binding;
using tally::compare::machine_state;

using files = std::map<std::string, std::string>;

// A private directory standing in for the root of the file system.
class MachineState : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "machine_state_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void lay_out(const files& contents) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& [path, text] : contents) {
      fs::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path) << text;
    }
  }

  fs::path root_;
};

// A machine of four cores, each its own, idle, with no quota; cases change pieces.
files four_cores() {
  files laid_out = {
      {"proc/loadavg", "0.52 0.40 0.33 1/123 4567\n"},
      {"proc/self/status",
       "Name:\ttally_compare\nCpus_allowed:\tf\nCpus_allowed_list:\t0-3\n"},
      {"proc/self/cgroup", "0::/user.slice/session-1.scope\n"},
      {"sys/fs/cgroup/cpu.max", "max 100000\n"},
      {"sys/fs/cgroup/user.slice/session-1.scope/cpu.max", "max 100000\n"},
      {"proc/sys/kernel/ostype", "Linux\n"},
      {"proc/sys/kernel/osrelease", "6.1.0-18-amd64\n"},
  };
  for (int cpu = 0; cpu < 4; ++cpu) {
    const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/";
    laid_out[dir + "topology/thread_siblings_list"] = std::to_string(cpu) + "\n";
    laid_out[dir + "cpufreq/scaling_governor"] = "performance\n";
    laid_out[dir + "cpufreq/scaling_cur_freq"] =
        std::to_string(3000000 + cpu * 100000) + "\n";
  }
  return laid_out;
}

files with(files laid_out, const files& changes) {
  for (const auto& [path, text] : changes) {
    if (text.empty()) {
      laid_out.erase(path);
    } else {
      laid_out[path] = text;
    }
  }
  return laid_out;
}

TEST_F(MachineState, ReadsWhatTheSystemShowsAndWhatItLimits) {
  struct state_case {
    const char* what;
    files laid_out;
    binding placement;
    std::vector<std::int32_t> allowed;
    std::optional<double> quota;
    double usable;
    std::vector<std::vector<std::int32_t>> places;
    bool shared;
    std::vector<std::string> governors;
    std::vector<double> frequencies;
  };
  const state_case cases[] = {
      {"four cores, spread",
       four_cores(),
       binding::spread,
       {0, 1, 2, 3},
       std::nullopt,
       4.0,
       {{0}, {2}},
       false,
       {"performance", "performance"},
       {3000.0, 3200.0}},
      {"four cores, close",
       four_cores(),
       binding::close,
       {0, 1, 2, 3},
       std::nullopt,
       4.0,
       {{0}, {1}},
       false,
       {"performance", "performance"},
       {3000.0, 3100.0}},
      {"placed by the system",
       four_cores(),
       binding::none,
       {0, 1, 2, 3},
       std::nullopt,
       4.0,
       {},
       false,
       {"performance"},
       {3000.0}},
      {"an affinity of one CPU",
       with(four_cores(), {{"proc/self/status", "Cpus_allowed_list:\t3\n"}}),
       binding::spread,
       {3},
       std::nullopt,
       1.0,
       {{3}, {3}},
       true,
       {"performance"},
       {3300.0}},
      {"a cgroup v2 quota of one and a half CPUs",
       with(four_cores(),
            {{"sys/fs/cgroup/user.slice/session-1.scope/cpu.max", "150000 100000\n"}}),
       binding::spread,
       {0, 1, 2, 3},
       1.5,
       1.5,
       {{0}, {2}},
       false,
       {"performance", "performance"},
       {3000.0, 3200.0}},
      {"a v2 quota set on a level above, the least counts",
       with(four_cores(),
            {{"sys/fs/cgroup/user.slice/cpu.max", "200000 100000\n"},
             {"sys/fs/cgroup/user.slice/session-1.scope/cpu.max", "300000 100000\n"}}),
       binding::spread,
       {0, 1, 2, 3},
       2.0,
       2.0,
       {{0}, {2}},
       false,
       {"performance", "performance"},
       {3000.0, 3200.0}},
      {"a cgroup v1 quota of half a CPU",
       with(four_cores(),
            {{"proc/self/cgroup", "4:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n"},
             {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "50000\n"},
             {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"},
             {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
             {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}}),
       binding::spread,
       {0, 1, 2, 3},
       0.5,
       0.5,
       {{0}, {2}},
       false,
       {"performance", "performance"},
       {3000.0, 3200.0}},
      {"two SMT siblings of one core, and a powersave governor",
       with(four_cores(),
            {{"proc/self/status", "Cpus_allowed_list:\t0,2\n"},
             {"sys/devices/system/cpu/cpu0/topology/thread_siblings_list", "0,2\n"},
             {"sys/devices/system/cpu/cpu2/topology/thread_siblings_list", "0,2\n"},
             {"sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n"}}),
       binding::spread,
       {0, 2},
       std::nullopt,
       2.0,
       {{0, 2}, {0, 2}},
       true,
       {"powersave"},
       {3000.0}},
      {"nothing shown about the clock",
       with(four_cores(), {{"sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", ""},
                           {"sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", ""},
                           {"sys/devices/system/cpu/cpu2/cpufreq/scaling_governor", ""},
                           {"sys/devices/system/cpu/cpu2/cpufreq/scaling_cur_freq", ""}}),
       binding::spread,
       {0, 1, 2, 3},
       std::nullopt,
       4.0,
       {{0}, {2}},
       false,
       {},
       {}},
      {"malformed files count for nothing",
       with(four_cores(),
            {{"proc/self/status", "Cpus_allowed_list:\t3-1\n"},
             {"proc/loadavg", "busy\n"},
             {"sys/fs/cgroup/user.slice/session-1.scope/cpu.max", "lots 100000\n"}}),
       binding::spread,
       {},
       std::nullopt,
       0.0,
       {},
       false,
       {},
       {}},
  };
  for (const state_case& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out(c.laid_out);
    const machine_state state = tally::compare::read_machine_state(root_, c.placement);
    EXPECT_EQ(state.allowed_cpus, c.allowed);
    EXPECT_EQ(state.cpu_quota, c.quota);
    EXPECT_DOUBLE_EQ(tally::compare::usable_cpus(state), c.usable);
    EXPECT_EQ(state.thread_places, c.places);
    EXPECT_EQ(tally::compare::threads_share_a_core(state), c.shared);
    EXPECT_EQ(state.governors, c.governors);
    EXPECT_EQ(state.frequencies_mhz, c.frequencies);
  }
}

TEST_F(MachineState, LoadAndKernelOrNothing) {
  lay_out(four_cores());
  machine_state state = tally::compare::read_machine_state(root_, binding::spread);
  EXPECT_EQ(state.load_average, 0.52);
  EXPECT_EQ(state.kernel, "Linux 6.1.0-18-amd64");

  lay_out({});
  state = tally::compare::read_machine_state(root_, binding::spread);
  EXPECT_EQ(state.load_average, std::nullopt);
  EXPECT_EQ(state.kernel, "");
  EXPECT_TRUE(state.allowed_cpus.empty());
  EXPECT_EQ(state.cpu_quota, std::nullopt);
}

// The system's names reach the header: nothing in them may drive the terminal, and a
// line with no value is no model.
TEST_F(MachineState, ShowsTheSystemsNamesByTheDisplayRule) {
  struct name_case {
    const char* what;
    std::string cpuinfo;
    std::string model;
  };
  const name_case cases[] = {
      {"a model", "processor\t: 0\nmodel name\t: AMD EPYC 7B13\nflags\t: fpu\n",
       "AMD EPYC 7B13"},
      {"no value", "model name\t:\n", ""},
      {"no colon", "model name\n", ""},
      {"escapes", "model name\t: \x1b]0;PWNED\x07\x1b[2J\n", "?]0;PWNED??[2J"},
      {"none", "processor\t: 0\n", ""},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out({{"proc/cpuinfo", c.cpuinfo}});
    EXPECT_EQ(tally::compare::read_cpu_model(root_), c.model);
  }
  lay_out({{"proc/sys/kernel/ostype", "Linux\n"},
           {"proc/sys/kernel/osrelease", "6.1\x1b[2J\n"}});
  EXPECT_EQ(tally::compare::read_machine_state(root_, binding::none).kernel,
            "Linux 6.1?[2J");
}

TEST(CpuList, JoinsRunsOfCpusAsTheKernelWritesThem) {
  EXPECT_EQ(tally::compare::cpu_list({}), "");
  EXPECT_EQ(tally::compare::cpu_list({3}), "3");
  EXPECT_EQ(tally::compare::cpu_list({0, 1, 2, 3, 8, 10, 11}), "0-3,8,10-11");
}

// Where the threads ran is said as seen; the settings' places only when no thread
// was seen, and labelled so.
TEST(MachineStateInTheReport, SaysWhereTheThreadsWereSeen) {
  struct seen_case {
    const char* what;
    std::vector<std::vector<std::int32_t>> places;
    std::vector<std::int32_t> seen;
    const char* shown;
  };
  const seen_case cases[] = {
      {"on the places",
       {{0}, {8}},
       {0, 8},
       "threads seen at work on CPUs 0 and 8, the places the settings bind them to, "
       "cores "
       "of their own;"},
      {"all on one CPU",
       {{2}, {10}},
       {2},
       "threads seen at work on CPU 2, the places the settings bind them to, cores of "
       "their own;"},
      {"elsewhere",
       {{0}, {8}},
       {0, 3},
       "threads seen at work on CPUs 0 and 3, not only the places the settings bind them "
       "to (0 and 8);"},
      {"placed by the system", {}, {1, 5, 7}, "threads seen at work on CPUs 1, 5 and 7;"},
      {"unseen",
       {{0}, {8}},
       {},
       "threads bound to CPUs 0 and 8, cores of their own (as set: no thread was seen at "
       "work);"},
  };
  for (const seen_case& c : cases) {
    SCOPED_TRACE(c.what);
    tally::compare::comparison done;
    done.host.start.thread_places = c.places;
    tally::compare::program_result serial;
    serial.name = "tally_serial";
    serial.cpus_seen = {4};
    tally::compare::program_result parallel;
    parallel.name = "tally_par_a";
    parallel.cpus_seen = c.seen;
    done.results = {serial, parallel};
    const std::string report = tally::compare::terminal_report(done);
    EXPECT_NE(report.find(c.shown), std::string::npos) << report;
  }
}

TEST(MachineStateInTheReport, NotesALoadThatRoseAGovernorAndOneCore) {
  struct note_case {
    const char* what;
    double load_before;
    double load_after;
    std::vector<std::string> governors;
    std::vector<std::vector<std::int32_t>> places;
    std::vector<std::string> shown;  // each must be in the report
    // The notes, each a kind about the machine and how its text begins, in order.
    std::vector<std::pair<std::string, std::string>> notes;
  };
  const note_case cases[] = {
      {"a quiet machine",
       0.2,
       0.9,
       {"performance", "performance"},
       {{0}, {2}},
       {"threads bound to CPUs 0 and 2, cores of their own (as set: no thread was seen "
        "at work); load 0.20 at start, 0.90 at end; governor performance, performance"},
       {}},
      {"load rising, a powersave governor, one core",
       0.5,
       2.5,
       {"powersave"},
       {{0, 4}, {0, 4}},
       {"both threads bound to CPUs 0,4, SMT siblings of one core (as set: no thread was "
        "seen at work)"},
       {{"load_rose", "the load average rose from 0.50 to 2.50 during the run"},
        {"governor", "the frequency governor is powersave, not performance"},
        {"one_core", "the two threads are bound to one core"}}},
  };
  for (const note_case& c : cases) {
    SCOPED_TRACE(c.what);
    tally::compare::comparison done;
    done.host.start.allowed_cpus = {0, 1, 2, 3};
    done.host.start.load_average = c.load_before;
    done.host.end.load_average = c.load_after;
    done.host.start.governors = c.governors;
    done.host.start.thread_places = c.places;
    done.notes = tally::compare::notes_on(done);
    const std::string report = tally::compare::terminal_report(done);
    for (const std::string& line : c.shown) {
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
    ASSERT_EQ(done.notes.size(), c.notes.size());
    for (std::size_t at = 0; at < c.notes.size(); ++at) {
      const tally::compare::note& noted = done.notes[at];
      EXPECT_EQ(noted.kind, c.notes[at].first);
      EXPECT_EQ(noted.program, "");
      EXPECT_TRUE(noted.text.starts_with(c.notes[at].second)) << noted.text;
    }
  }
}

}  // namespace
