// Tests reading tally_probe's JSON back: the real probe's document, and every kind of
// document that is not one refused with the field named.
#include "inputs/probe_reading.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/workload_bound.hpp"
#include "built_programs.hpp"
#include "core/variants.hpp"
#include "inputs/round_reading.hpp"
#include "tests/child_process.hpp"
#include "tests/sieve.hpp"

namespace {

using nlohmann::json;
using tally::compare::probe_error;
using tally::compare::probe_expectations;
using tally::compare::read_probe_document;
using tally::compare::read_team_start_document;

// 3 to 13 as the static split shares it: {3, 5, 7} and {9, 11, 13}.
const probe_expectations small_range{3, 13, 5, 5};

// The threads' view of a step over 3 to 13: `handouts` per thread, and every candidate
// to thread 0 when `one_thread` (a chunk larger than the range).
json small_view(std::array<int, 2> handouts, bool one_thread) {
  // `handouts` is ignored in this branch: one chunk covers the range, so thread 0 has the single
  // hand-out and all 6 candidates, 5 remainders and 5 primes. Thread 1 has CPU -1 and is idle for
  // the full 0.002 s.
  if (one_thread) {
    return {{"candidates", {6, 0}},
            {"work", {5, 0}},
            {"handouts", {1, 0}},
            {"raises", {5, 0}},
            {"cpus", {3, -1}},
            {"busy_seconds", {0.0015, 0.0}},
            {"idle_seconds", {0.0005, 0.002}},
            {"first_start_seconds", {0.0, 0.0}},
            {"last_end_seconds", {0.0015, 0.0}}};
  }
  // Thread 0 tries 2 remainders and finds 3 primes, thread 1 tries 3 and finds 2, which adds up to
  // 5 and 5. Busy and idle make 0.002 for each, and thread 1 runs from 0.0001 to 0.0016, its
  // 0.0015 busy seconds.
  return {{"candidates", {3, 3}},
          {"work", {2, 3}},
          {"handouts", {handouts[0], handouts[1]}},
          {"raises", {3, 2}},
          {"cpus", {0, 8}},
          {"busy_seconds", {0.001, 0.0015}},
          {"idle_seconds", {0.001, 0.0005}},
          {"first_start_seconds", {0.0, 0.0001}},
          {"last_end_seconds", {0.001, 0.0016}}};
}

json small_step(const char* program, const char* schedule, int chunk, const char* raise,
                const json& view) {
  // A braced list becomes a JSON object when each of its elements is a pair that starts with a
  // string, and an array otherwise. So the outer list is an object, while {program} and the pairs
  // of time and index in "samples" are arrays. The team of 2 and the count of 5 are fixed, and a
  // view passed in has to agree with them.
  return {{"programs", {program}},
          {"schedule", schedule},
          {"chunk", chunk},
          {"raise", raise},
          {"team", 2},
          {"count", 5},
          {"seconds", 0.002},
          {"plain_seconds", 0.002},
          {"sample_stride", 1},
          {"threads_view", view},
          {"samples", {{{0.0, 0}, {0.0005, 1}}, {{0.0001, 3}}}}};
}

json small_document() {
  // One valid cost is copied into all four places. The copies are independent, so a case can spoil
  // one and leave the others valid.
  const json cost = {{"median", 2e-8}, {"mad", 1e-9}, {"repetitions", 15}};
  // The hand-out costs are keyed by chunk as text and cover the chunks of the two dynamic steps, 1
  // and 100. The static step has a chunk of 0 and needs none. Adding a step with another chunk
  // here means adding its cost.
  return {
      {"range", {{"start", 3}, {"end", 13}}},
      {"steps",
       {small_step("tally_par_a", "static", 0, "critical", small_view({1, 1}, false)),
        small_step("tally_par_c", "dynamic", 1, "critical", small_view({3, 3}, false)),
        small_step("tally_par_d", "dynamic", 100, "atomic", small_view({1, 0}, true))}},
      {"costs",
       {{"handout_seconds", {{"1", cost}, {"100", cost}}},
        {"critical_seconds", cost},
        {"atomic_seconds", cost}}}};
}

TEST(ReadProbeDocument, ReadsEveryField) {
  const auto findings = read_probe_document(small_document().dump(), small_range);
  // The lines below index up to step 2, so a wrong count has to stop the test here.
  ASSERT_EQ(findings.steps.size(), 3U);
  EXPECT_EQ(findings.steps[1].programs, std::vector<std::string>{"tally_par_c"});
  EXPECT_EQ(findings.steps[1].step,
            (tally::step_variant{tally::schedule_kind::dynamic, 1,
                                 tally::raise_kind::critical, 2}));
  EXPECT_EQ(findings.steps[2].step.raise, tally::raise_kind::atomic);
  // Comparing addresses shows that step_for returns a pointer into the findings, valid only while
  // their step list is left alone. It gives null for tally_par_b, which no step of the small
  // document names.
  EXPECT_EQ(tally::compare::step_for(findings, "tally_par_d"), &findings.steps[2]);
  EXPECT_EQ(tally::compare::step_for(findings, "tally_par_b"), nullptr);
  EXPECT_EQ(findings.steps[0].threads[1].work, 3);
  EXPECT_EQ(findings.steps[0].threads[0].raises, 3);
  EXPECT_DOUBLE_EQ(findings.steps[1].threads[1].idle_seconds, 0.0005);
  // Thread 1 did nothing in the chunk-of-100 step, so its idle time is the step's whole 0.002 s,
  // against 0.0005 for the same thread in the step before.
  EXPECT_DOUBLE_EQ(findings.steps[2].threads[1].idle_seconds, 0.002);
  ASSERT_EQ(findings.steps[0].threads[0].samples.size(), 2U);
  EXPECT_EQ(findings.steps[0].threads[0].samples[1].index, 1);
  EXPECT_DOUBLE_EQ(findings.critical.median_seconds, 2e-8);
  ASSERT_EQ(findings.handouts.size(), 2U);
  // The costs come in the order 1, 100. The JSON library keeps an object's keys sorted as text,
  // which for these two is also their order as numbers.
  EXPECT_EQ(findings.handouts[1].chunk, 100);
  EXPECT_EQ(findings.handouts[1].cost.repetitions, 15);
}

// A chunk the probe did not time is costed as the nearest it timed below, else as
// its smallest.
TEST(HandoutFor, TakesTheNearestChunkTimedBelow) {
  tally::compare::probe_findings findings;
  // An empty list gives null, so a caller has to check before reading the cost. The later calls
  // can dereference because the list is no longer empty.
  EXPECT_EQ(tally::compare::handout_for(findings, 10), nullptr);
  // Each entry is a chunk and its cost, with the median first. The lookup never rounds up: 99 is
  // costed as 1, at 1e-8, and only from 100 on does the 2e-8 apply.
  findings.handouts = {{1, {1e-8, 0.0, 1}}, {100, {2e-8, 0.0, 1}}};
  const struct {
    std::int32_t chunk;
    double cost;
  } cases[] = {{1, 1e-8}, {10, 1e-8}, {99, 1e-8}, {100, 2e-8}, {1000, 2e-8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    EXPECT_DOUBLE_EQ(tally::compare::handout_for(findings, c.chunk)->median_seconds,
                     c.cost);
  }
  // Without any timed chunk at or below the one asked for, the smallest timed one is used, so 1
  // gets the cost of 100.
  findings.handouts = {{100, {2e-8, 0.0, 1}}};
  EXPECT_DOUBLE_EQ(tally::compare::handout_for(findings, 1)->median_seconds, 2e-8);
}

TEST(ReadProbeDocument, RefusesWhatIsNotTheProbesDocumentNamingTheField) {
  struct bad_case {
    const char* what;
    void (*spoil)(json&);
    std::string message;
  };
  // A case changes as little as it can, so that the check it is meant for is the one that answers.
  // The messages give the path to the field, the value found and the limits, for example a
  // hand-out chunk from 1 to 2147483647 on a dynamic step but 0 to 0 on the static one.
  const bad_case cases[] = {
      {"a field missing", [](json& d) { d.erase("costs"); },
       "its output: has no \"costs\""},
      {"a field unknown", [](json& d) { d["extra"] = 1; },
       "its output: has an unknown field \"extra\""},
      {"another range", [](json& d) { d["range"]["end"] = 15; },
       "range.end: is 15, not from 13 to 13"},
      {"a program in two steps",
       [](json& d) { d["steps"][1]["programs"] = {"tally_par_a"}; },
       "steps[1].programs[0]: names tally_par_a a second time"},
      {"the serial program in a step",
       [](json& d) { d["steps"][0]["programs"] = {"tally_serial"}; },
       "steps[0].programs[0]: names none of the four parallel programs"},
      {"an unknown schedule", [](json& d) { d["steps"][0]["schedule"] = "guided"; },
       "steps[0].schedule: is not \"static\" or \"dynamic\""},
      {"a chunk on the static split", [](json& d) { d["steps"][0]["chunk"] = 100; },
       "steps[0].chunk: is 100, not from 0 to 0"},
      {"no chunk on a dynamic step", [](json& d) { d["steps"][1]["chunk"] = 0; },
       "steps[1].chunk: is 0, not from 1 to 2147483647"},
      {"an unknown raise", [](json& d) { d["steps"][2]["raise"] = "lock"; },
       "steps[2].raise: is not \"critical\" or \"atomic\""},
      {"a hand-out cost missing",
       [](json& d) { d["costs"]["handout_seconds"].erase("100"); },
       "costs.handout_seconds: has no cost of chunks of 100"},
      {"a hand-out cost of no step",
       [](json& d) {
         // A valid cost is copied in under "10", so its content cannot be at fault: the steps hand
         // out chunks of 1 and 100, and a cost for any other chunk is refused.
         d["costs"]["handout_seconds"]["10"] = d["costs"]["atomic_seconds"];
       },
       "costs.handout_seconds: has a cost of chunks no step hands out"},
      {"a count as text", [](json& d) { d["steps"][0]["threads_view"]["work"][0] = "2"; },
       "steps[0].threads_view.work[0]: is not a whole number"},
      {"a fraction for a count",
       [](json& d) { d["steps"][1]["threads_view"]["candidates"][0] = 2.5; },
       "steps[1].threads_view.candidates[0]: is not a whole number"},
      {"three threads",
       [](json& d) { d["steps"][0]["threads_view"]["raises"].push_back(0); },
       "steps[0].threads_view.raises: is not an array of two"},
      {"work that does not add up",
       [](json& d) {
         // The work now adds up to 2 + 2 = 4, one short of the 5 in small_range, while candidates
         // and primes still match.
         d["steps"][2]["threads_view"]["work"] = {2, 2};
       },
       "steps[2].threads_view: counts 6 candidates, 4 remainders and 5 primes where the "
       "range has 6, 5 and 5"},
      {"hand-outs without candidates",
       [](json& d) {
         // All three counts move to thread 0 together, which keeps the totals at 6, 5 and 5. What
         // remains wrong is thread 1's one hand-out: with no candidates its limit is 0.
         d["steps"][0]["threads_view"]["candidates"] = {6, 0};
         d["steps"][0]["threads_view"]["work"] = {5, 0};
         d["steps"][0]["threads_view"]["raises"] = {5, 0};
       },
       "steps[0].threads_view.handouts[1]: is 1, not from 0 to 0"},
      {"busy and idle beyond the step",
       [](json& d) { d["steps"][0]["threads_view"]["idle_seconds"][0] = 0.0015; },
       "steps[0].threads_view[0]: busy and idle seconds do not add up to the step's"},
      {"a negative time",
       [](json& d) { d["steps"][0]["threads_view"]["busy_seconds"][1] = -0.001; },
       "steps[0].threads_view.busy_seconds[1]: is -0.001, not from 0 to 0.002"},
      {"a sample past the range",
       [](json& d) {
         d["steps"][0]["samples"][1][0] = {0.0001, 6};
       },
       "steps[0].samples[1][0]: is 6, not from 0 to 5"},
      {"samples back in time", [](json& d) { d["steps"][0]["samples"][0][1][0] = -1.0; },
       "steps[0].samples[0][1]: is -1, not from 0 to 0.002"},
      {"a cost of a second",
       [](json& d) { d["costs"]["atomic_seconds"]["median"] = 1.0; },
       "costs.atomic_seconds.median: is 1, not from -0.1 to 0.1"},
      {"hand-outs of one at a time too few",
       [](json& d) {
         // Two hand-outs in place of the six that chunks of 1 need; the message lists them per
         // thread, "1 / 1", rather than as a sum.
         d["steps"][1]["threads_view"]["handouts"] = {1, 1};
       },
       "steps[1].threads_view.handouts: counts 1 / 1 hand-outs where dynamic,1 over 6 "
       "candidates hands out 6"},
      {"hand-outs of chunks too many",
       [](json& d) {
         // Swaps in a whole view that is consistent in itself, with both threads at work, so only
         // the schedule is broken: six candidates in chunks of 100 make one hand-out, not two.
         d["steps"][2]["threads_view"] = small_view({1, 1}, false);
       },
       "steps[2].threads_view.handouts: counts 1 / 1 hand-outs where dynamic,100 over 6 "
       "candidates hands out 1"},
      {"two blocks of the static split for one thread",
       [](json& d) {
         // The total of three is not what is named: the static split gives a thread one block, so
         // thread 0 is refused for its own count of 2.
         d["steps"][0]["threads_view"]["handouts"] = {2, 1};
       },
       "steps[0].threads_view.handouts[0]: is 2 where the static split gives a thread "
       "one block"},
      {"a key that drives the terminal",
       [](json& d) { d["\u001b]0;PWNED\u0007\u001b[2J"] = 1; },
       "its output: has an unknown field \"?]0;PWNED??[2J\""},
      {"a key of 200 kB", [](json& d) { d[std::string(200000, 'k')] = 1; },
       "its output: has an unknown field \"" + std::string(60, 'k') + "\"..."},
      {"a team larger than two", [](json& d) { d["steps"][0]["team"] = 3; },
       "steps[0].team: is 3, not from 0 to 2"},
      {"a team of one where both threads tested",
       [](json& d) { d["steps"][1]["team"] = 1; },
       "steps[1].team: is 1 where 2 of its threads tested candidates"},
      {"a CPU for a thread that tested nothing",
       [](json& d) {
         // Thread 1 of this step has no candidates, and the reader wants a CPU exactly where a
         // thread tested something, so 4 is refused where -1 was accepted.
         d["steps"][2]["threads_view"]["cpus"] = {3, 4};
       },
       "steps[2].threads_view.cpus[1]: disagrees with its candidates"},
      {"a cost not a number",
       [](json& d) { d["costs"]["handout_seconds"]["100"]["median"] = nullptr; },
       "costs.handout_seconds.100.median: is not a number"},
  };
  // Each round starts from a newly built document, because `spoil` changes the one it is given. An
  // accepted document is recorded as a failure without ending the loop.
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    json document = small_document();
    c.spoil(document);
    try {
      read_probe_document(document.dump(), small_range);
      ADD_FAILURE() << "accepted";
    } catch (const probe_error& error) {
      // The full text is compared, so a change in wording, in a path or in how an odd key is shown
      // has to be made here as well: control characters appear as "?", and a long key is cut after
      // 60 characters.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(ReadProbeDocument, RefusesTextThatIsNotOneJsonDocument) {
  // The brackets match, so the text is valid JSON and only its depth can be the reason to refuse
  // it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& text :
       {std::string(""), std::string("{\"range\":"), small_document().dump() + " {}",
        std::string("[]"), deep, "{\"range\":" + deep + "}"}) {
    // Only the first 40 characters go into the trace, since the deep texts run to 200000.
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_THROW(read_probe_document(text, small_range), probe_error);
  }
}

TEST(ReadProbeDocument, RefusesNestingDeeperThanItsReportBeforeWalkingIt) {
  const std::string deep =
      "{\"range\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // With 100000 levels against a limit of 16, the reader has to stop at the limit: code that went
  // down one call per level could exhaust the stack. The nesting is placed inside "range", a field
  // the reader expects.
  try {
    read_probe_document(deep, small_range);
    ADD_FAILURE() << "accepted";
  } catch (const probe_error& error) {
    EXPECT_STREQ(error.what(),
                 "its output: nests deeper than the 16 levels of its report");
  }
}

TEST(ReadTeamStartDocument, ReadsTheSecondsAndNothingElse) {
  // The result is the bare number of seconds, and the newline after the object is accepted.
  EXPECT_DOUBLE_EQ(read_team_start_document("{\"team_start_seconds\":0.00025}\n"),
                   0.00025);
  // Seconds as text, seconds above the accepted limit, an extra field and a missing one: each must
  // throw, so a result is returned only for an object with this one field and a plausible number.
  for (const char* text :
       {"{\"team_start_seconds\":\"0.1\"}", "{\"team_start_seconds\":5}",
        "{\"team_start_seconds\":0.1,\"more\":1}", "{}"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(read_team_start_document(text), probe_error);
  }
}

// The steps of the stock build's full probe, which its round costs must match.
const std::vector<tally::step_variant> probed_steps = {tally::step_of("tally_par_a"),
                                                       tally::step_of("tally_par_c"),
                                                       tally::step_of("tally_par_d")};

// A valid document for probed_steps: both raises and the chunks 1 and 100 have a cost, and two
// threads are listed with two CPUs. It has to change along with the chunks of tally_par_c and
// tally_par_d, since the reader compares the two.
json small_round_document() {
  return {{"round_costs",
           {{"threads", 2},
            {"cpus", {0, 8}},
            {"slice", {{"start", 2499961}, {"candidates", 40000}, {"primes", 5400}}},
            {"steps",
             {{{"schedule", "static"},
               {"chunk", 0},
               {"raise", "own"},
               {"seconds", {0.005, 0.005}}}}},
            {"raise_seconds", {{"critical", 3e-8}, {"atomic", 1e-8}}},
            {"handout_seconds", {{"1", 2e-8}, {"100", 1e-7}}},
            {"transfer_seconds", 5e-8},
            {"transfers", 1000}}}};
}

TEST(ReadRoundCostsDocument, ReadsEachCostAndTheTransfer) {
  const auto findings = tally::compare::read_round_costs_document(
      small_round_document().dump(), probed_steps);
  EXPECT_EQ(findings.threads, 2);
  EXPECT_EQ(findings.cpus[1], 8);
  // The sizes are asserted before the second hand-out is indexed. Each cost here is a single
  // number, unlike the median and spread of the full probe's document.
  ASSERT_EQ(findings.raises.size(), 2U);
  ASSERT_EQ(findings.handouts.size(), 2U);
  EXPECT_EQ(findings.handouts[1].chunk, 100);
  EXPECT_DOUBLE_EQ(findings.handouts[1].seconds, 1e-7);
  EXPECT_DOUBLE_EQ(findings.transfer_seconds, 5e-8);
}

// Covers the reader's own checks on the round: costs for both raises, costs for the chunks of the
// steps passed in, a team of at most two, and transfers that fit the team.
TEST(ReadRoundCostsDocument, RefusesWhatIsNotTheRoundsDocumentNamingTheField) {
  struct bad_case {
    const char* what;
    void (*spoil)(json&);
    const char* message;
  };
  const bad_case cases[] = {
      {"a raise missing",
       [](json& d) { d["round_costs"]["raise_seconds"].erase("atomic"); },
       "with --round-costs: round_costs.raise_seconds: does not hold one cost for each "
       "raise"},
      {"another chunk",
       [](json& d) {
         // Two entries remain and the one for 1 is still right, so neither the count nor the first
         // chunk gives the fault away; the chunk of 100 has to be looked up by its key.
         d["round_costs"]["handout_seconds"] = {{"1", 2e-8}, {"1000", 1e-7}};
       },
       "with --round-costs: round_costs.handout_seconds: has no cost of chunks of 100"},
      {"three threads", [](json& d) { d["round_costs"]["threads"] = 3; },
       "with --round-costs: round_costs.threads: is not a whole number from 1 to 2"},
      {"a cost of a second",
       [](json& d) { d["round_costs"]["raise_seconds"]["critical"] = 1.0; },
       "with --round-costs: round_costs.raise_seconds.critical: is not a number from "
       "-0.1 to 0.1"},
      {"a transfer on one thread", [](json& d) { d["round_costs"]["threads"] = 1; },
       "with --round-costs: round_costs.transfers: disagrees with its team and its "
       "transfer's seconds"},
      {"a field unknown", [](json& d) { d["round_costs"]["extra"] = 1; },
       "with --round-costs: round_costs: has an unknown field \"extra\""},
      {"a negative timing",
       [](json& d) { d["round_costs"]["steps"][0]["seconds"][1] = -0.001; },
       "with --round-costs: round_costs.steps[0].seconds[1]: is not a number from 0 to "
       "100"},
  };
  // The document is rebuilt for each case, spoilt, and read against the same steps, so only the
  // spoilt field differs from the document accepted in the test above.
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    json document = small_round_document();
    c.spoil(document);
    try {
      tally::compare::read_round_costs_document(document.dump(), probed_steps);
      ADD_FAILURE() << "accepted";
    } catch (const probe_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(TheRealProbe, WritesADocumentThatReadsBack) {
  // The number of remainders to expect is added up from candidate_workload, and the number of
  // primes comes from a sieve, so the probe's counts are checked against results it did not
  // produce itself.
  const std::vector<std::int32_t> work =
      tally::compare::candidate_workload(1000001, 4000000).work;
  // The sum is taken in 64 bits through its start value, as accumulate adds in that type and not
  // in the type of the elements.
  const probe_expectations expected{
      1000001, 4000000, tally::testing::sieve_prime_count(1000001, 4000000),
      std::accumulate(work.begin(), work.end(), std::int64_t{0})};
  // Runs the built probe with no arguments for its full document, with OpenMP asked to bind the
  // threads to cores, spread apart.
  const tally::testing::child_result full = tally::testing::run_child(
      tally::testing::tally_probe_path, {}, {"OMP_PROC_BIND=spread", "OMP_PLACES=cores"});
  // A failed run stops the test here with the probe's error text, before its output is parsed.
  ASSERT_EQ(full.exit_status, 0) << full.err;
  const auto findings = read_probe_document(full.out, expected);
  // One step per distinct step of the four, each named by the programs that run it.
  ASSERT_EQ(findings.steps.size(), 3U);
  // tally_par_a and tally_par_b have the same step, so it is run once and carries both names; that
  // is why four programs give three steps.
  EXPECT_EQ(findings.steps[0].programs,
            (std::vector<std::string>{"tally_par_a", "tally_par_b"}));
  EXPECT_EQ(findings.steps[0].step, tally::step_of("tally_par_a"));
  EXPECT_EQ(findings.steps[1].step, tally::step_of("tally_par_c"));
  EXPECT_EQ(findings.steps[2].step, tally::step_of("tally_par_d"));
  // The static split's blocks are fixed: its view is known whatever the timing.
  EXPECT_EQ(findings.steps[0].threads[0].candidates, 750000);
  EXPECT_EQ(findings.steps[0].threads[0].handouts, 1);
  // How the two threads share a dynamic step varies from run to run, so only the sum is checked.
  // The range has 1500000 odd candidates, half of them 750000 as above, and chunks of 1 need a
  // hand-out for each.
  EXPECT_EQ(findings.steps[1].threads[0].handouts + findings.steps[1].threads[1].handouts,
            1500000);
  // Chunks of 100 over the same 1500000 candidates give 15000 hand-outs.
  EXPECT_EQ(findings.steps[2].threads[0].handouts + findings.steps[2].threads[1].handouts,
            15000);

  const tally::testing::child_result team =
      tally::testing::run_child(tally::testing::tally_probe_path, {"--team-start"});
  ASSERT_EQ(team.exit_status, 0) << team.err;
  // The time depends on the machine, so the test asks only that the document is accepted, which
  // includes the reader's limit on the seconds.
  EXPECT_NO_THROW(read_team_start_document(team.out));

  const tally::testing::child_result round =
      tally::testing::run_child(tally::testing::tally_probe_path, {"--round-costs"},
                                {"OMP_PROC_BIND=spread", "OMP_PLACES=cores"});
  ASSERT_EQ(round.exit_status, 0) << round.err;
  // The round's costs are read against the steps this probe reported, not a fixed list, so both
  // documents have to agree on the chunks.
  std::vector<tally::step_variant> steps;
  for (const auto& seen : findings.steps) {
    steps.push_back(seen.step);
  }
  const auto costs = tally::compare::read_round_costs_document(round.out, steps);
  EXPECT_EQ(costs.threads, 2);

  // An unknown option must give status 2, the usage on the error stream and an empty output, so
  // that a caller reading the output never finds a partial document there.
  const tally::testing::child_result wrong =
      tally::testing::run_child(tally::testing::tally_probe_path, {"--frobnicate"});
  EXPECT_EQ(wrong.exit_status, 2);
  EXPECT_EQ(wrong.err,
            "tally_probe: usage: tally_probe [--team-start | --round-costs | --sweep "
            "[--repeats N] [--progress]]\n");
  EXPECT_EQ(wrong.out, "");
}

}  // namespace
