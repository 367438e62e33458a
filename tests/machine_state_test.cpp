// Tests the machine-state readers on files laid out as /proc and /sys lay them out.
#include "inputs/machine_state.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/notes.hpp"
#include "analysis/results.hpp"
#include "report/report.hpp"

namespace {

namespace fs = std::filesystem;
using tally::inputs::binding;
using tally::inputs::machine_state;

using files = std::map<std::string, std::string>;

// A private directory standing in for the root of the file system.
class MachineState : public ::testing::Test {
 protected:
  // Each test gets a directory of its own, so tests that run at the same time do not overwrite
  // each other's files.
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "machine_state_test.XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given, so it needs the string's writable data,
    // and `pattern` holds the real name only after the call. The fatal assertion leaves before
    // `root_` takes a name that was not created.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes the root hold exactly `contents`. The paths must be relative: joining an absolute path
  // to `root_` would drop the root and write to the real file system.
  void lay_out(const files& contents) {
    // Clearing first keeps a file of the previous case from being read in the next one, which
    // matters where a case is about a file that is absent.
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& [path, text] : contents) {
      // The stream does not create directories, so the parents have to exist before the file is
      // opened.
      fs::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path) << text;
    }
  }

  // Passed to the readers where the real system would have the root directory.
  fs::path root_;
};

// A machine of four cores, each its own, idle, with no quota; cases change pieces.
files four_cores() {
  // The paths have no leading slash, as `lay_out` needs. The quota file stands at the cgroup root
  // and at the session's own level, both without a limit, so a case can set one at either level or
  // between them.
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
    // A sibling list that names only the CPU itself makes each CPU a core of its own.
    laid_out[dir + "topology/thread_siblings_list"] = std::to_string(cpu) + "\n";
    laid_out[dir + "cpufreq/scaling_governor"] = "performance\n";
    // The file is in kHz and the cases expect MHz: CPU 2 gets 3200000 and is expected as 3200.0. A
    // different figure for each CPU shows which CPUs were read.
    laid_out[dir + "cpufreq/scaling_cur_freq"] =
        std::to_string(3000000 + cpu * 100000) + "\n";
  }
  return laid_out;
}

// Returns a copy of the layout with some files replaced or added. An empty text removes the file,
// so a file that exists but is empty cannot be asked for this way.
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

