// Tests reading `tally_probe --sweep` back: a made-up sweep read field by field, every
// kind of document that is not one refused with the field named, and the real probe's
// sweep of one CPU read back.
#include "views/sweep_document.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/workload_bound.hpp"
#include "built_programs.hpp"
#include "core/sweep_steps.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/refusals.hpp"
#include "tests/support/sieve.hpp"

namespace {

using nlohmann::json;
using tally::core::schedule_kind;
using tally::views::probe_error;
using tally::views::range_expectations;
using tally::views::read_sweep_document;

// 3 to 13: six candidates, five primes, five remainders (none for 3, one each else).
const range_expectations small_range{3, 13, 5, 5, {0, 1, 2, 3}};

// A run's view as the probe writes one, without samples: each thread's figures, its
// first start at 0 and its last end when its busy time ends.
json view_of(int team, json candidates, json work, json handouts, json raises, json cpus,
             json busy, json idle) {
  // The candidates' length sets the number of threads, so the other lists must be as long. Each
  // thread gets an empty list of samples to match the stride of 0. The step's seconds are fixed at
  // 0.002 below, so each thread's busy and idle seconds must add up to that.
  json lanes = json::array();
  json starts = json::array();
  for (std::size_t thread = 0; thread < candidates.size(); ++thread) {
    lanes.push_back(json::array());
    starts.push_back(0.0);
  }
  return {{"team", team},
          {"count", 5},
          {"seconds", 0.002},
          {"sample_stride", 0},
          {"threads_view",
           {{"candidates", candidates},
            {"work", work},
            {"handouts", handouts},
            {"raises", raises},
            {"cpus", cpus},
            {"busy_seconds", busy},
            {"idle_seconds", idle},
            {"first_start_seconds", starts},
            {"last_end_seconds", busy}}},
          {"samples", lanes}};
}

// What each thread of `step` did over 3 to 13: all on one thread, the halves
// {3, 5, 7} and {9, 11, 13} on two (chunks of one alternating), or all on the first
// thread for a chunk as large as the range.
json small_view(const tally::core::step_variant& step) {
  if (step.threads == 1) {
    // The division rounds up: six candidates make 6 chunks of one, and (6 + 10 - 1) / 10 = 1 chunk
    // of ten. A static step has chunk 0, which must not reach the division.
    const int handouts =
        step.schedule == schedule_kind::dynamic ? (6 + step.chunk - 1) / step.chunk : 1;
    return view_of(1, {6}, {5}, {handouts}, {5}, {0}, {0.002}, {0.0});
  }
  if (step.schedule == schedule_kind::dynamic && step.chunk > 1) {
    // One chunk covers the range, so the second thread tests nothing: no hand-outs, no raises, CPU
    // -1, and idle for the whole 0.002 seconds.
    return view_of(2, {6, 0}, {5, 0}, {1, 0}, {5, 0}, {0, -1}, {0.002, 0.0},
                   {0.0, 0.002});
  }
  const int handouts = step.schedule == schedule_kind::dynamic ? 3 : 1;
  // One set of figures serves both splits. Static blocks give {3, 5, 7} 0 + 1 + 1 = 2 remainders
  // and 3 primes, and {9, 11, 13} 3 remainders and 2 primes; alternating chunks give {3, 7, 11}
  // and {5, 9, 13} the same sums. Only the hand-outs differ, one block against three chunks each.
  return view_of(2, {3, 3}, {2, 3}, {handouts, handouts}, {3, 2}, {0, 1}, {0.0015, 0.002},
                 {0.0005, 0.0});
}

// A team's costs, as lists of estimates whose lengths differ on purpose of the reading: one for
// most chunks, two for 1000. A cost of 0 and one slightly below it are included because the reader
// must take both.
json small_team(int threads) {
  return {{"threads", threads},
          {"team", threads},
          {"region_seconds", 1e-6},
          {"slice", {{"start", 1001}, {"candidates", 4000}, {"primes", 300}}},
          {"raise_seconds", {{"critical", {3e-8, 4e-8}}, {"atomic", {1e-8, 0.0}}}},
          {"handout_seconds",
           {{"1", {2e-8}}, {"10", {3e-8}}, {"100", {5e-8}}, {"1000", {-1e-7, 2e-7}}}}};
}

// The sweep of a machine of two usable CPUs over 3 to 13, three repetitions.
json small_sweep() {
  json steps = json::array();
  for (const tally::core::step_variant& step : tally::core::sweep_steps_for(2)) {
    // The middle timing depends on the team, 0.003 on one thread and 0.006 on two, so that steps
    // of different teams can be told apart when read back. The waits stay within what the reader
    // allows for these timings.
    steps.push_back(
        {{"schedule", step.schedule == schedule_kind::dynamic ? "dynamic" : "static"},
         {"chunk", step.chunk},
         {"raise", step.raise == tally::core::raise_kind::atomic ? "atomic" : "critical"},
         {"threads", step.threads},
         {"count", 5},
         {"seconds", {0.004, 0.003 * step.threads, 0.004}},
         {"waited", {0.0, 0.001, 0.0}},
         {"view", small_view(step)}});
  }
  return {{"sweep",
           {{"range", {{"start", 3}, {"end", 13}}},
            {"count", 5},
            {"usable_cpus", 2},
            {"repetitions", 3},
            {"teams", {small_team(1), small_team(2)}},
            {"steps", steps}}}};
}

TEST(SweepDocument, ReadsEveryStepAndTeam) {
  // Every later case changes this same document, so this read also shows that it is accepted
  // unchanged with 3 repetitions asked for and 2 usable CPUs.
  const auto findings = read_sweep_document(small_sweep().dump(), small_range, 3, 2);
  EXPECT_EQ(findings.usable_cpus, 2);
  EXPECT_EQ(findings.repetitions, 3);
  // Two usable CPUs allow teams of 1 and 2, with ten steps each. The assertion stops the test here
  // because fixed positions are read below.
  ASSERT_EQ(findings.steps.size(), 20U);
  for (std::size_t at = 0; at < findings.steps.size(); ++at) {
    // The steps of a smaller machine are the head of the full table, so the positions agree
    // without an offset.
    EXPECT_EQ(findings.steps[at].step, tally::core::sweep_steps[at]);
  }
  // Positions 0 to 9 are the one-thread steps, 10 and 11 the static split on two threads, and 12
  // is chunks of one with critical sections.
  const auto& chunks_of_one = findings.steps[12];
  EXPECT_EQ(chunks_of_one.step,
            (tally::core::step_variant{schedule_kind::dynamic, 1,
                                       tally::core::raise_kind::critical, 2}));
  // Exact comparison holds: 0.003 * 2 only changes the binary exponent, and the JSON text keeps
  // enough digits to give back the same double.
  EXPECT_EQ(chunks_of_one.seconds, (std::vector<double>{0.004, 0.006, 0.004}));
  EXPECT_EQ(chunks_of_one.view.team, 2);
  EXPECT_DOUBLE_EQ(chunks_of_one.view.seconds, 0.002);
  ASSERT_EQ(chunks_of_one.view.threads.size(), 2U);
  // The second thread is checked because its work and raises, 3 and 2, are the reverse of the
  // first's, so swapped threads or swapped fields would show.
  EXPECT_EQ(chunks_of_one.view.threads[1].candidates, 3);
  EXPECT_EQ(chunks_of_one.view.threads[1].work, 3);
  EXPECT_EQ(chunks_of_one.view.threads[1].handouts, 3);
  EXPECT_EQ(chunks_of_one.view.threads[1].raises, 2);
  EXPECT_EQ(chunks_of_one.view.threads[1].cpu, 1);
  EXPECT_DOUBLE_EQ(chunks_of_one.view.threads[0].idle_seconds, 0.0005);
  ASSERT_EQ(findings.teams.size(), 2U);
  EXPECT_EQ(findings.teams[1].threads, 2);
  EXPECT_EQ(findings.teams[1].critical_seconds, (std::vector<double>{3e-8, 4e-8}));
  EXPECT_EQ(findings.teams[1].atomic_seconds, (std::vector<double>{1e-8, 0.0}));
  EXPECT_DOUBLE_EQ(findings.teams[1].region_seconds, 1e-6);
  // Chunks are text keys in the document and come back as numbers in rising order, each with its
  // own list of estimates.
  const std::vector<std::pair<std::int32_t, std::vector<double>>> handouts = {
      {1, {2e-8}}, {10, {3e-8}}, {100, {5e-8}}, {1000, {-1e-7, 2e-7}}};
  EXPECT_EQ(findings.teams[1].handout_seconds, handouts);
  // Any number of repetitions when none was asked for.
  EXPECT_EQ(read_sweep_document(small_sweep().dump(), small_range, 0, 2).repetitions, 3);
}

TEST(SweepDocument, RefusesWhatIsNotTheSweepsDocumentNamingTheField) {
  // One change to the good document and the whole message it must bring. The last two members are
  // the reader's arguments, not the document's, so a case can also ask for something that an
  // unchanged document does not meet.
  struct bad_case {
    const char* what;
    std::function<void(json&)> change;
    const char* message;
    std::int32_t repetitions = 3;
    std::int32_t most_usable = 2;  // the CPUs the reader counts as usable
  };
  // The reference return matters: a copy would take the change and leave the document as it was.
  // The cases' functions capture this by reference, so it has to outlive the loop that runs them.
  const auto steps = [](json& d) -> json& { return d["sweep"]["steps"]; };
  // The changes are picked so that the intended check is the one that speaks. Four usable CPUs
  // fail as too many when the reader counts 2, but when it counts 4 they call for 3 teams of ten
  // steps, and the document has 20. CPU 3 on the idle thread of step 14 is one the range's
  // expectations allow, so only its lack of candidates can be at fault; CPU 12 is not among them.
  // The limit of 0.048 on a wait is above 2 threads times 0.006 seconds, so the reader leaves a
  // margin.
  const bad_case cases[] = {
      {"a field unknown", [](json& d) { d["extra"] = 1; },
       "with --sweep: its output: has an unknown field \"extra\""},
      {"no count", [](json& d) { d["sweep"].erase("count"); },
       "with --sweep: sweep: has no \"count\""},
      {"another count", [](json& d) { d["sweep"]["count"] = 4; },
       "with --sweep: sweep.count: is 4, not from 5 to 5"},
      {"another range", [](json& d) { d["sweep"]["range"]["end"] = 15; },
       "with --sweep: sweep.range.end: is 15, not from 13 to 13"},
      {"repetitions other than asked", [](json&) {},
       "with --sweep: sweep.repetitions: is 3, not from 4 to 4", 4},
      {"steps too few for its CPUs", [](json& d) { d["sweep"]["usable_cpus"] = 4; },
       "with --sweep: sweep.steps: is not a list of 30 steps, the sweep's for its usable "
       "CPUs",
       3, 4},
      {"more usable CPUs than the reader counts",
       [](json& d) { d["sweep"]["usable_cpus"] = 4; },
       "with --sweep: sweep.usable_cpus: is 4, not from 1 to 2"},
      {"a CPU this process may not run on",
       [&](json& d) { steps(d)[10]["view"]["threads_view"]["cpus"][1] = 12; },
       "with --sweep: sweep.steps[10].view.threads_view.cpus[1]: is CPU 12, which "
       "this "
       "process may not run on"},
      {"steps out of order", [&](json& d) { std::swap(steps(d)[0], steps(d)[1]); },
       "with --sweep: sweep.steps[0]: is not the sweep's step there, static with "
       "critical "
       "sections on 1 thread"},
      {"a timing of 0", [&](json& d) { steps(d)[2]["seconds"][1] = 0.0; },
       "with --sweep: sweep.steps[2].seconds[1]: is 0, not from 1e-09 to 1000"},
      {"a timing missing", [&](json& d) { steps(d)[2]["seconds"].erase(1); },
       "with --sweep: sweep.steps[2].seconds: is not a list of 3 timings"},
      // A wait for a CPU blames a miss on other load: none past what its threads
      // could wait in the timing, none below none.
      {"a wait longer than its timing", [&](json& d) { steps(d)[12]["waited"][1] = 0.1; },
       "with --sweep: sweep.steps[12].waited[1]: is 0.1, not from 0 to 0.048"},
      {"a wait below none", [&](json& d) { steps(d)[2]["waited"][0] = -1e-3; },
       "with --sweep: sweep.steps[2].waited[0]: is -0.001, not from 0 to 0.028"},
      {"a wait missing", [&](json& d) { steps(d)[2].erase("waited"); },
       "with --sweep: sweep.steps[2]: has no \"waited\""},
      {"a count of another range", [&](json& d) { steps(d)[3]["count"] = 6; },
       "with --sweep: sweep.steps[3].count: is 6, not from 5 to 5"},
      {"work not the range's",
       [&](json& d) { steps(d)[10]["view"]["threads_view"]["work"][1] = 4; },
       "with --sweep: sweep.steps[10].view.threads_view: counts 6 candidates, 6 "
       "remainders and 5 "
       "primes where the range has 6, 5 and 5"},
      {"chunks not the schedule's",
       [&](json& d) {
         // Chunks of one over six candidates need six hand-outs and 3 + 2 is 5. The sum is what is
         // compared, so the message names the whole list and no thread.
         steps(d)[12]["view"]["threads_view"]["handouts"] = {3, 2};
       },
       "with --sweep: sweep.steps[12].view.threads_view.handouts: counts 5 hand-outs "
       "where dynamic,1 "
       "over 6 candidates hands out 6"},
      {"two blocks of the static split",
       [&](json& d) {
         // Here each thread is held to one block by itself, so the message names thread 0, unlike
         // the sum checked for a dynamic step.
         steps(d)[10]["view"]["threads_view"]["handouts"] = {2, 1};
       },
       "with --sweep: sweep.steps[10].view.threads_view.handouts[0]: is 2 where the "
       "static split "
       "gives "
       "a thread one block"},
      {"a team beyond the step's", [&](json& d) { steps(d)[10]["view"]["team"] = 3; },
       "with --sweep: sweep.steps[10].view.team: is 3, not from 0 to 2"},
      {"a team below its working threads",
       [&](json& d) { steps(d)[10]["view"]["team"] = 1; },
       "with --sweep: sweep.steps[10].view.team: is 1 where 2 of its threads tested "
       "candidates"},
      {"a thread's value missing",
       [&](json& d) { steps(d)[10]["view"]["threads_view"]["cpus"] = {0}; },
       "with --sweep: sweep.steps[10].view.threads_view.cpus: is not a list of 2 values, "
       "one per thread"},
      {"a CPU for a thread that tested nothing",
       [&](json& d) { steps(d)[14]["view"]["threads_view"]["cpus"][1] = 3; },
       "with --sweep: sweep.steps[14].view.threads_view.cpus[1]: disagrees with its "
       "candidates"},
      {"busy and idle apart",
       [&](json& d) { steps(d)[10]["view"]["threads_view"]["idle_seconds"][0] = 0.001; },
       "with --sweep: sweep.steps[10].view.threads_view[0]: busy and idle seconds do not "
       "add up to the step's"},
      {"a team's costs missing", [](json& d) { d["sweep"]["teams"].erase(1); },
       "with --sweep: sweep.teams: is not a list of 2 teams, one per team of its steps"},
      {"a team's costs for another team",
       [](json& d) { d["sweep"]["teams"][1]["threads"] = 4; },
       "with --sweep: sweep.teams[1].threads: is 4, not from 2 to 2"},
      {"a chunk's cost missing",
       [](json& d) { d["sweep"]["teams"][1]["handout_seconds"].erase("100"); },
       "with --sweep: sweep.teams[1].handout_seconds: does not hold one cost for each "
       "chunk"},
      {"a cost no construct has",
       [](json& d) { d["sweep"]["teams"][0]["raise_seconds"]["critical"][1] = 0.5; },
       "with --sweep: sweep.teams[0].raise_seconds.critical[1]: is 0.5, not from -0.1 "
       "to 0.1"},
      {"a cost as one figure, not its repetitions' estimates",
       [](json& d) { d["sweep"]["teams"][1]["handout_seconds"]["10"] = 3e-8; },
       "with --sweep: sweep.teams[1].handout_seconds.10: is not a list of one to 1000 "
       "estimates"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so that no change carries over to the next.
    json document = small_sweep();
    c.change(document);
    try {
      read_sweep_document(document.dump(), small_range, c.repetitions, c.most_usable);
      // Reached only when the read returned without throwing. An exception of another type is not
      // caught below and ends the test as a failure, leaving the remaining cases unrun.
      ADD_FAILURE() << "accepted";
    } catch (const probe_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(SweepDocument, RefusesTextThatIsNotOneJsonDocument) {
  struct text_case {
    std::string text;
    const char* message;
  };
  // The first two do not parse. The hundred nested lists are well-formed JSON, so their refusal
  // has to come from the limit on depth. The last parses, and gets past the outer level to the
  // first field that the sweep lacks.
  const text_case cases[] = {
      {"", "with --sweep: its output: is not one JSON document"},
      {"{\"sweep\":", "with --sweep: its output: is not one JSON document"},
      {std::string(100, '[') + std::string(100, ']'),
       "with --sweep: its output: nests deeper than the 16 levels of its report"},
      {"{\"sweep\":{}}", "with --sweep: sweep: has no \"range\""},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_sweep_document(c.text, small_range, 0, 2);
      ADD_FAILURE() << "accepted";
    } catch (const probe_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// The calling thread on the first CPU it may use, and back as it was when it goes:
// a child started meanwhile inherits the one CPU.
class one_cpu {
 public:
  one_cpu() {
    // Expectations rather than assertions are used here, since an assertion returns from its
    // function and a constructor cannot hold one.
    CPU_ZERO(&before_);
    EXPECT_EQ(sched_getaffinity(0, sizeof before_, &before_), 0);
    cpu_set_t first;
    CPU_ZERO(&first);
    // Stops at the first CPU allowed. If the affinity could not be read there is none, the new
    // mask stays empty, and setting it fails the expectation below as well.
    for (std::size_t cpu = 0; cpu < static_cast<std::size_t>(CPU_SETSIZE); ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &first);
        break;
      }
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof first, &first), 0);
  }
  one_cpu(const one_cpu&) = delete;
  one_cpu& operator=(const one_cpu&) = delete;
  ~one_cpu() { sched_setaffinity(0, sizeof before_, &before_); }

 private:
  // The mask as found at construction, which the destructor puts back.
  cpu_set_t before_;
};

TEST(TheRealProbe, SweepsTheStepsItsCpusAllowAndReadsBack) {
  // The expected remainders are worked out in this process and the primes by the sieve, so neither
  // figure comes from the probe's own output.
  const std::vector<std::int32_t> work =
      tally::analysis::candidate_workload(1000001, 4000000).work;
  // The sum starts from a 64-bit zero so that it is not added up in 32 bits. With the list of CPUs
  // left empty, the read is still expected to accept whichever CPU the probe ran on.
  const range_expectations expected{
      1000001,
      4000000,
      tally::testing::sieve_prime_count(1000001, 4000000),
      std::accumulate(work.begin(), work.end(), std::int64_t{0}),
      {}};
  // Declared outside the block so that it outlasts the pinning, which ends as soon as the child
  // has been run.
  tally::testing::child_result swept;
  {
    // One CPU, so that the sweep is of one team's steps and quick; the placement as
    // tally_compare sets it, which binds the probe's first thread as it starts.
    const one_cpu pinned;
    swept = tally::testing::run_child(tally::testing::tally_probe_path,
                                      {"--sweep", "--repeats", "1", "--progress"},
                                      {"OMP_PROC_BIND=spread", "OMP_PLACES=cores"});
  }
  ASSERT_EQ(swept.exit_status, 0) << swept.err;
  // One repetition and one usable CPU, as the child was run: a probe that looked past its
  // inherited mask would report more CPUs and be refused.
  const auto findings = read_sweep_document(swept.out, expected, 1, 1);
  EXPECT_EQ(findings.usable_cpus, 1);
  ASSERT_EQ(findings.steps.size(), 10U);
  ASSERT_EQ(findings.teams.size(), 1U);
  // The team's costs timed after each repetition's pass, twice: forward and back.
  EXPECT_EQ(findings.teams[0].critical_seconds.size(), 2U);
  // One thread tests every candidate: its view is known whatever the timing.
  for (const auto& step : findings.steps) {
    SCOPED_TRACE(step.step.chunk);
    EXPECT_EQ(step.view.team, 1);
    EXPECT_EQ(step.view.threads[0].candidates, 1500000);
    // The odd numbers from 1000001 to 3999999 are 2999998 / 2 + 1 = 1500000. Each chunk size
    // divides that exactly, for instance into 1500 chunks of 1000, so there is no short last chunk
    // to round up for. Chunk 0 marks the static split, which is one block.
    EXPECT_EQ(step.view.threads[0].handouts,
              step.step.chunk == 0 ? 1 : 1500000 / step.step.chunk);
  }
  // Its last word: every run done.
  EXPECT_TRUE(swept.err.ends_with("tally_probe: sweep: 21 of 21 runs, about 0 s left\n"))
      << swept.err;

  // The usage text ends in a line end, so standard error must equal it entirely, and the exit
  // status is the table's default of 2.
  const tally::testing::refusal wrong[] = {
      {{"--sweep", "--repeats", "0"}, tally::testing::probe_usage},
  };
  tally::testing::expect_refusals_of(tally::testing::tally_probe_path, wrong);
}

}  // namespace