// Each case lays out a whole machine, reads it once and checks all that was read, so a change to
// one file also shows what it must leave alone.
TEST_F(MachineState, ReadsWhatTheSystemShowsAndWhatItLimits) {
  struct state_case {
    const char* what;
    files laid_out;
    // The placement and the team size are arguments of the reader; the fields after them are what
    // it must find.
    binding placement;
    std::int32_t team;
    std::vector<std::int32_t> allowed;
    // In CPUs, the quota divided by its period: 150000 over 100000 is 1.5. Empty when no level
    // sets a limit, which is written as max in v2 and as -1 in v1.
    std::optional<double> quota;
    // In these cases the quota where there is one, otherwise the number of allowed CPUs, and 0
    // when the affinity cannot be read.
    double usable;
    // One entry for each thread, holding all CPUs of the core it is bound to, so two siblings
    // appear together. Empty when the system places the threads, no team is known or no CPU is
    // allowed.
    std::vector<std::vector<std::int32_t>> places;
    // True only when a team of two or more has a single core between them: eight threads on four
    // cores do not count, nor does a team of one.
    bool shared;
    // One entry for each different core in use, read from its first CPU: siblings 0 and 2 give one
    // governor, that of CPU 0. Without thread places the first allowed CPU is read alone.
    std::vector<std::string> governors;
    std::vector<double> frequencies;
  };
  // Two threads spread over four cores go to 0 and 2, and close ones to 0 and 1, which the
  // frequencies confirm. Of the quotas 2.0 on the slice and 3.0 on the session the lesser holds.
  // The list 3-1 runs backwards, so it yields no CPUs at all, and with them go the places,
  // governors and frequencies.
  const state_case cases[] = {
      {"four cores, spread",
       four_cores(),
       binding::spread,
       2,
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
       2,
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
       2,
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
       2,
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
       2,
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
       2,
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
       2,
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
       2,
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
       2,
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
       2,
       {},
       std::nullopt,
       0.0,
       {},
       false,
       {},
       {}},
      {"four cores, spread, a team of four",
       four_cores(),
       binding::spread,
       4,
       {0, 1, 2, 3},
       std::nullopt,
       4.0,
       {{0}, {1}, {2}, {3}},
       false,
       {"performance", "performance", "performance", "performance"},
       {3000.0, 3100.0, 3200.0, 3300.0}},
      {"four cores, close, a team of eight two to a core",
       four_cores(),
       binding::close,
       8,
       {0, 1, 2, 3},
       std::nullopt,
       4.0,
       {{0}, {0}, {1}, {1}, {2}, {2}, {3}, {3}},
       false,
       {"performance", "performance", "performance", "performance"},
       {3000.0, 3100.0, 3200.0, 3300.0}},
      {"a team of one shares nothing",
       four_cores(),
       binding::spread,
       1,
       {0, 1, 2, 3},
       std::nullopt,
       4.0,
       {{0}},
       false,
       {"performance"},
       {3000.0}},
      {"an affinity of one CPU, a team of four",
       with(four_cores(), {{"proc/self/status", "Cpus_allowed_list:\t3\n"}}),
       binding::close,
       4,
       {3},
       std::nullopt,
       1.0,
       {{3}, {3}, {3}, {3}},
       true,
       {"performance"},
       {3300.0}},
      {"no team known",
       four_cores(),
       binding::spread,
       0,
       {0, 1, 2, 3},
       std::nullopt,
       4.0,
       {},
       false,
       {"performance"},
       {3000.0}},
  };
  for (const state_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before the read, since it replaces everything the previous case laid out.
    lay_out(c.laid_out);
    const machine_state state =
        tally::inputs::read_machine_state(root_, c.placement, c.team);
    EXPECT_EQ(state.allowed_cpus, c.allowed);
    // Exact comparison of doubles is sound here because 0.5, 1.5 and 2.0 have exact binary forms.
    EXPECT_EQ(state.cpu_quota, c.quota);
    EXPECT_DOUBLE_EQ(tally::inputs::usable_cpus(state), c.usable);
    EXPECT_EQ(state.thread_places, c.places);
    EXPECT_EQ(tally::inputs::threads_share_a_core(state), c.shared);
    EXPECT_EQ(state.governors, c.governors);
    EXPECT_EQ(state.frequencies_mhz, c.frequencies);
  }
}

// Each thread's place as libgomp binds a team with OMP_PLACES=cores, one CPU a core,
// as measured with sched_getcpu in every thread of such teams.
TEST(TeamPlaces, AsTheRunTimeBindsATeam) {
  // A team size and a number of places, with the CPU expected for each thread in thread order; an
  // empty list means that no thread is bound.
  struct team_case {
    binding placement;
    std::int32_t places;
    std::int32_t team;
    std::vector<std::int32_t> cpus;  // thread by thread
  };
  // Spread cuts the places into as many runs as threads, the longer runs first, and takes the
  // first place of each: 7 places for 5 threads give runs of 2, 2, 1, 1 and 1, so 0, 2, 4, 5 and
  // 6. With more threads than places both kinds fill each place equally and hand the rest out from
  // place 0: 10 threads on 4 places sit two to a place, then 0 and 1.
  const team_case cases[] = {
      {binding::spread, 15, 1, {0}},
      {binding::spread, 15, 2, {0, 8}},
      {binding::spread, 15, 3, {0, 5, 10}},
      {binding::spread, 15, 4, {0, 4, 8, 12}},
      {binding::spread, 15, 8, {0, 2, 4, 6, 8, 10, 12, 14}},
      {binding::spread, 7, 2, {0, 4}},
      {binding::spread, 7, 3, {0, 3, 5}},
      {binding::spread, 7, 5, {0, 2, 4, 5, 6}},
      {binding::spread, 7, 8, {0, 1, 2, 3, 4, 5, 6, 0}},
      {binding::spread, 4, 3, {0, 2, 3}},
      {binding::spread, 4, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
      {binding::spread, 4, 10, {0, 0, 1, 1, 2, 2, 3, 3, 0, 1}},
      {binding::spread, 3, 7, {0, 0, 1, 1, 2, 2, 0}},
      {binding::spread, 2, 3, {0, 1, 0}},
      {binding::spread, 1, 4, {0, 0, 0, 0}},
      {binding::close, 15, 2, {0, 1}},
      {binding::close, 15, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {binding::close, 7, 8, {0, 1, 2, 3, 4, 5, 6, 0}},
      {binding::close, 4, 10, {0, 0, 1, 1, 2, 2, 3, 3, 0, 1}},
      {binding::close, 1, 2, {0, 0}},
      {binding::none, 15, 4, {}},
      {binding::spread, 15, 0, {}},
      {binding::spread, 0, 4, {}},
  };
  for (const team_case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << tally::inputs::binding_name(c.placement) << ", " << c.team
                 << " threads on " << c.places << " places");
    machine_state state;
    state.placement = c.placement;
    // Place n holds just CPU n, so the CPU numbers in the cases can be read as place numbers.
    for (std::int32_t cpu = 0; cpu < c.places; ++cpu) {
      state.places.push_back({cpu});
    }
    std::vector<std::vector<std::int32_t>> expected;
    // Each expected CPU is wrapped as a place of one CPU, because the function returns whole
    // places and not single CPUs.
    for (const std::int32_t cpu : c.cpus) {
      expected.push_back({cpu});
    }
    EXPECT_EQ(tally::inputs::team_places(state, c.team), expected);
  }
}

// The load is the first of the three averages, and the kernel is the type and the release joined
// by one space, without their line ends.
TEST_F(MachineState, LoadAndKernelOrNothing) {
  lay_out(four_cores());
  machine_state state = tally::inputs::read_machine_state(root_, binding::spread, 2);
  EXPECT_EQ(state.load_average, 0.52);
  EXPECT_EQ(state.kernel, "Linux 6.1.0-18-amd64");

  // An empty root stands for a system that shows nothing: each value must come back empty, and the
  // kernel as an empty string without the joining space.
  lay_out({});
  state = tally::inputs::read_machine_state(root_, binding::spread, 2);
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
  // Each control byte becomes one question mark while the printable text around it stays. The
  // escapes case has three of them, two escapes and a bell, and so three marks.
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
    // Only this file exists, so the model can come from nowhere else.
    lay_out({{"proc/cpuinfo", c.cpuinfo}});
    EXPECT_EQ(tally::inputs::read_cpu_model(root_), c.model);
  }
  // The kernel's release goes through the same replacement as the model: the escape byte after 6.1
  // turns into a question mark and the rest is kept.
  lay_out({{"proc/sys/kernel/ostype", "Linux\n"},
           {"proc/sys/kernel/osrelease", "6.1\x1b[2J\n"}});
  EXPECT_EQ(tally::inputs::read_machine_state(root_, binding::none, 2).kernel,
            "Linux 6.1?[2J");
}

// A run is written as its first and last CPU, already from two on: 10 and 11 give 10-11, while 8
// has no neighbour and stands alone. No CPUs give an empty string.
TEST(CpuList, JoinsRunsOfCpusAsTheKernelWritesThem) {
  EXPECT_EQ(tally::inputs::cpu_list({}), "");
  EXPECT_EQ(tally::inputs::cpu_list({3}), "3");
  EXPECT_EQ(tally::inputs::cpu_list({0, 1, 2, 3, 8, 10, 11}), "0-3,8,10-11");
}

// A comparison of the five on `cores` cores of one CPU each under `placement`, the
// parallel programs asking for `teams` (0 for a step not known) and seen at work on
// `seen`, each in program order.
tally::analysis::comparison placed_on(
    binding placement, std::int32_t cores, const std::vector<std::int32_t>& teams,
    const std::vector<std::vector<std::int32_t>>& seen) {
  tally::analysis::comparison done;
  // The placement is held twice, in the settings used and in the state of the host, and the two
  // have to agree.
  done.used.placement = placement;
  machine_state& state = done.host.start;
  state.placement = placement;
  // When the system places the threads there are no places to bind to, so the list stays empty.
  if (placement != binding::none) {
    for (std::int32_t cpu = 0; cpu < cores; ++cpu) {
      state.places.push_back({cpu});
    }
  }
  tally::analysis::program_result serial;
  serial.name = "tally_serial";
  serial.threads = 1;
  // The serial program's CPU is no thread of a team's.
  serial.cpus_seen = {cores - 1};
  // The serial program goes first, as program order has it. The CPU it was seen on, 14 of 15
  // cores, must not turn up among the threads' CPUs in the report.
  done.results = {serial};
  const char* const parallel[] = {"tally_par_a", "tally_par_b", "tally_par_c",
                                  "tally_par_d"};
  // There may be at most four teams, one for each name above, and `seen` must be empty or have an
  // entry for each team.
  for (std::size_t at = 0; at < teams.size(); ++at) {
    tally::analysis::program_result result;
    result.name = parallel[at];
    result.threads = teams[at];
    // An empty `seen` stands for a run in which no thread of any program was observed.
    result.cpus_seen = seen.empty() ? std::vector<std::int32_t>{} : seen[at];
    done.results.push_back(result);
  }
  // Has to follow the loop, because the largest team is taken from the finished results. For teams
  // of 2, 2, 4 and 0 it is 4, so the state holds the places of four threads.
  state.thread_places =
      tally::inputs::team_places(state, tally::analysis::largest_team(done.results));
  return done;
}

// Where the threads ran is said as seen, each program's CPUs held against its own
// team's places; the settings' places only when no thread was seen, and labelled so.
TEST(MachineStateInTheReport, SaysWhereTheThreadsWereSeen) {
  // The arguments of `placed_on` and a piece of text that the report must contain.
  struct seen_case {
    const char* what;
    binding placement;
    std::int32_t cores;
    std::vector<std::int32_t> teams;
    std::vector<std::vector<std::int32_t>> seen;  // none when no thread was seen
    const char* shown;
  };
  // The CPUs shown are those of all parallel programs together, sorted and without repeats. Being
  // seen on only some of the places still counts as on them, as with CPU 8 alone. Each program is
  // judged by its own team: CPU 4 is a place for a team of four, but a team of two has only 0 and
  // 8, so that case reads as not only the places.
  const seen_case cases[] = {
      {"on the places",
       binding::spread,
       15,
       {2, 2, 2, 2},
       {{0, 8}, {0, 8}, {8}, {0, 8}},
       "threads seen at work on CPUs 0 and 8, the places the settings bind them to, "
       "cores of their own;"},
      {"all on one CPU",
       binding::spread,
       15,
       {2, 2, 2, 2},
       {{8}, {8}, {8}, {8}},
       "threads seen at work on CPU 8, the places the settings bind them to, cores of "
       "their own;"},
      {"elsewhere",
       binding::spread,
       15,
       {2, 2, 2, 2},
       {{0, 8}, {0, 3}, {0, 8}, {0, 8}},
       "threads seen at work on CPUs 0, 3 and 8, not only the places the settings bind "
       "them to (0 and 8);"},
      {"placed by the system",
       binding::none,
       15,
       {2, 2, 2, 2},
       {{1}, {5}, {7}, {1}},
       "threads seen at work on CPUs 1, 5 and 7;"},
      {"unseen",
       binding::spread,
       15,
       {2, 2, 2, 2},
       {},
       "threads bound to CPUs 0 and 8, cores of their own (as set: no thread was seen at "
       "work);"},
      {"teams of four on their places",
       binding::spread,
       15,
       {2, 2, 4, 4},
       {{0, 8}, {0, 8}, {0, 4, 8, 12}, {0, 4, 8, 12}},
       "threads seen at work on CPUs 0, 4, 8 and 12, the places the settings bind them "
       "to, cores of their own;"},
      {"a team of two on a team of four's places",
       binding::spread,
       15,
       {2, 2, 4, 4},
       {{0, 4}, {0, 8}, {0, 4, 8, 12}, {0, 4, 8, 12}},
       "threads seen at work on CPUs 0, 4, 8 and 12, not only the places the settings "
       "bind them to (0 and 8 for 2 threads; 0, 4, 8 and 12 for 4 threads);"},
      {"teams of four, unseen",
       binding::spread,
       15,
       {4, 4, 4, 4},
       {},
       "threads bound to CPUs 0, 4, 8 and 12, cores of their own (as set: no thread was "
       "seen at work);"},
      {"teams of two and eight, unseen",
       binding::close,
       15,
       {2, 2, 8, 8},
       {},
       "threads bound to CPUs 0 and 1 for 2 threads; 0, 1, 2, 3, 4, 5, 6 and 7 for 8 "
       "threads, cores of their own (as set: no thread was seen at work);"},
      {"eight threads on four cores",
       binding::close,
       4,
       {2, 2, 8, 8},
       {{0, 1}, {0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3}},
       "threads seen at work on CPUs 0, 1, 2 and 3, the places the settings bind them "
       "to, more threads than cores;"},
      {"eight threads on four cores, unseen",
       binding::close,
       4,
       {8, 8, 8, 8},
       {},
       "threads bound to CPUs 0, 1, 2 and 3, more threads than cores (as set: no thread "
       "was seen at work);"},
      {"one core",
       binding::spread,
       1,
       {4, 4, 4, 4},
       {{0}, {0}, {0}, {0}},
       "threads seen at work on CPU 0, the one core the settings bind them to;"},
      {"one core, unseen",
       binding::spread,
       1,
       {2, 2, 4, 4},
       {},
       "every thread bound to CPU 0 (as set: no thread was seen at work);"},
      {"teams of one",
       binding::spread,
       15,
       {1, 1, 1, 1},
       {},
       "threads bound to CPUs 0, cores of their own (as set: no thread was seen at "
       "work);"},
      // A program whose file does not say its step is held against the largest team.
      {"a step not known",
       binding::spread,
       15,
       {2, 2, 4, 0},
       {{0, 8}, {0, 8}, {0, 4, 8, 12}, {4, 12}},
       "threads seen at work on CPUs 0, 4, 8 and 12, the places the settings bind them "
       "to, cores of their own;"},
  };
  for (const seen_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report =
        tally::report::terminal_report(placed_on(c.placement, c.cores, c.teams, c.seen));
    // The report is printed on failure, since a missing piece of text says nothing about what
    // stood there instead.
    EXPECT_NE(report.find(c.shown), std::string::npos) << report;
  }
}

// The header says the teams the parallel programs' files ask for as it says their
// steps: once when all agree, else with the programs that ask for each; beside
// another build, the teams of both, and each build's line says whose.
TEST(MachineStateInTheReport, SaysTheTeamsAsTheStepsSayThem) {
  // The teams of one build, and of a second when there is one, with every piece of text the report
  // must contain.
  struct team_case {
    const char* what;
    std::vector<std::int32_t> teams;
    std::vector<std::int32_t> against_teams;  // none without --against
    std::vector<std::string> shown;
  };
  // A team of 0 drops out of the wording, and when all are 0 no number is given. The steps' lines
  // name their threads only when the teams differ: two builds with 2 throughout leave them out,
  // while 2 against 8 puts them on both lines.
  const team_case cases[] = {
      {"one team", {2, 2, 2, 2}, {}, {"; 2 threads spread over cores;"}},
      {"teams of one", {1, 1, 1, 1}, {}, {"; 1 thread spread over cores;"}},
      {"teams that differ",
       {2, 2, 4, 4},
       {},
       {"; 2 threads (tally_par_a, tally_par_b) and 4 threads (tally_par_c, "
        "tally_par_d) spread over cores;"}},
      {"a step not known is left out",
       {2, 0, 2, 2},
       {},
       {"; 2 threads spread over cores;"}},
      {"no step known", {0, 0, 0, 0}, {}, {"; threads spread over cores;"}},
      {"two builds alike",
       {2, 2, 2, 2},
       {2, 2, 2, 2},
       {"; 2 threads spread over cores;",
        "  --dir     : static with critical sections (tally_par_a, tally_par_b) and "
        "dynamic,1 with atomic updates (tally_par_c, tally_par_d)\n"}},
      {"two builds of other teams",
       {2, 2, 2, 2},
       {2, 2, 8, 8},
       {"; teams of 2 and 8 spread over cores;",
        "  --dir     : static with critical sections on 2 threads (tally_par_a, "
        "tally_par_b) and dynamic,1 with atomic updates on 2 threads (tally_par_c, "
        "tally_par_d)\n",
        "  --against : static with critical sections on 2 threads (tally_par_a, "
        "tally_par_b) and dynamic,1 with atomic updates on 8 threads (tally_par_c, "
        "tally_par_d)\n"}},
  };
  for (const team_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Builds a comparison in which the first two parallel programs run static blocks with critical
    // sections and the other two dynamic chunks of 1 with atomic updates. No thread is seen, so
    // only the settings speak.
    const auto with_steps = [](std::vector<std::int32_t> teams) {
      tally::analysis::comparison build = placed_on(binding::spread, 15, teams, {});
      for (tally::analysis::program_result& result : build.results) {
        // A team of 0 must leave the step unset, since that is what makes it unknown to the
        // report. The serial program has a thread count of 1, so it has to be excluded by name.
        if (result.threads > 0 && result.name != "tally_serial") {
          // The names differ only in their last letter, so plain string order separates a and b
          // from c and d.
          result.build.step = {
              result.name < "tally_par_c" ? tally::core::schedule_kind::static_blocks
                                          : tally::core::schedule_kind::dynamic,
              result.name < "tally_par_c" ? 0 : 1,
              result.name < "tally_par_c" ? tally::core::raise_kind::critical
                                          : tally::core::raise_kind::atomic,
              result.threads};
        }
      }
      return build;
    };
    tally::analysis::comparison done = with_steps(c.teams);
    // Without a second list the pointer stays null and the report covers a single build.
    if (!c.against_teams.empty()) {
      done.against = std::make_shared<const tally::analysis::comparison>(
          with_steps(c.against_teams));
    }
    // The builds' lines, where shown, without the compilers no file here records.
    std::string report = tally::report::terminal_report(done);
    // Cuts the text from after the colon through the next semicolon, so that a line goes straight
    // from the colon to its steps. The phrase is gone after each erase, so searching again from
    // the same position finds the next one and the loop ends.
    for (std::size_t from = report.find(": built with"); from != std::string::npos;
         from = report.find(": built with", from)) {
      report.erase(from + 1, report.find("; ", from) + 1 - from - 1);
    }
    for (const std::string& line : c.shown) {
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
  }
}

// Checks the notes twice over: as text in the report's header, and as a list whose kinds, order
// and opening words are fixed.
TEST(MachineStateInTheReport, NotesALoadThatRoseAGovernorAndOneCore) {
  // The loads, governors and cores are set directly in the comparison, so no files are read here.
  struct note_case {
    const char* what;
    double load_before;
    double load_after;
    std::vector<std::string> governors;
    std::vector<std::vector<std::int32_t>> cores;  // as OMP_PLACES=cores lists them
    std::vector<std::int32_t> teams;
    std::vector<std::string> shown;  // each must be in the report
    // The notes, each a kind about the machine and how its text begins, in order.
    std::vector<std::pair<std::string, std::string>> notes;
  };
  // A rise from 0.20 to 0.90 goes unnoted and one from 0.50 to 2.50 is noted. The note on one core
  // gives the number of threads when all teams are alike, and speaks of every team when they are 2
  // and 4.
  const note_case cases[] = {
      {"a quiet machine",
       0.2,
       0.9,
       {"performance", "performance"},
       {{0}, {1}, {2}, {3}},
       {2, 2, 2, 2},
       {"threads bound to CPUs 0 and 2, cores of their own (as set: no thread was seen "
        "at work); load 0.20 at start, 0.90 at end; governor performance, performance"},
       {}},
      {"load rising, a powersave governor, one core",
       0.5,
       2.5,
       {"powersave"},
       {{0, 4}},
       {2, 2, 2, 2},
       {"every thread bound to CPUs 0,4, SMT siblings of one core (as set: no thread was "
        "seen at work)"},
       {{"load_rose", "the load average rose from 0.50 to 2.50 during the run"},
        {"governor", "the frequency governor is powersave, not performance"},
        {"one_core", "the 2 threads are bound to one core"}}},
      {"one core, teams of 2 and 4",
       0.5,
       0.5,
       {"performance"},
       {{0}},
       {2, 2, 4, 4},
       {"every thread bound to CPU 0 (as set: no thread was seen at work)"},
       {{"one_core", "every team's threads are bound to one core"}}},
      {"one core, teams of 4",
       0.5,
       0.5,
       {"performance"},
       {{0}},
       {4, 4, 4, 4},
       {"every thread bound to CPU 0 (as set: no thread was seen at work)"},
       {{"one_core", "the 4 threads are bound to one core"}}},
  };
  for (const note_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Asks for 0 cores because the case brings its own, which may hold more than one CPU, as in
    // the place of CPUs 0 and 4.
    tally::analysis::comparison done = placed_on(binding::spread, 0, c.teams, {});
    done.host.start.places = c.cores;
    // The thread places worked out by `placed_on` came from an empty list of cores, so they are
    // worked out again once the real ones are in.
    done.host.start.thread_places = tally::inputs::team_places(
        done.host.start, tally::analysis::largest_team(done.results));
    done.host.start.allowed_cpus = {0, 1, 2, 3};
    done.host.start.load_average = c.load_before;
    done.host.end.load_average = c.load_after;
    done.host.start.governors = c.governors;
    // The notes are drawn from the host's state, so all its fields must be set by now, and the
    // report is made only once the notes are in place.
    done.notes = tally::analysis::notes_on(done);
    const std::string report = tally::report::terminal_report(done);
    for (const std::string& line : c.shown) {
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
    // The notes of the machine, not of the programs it holds no figures of.
    std::vector<tally::analysis::note> of_machine;
    // A note that names no program is about the machine. The others would come from results that
    // have no measurements in this test.
    std::copy_if(
        done.notes.begin(), done.notes.end(), std::back_inserter(of_machine),
        [](const tally::analysis::note& noted) { return noted.program.empty(); });
    // Fatal, because the loop below indexes both lists by the same position and would run past the
    // end of a shorter one.
    ASSERT_EQ(of_machine.size(), c.notes.size());
    for (std::size_t at = 0; at < c.notes.size(); ++at) {
      const tally::analysis::note& noted = of_machine[at];
      EXPECT_EQ(noted.kind, c.notes[at].first);
      // Only the beginning is compared, which leaves the rest of the note's wording free to
      // change.
      EXPECT_TRUE(noted.text.starts_with(c.notes[at].second)) << noted.text;
    }
  }
}

}  // namespace
