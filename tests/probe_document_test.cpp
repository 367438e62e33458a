// Tests the probe's documents read back through their one reader each: the real
// probe's own, small ones written by the same writer, and every kind of document
// that is not one refused with the field named.
#include "views/probe_document.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/explanation.hpp"
#include "analysis/workload_bound.hpp"
#include "built_programs.hpp"
#include "core/variants.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/probe_records.hpp"
#include "tests/support/refusals.hpp"
#include "tests/support/sieve.hpp"
#include "views/round_costs_document.hpp"

namespace {

using nlohmann::json;
using tally::views::probe_error;
using tally::views::range_expectations;
using tally::views::read_probe_document;
using tally::views::read_team_start_document;
using tally::views::step_view;
using tally::views::thread_view;

// 3 to 13: six candidates, 5 remainders in all (3 tries none, the others 3), five
// primes (all but 9); CPUs 0, 3 and 8 for the probe's threads.
const range_expectations small_range{3, 13, 5, 5, {0, 3, 8}};

// A thread's part: its candidates, work, hand-outs and primes, on `cpu`, busy for
// `busy` of the step's 2 ms.
thread_view part(std::int64_t candidates, std::int64_t work, std::int64_t handouts,
                 std::int64_t raises, std::int32_t cpu, double busy, std::int32_t first) {
  // The order of the arguments matters, as four counts in a row share one type: in part(3, 2, 1,
  // 3, 0, 0.001, 0) the first 3 is candidates and the second is raises.
  thread_view seen;
  seen.candidates = candidates;
  seen.work = work;
  seen.handouts = handouts;
  seen.raises = raises;
  seen.cpu = cpu;
  seen.busy_seconds = busy;
  // Idle time is what busy time leaves of the 2 ms, 0.0005 s for a busy 0.0015 s, so the two add
  // up to the step's seconds. The reader refuses a view where they do not.
  seen.idle_seconds = 0.002 - busy;
  seen.first_start_seconds = 0.0;
  seen.last_end_seconds = busy;
  // A thread that tested nothing has no first candidate to sample. The callers give such a part a
  // CPU of -1 as well, because a CPU on a thread without candidates is refused.
  if (candidates > 0) {
    // A sample pairs a time in the step with a candidate's index in the range, not its value: 3 to
    // 13 has indexes 0 to 5, and 3 is the candidate 9.
    seen.samples = {{0.0, first}};
  }
  return seen;
}

// Wraps the parts in a whole step's view. The parts handed in must add up to the range's 6
// candidates, 5 remainders and 5 primes, or the reader refuses the step.
step_view view_of(std::vector<thread_view> threads) {
  step_view view;
  // The size is read here, before the parts are moved into the view below; after the move it could
  // no longer be relied on.
  view.team = static_cast<std::int32_t>(threads.size());
  view.prime_count = 5;
  view.seconds = 0.002;
  view.sample_stride = 1;
  view.threads = std::move(threads);
  return view;
}

// The static split on two threads: {3, 5, 7} and {9, 11, 13}.
step_view halves(std::int64_t first_handouts, std::int64_t second_handouts) {
  // 5 and 7 try one remainder each and 3 none, so the first half has work 2 and raises 3 primes;
  // 9, 11 and 13 try one each, work 3, and 9 is no prime, so it raises 2. Only the hand-outs vary
  // by schedule: one block each for the static split, three each where six candidates go out
  // singly. CPUs 0 and 8 are both in small_range.
  return view_of({part(3, 2, first_handouts, 3, 0, 0.001, 0),
                  part(3, 3, second_handouts, 2, 8, 0.0015, 3)});
}

// A static step goes with a chunk of 0 and a dynamic one with at least 1. The reader refuses the
// other pairings, so a new step here must keep to this.
tally::core::step_variant step_on(tally::core::schedule_kind schedule, std::int32_t chunk,
                                  tally::core::raise_kind raise, std::int32_t threads) {
  return {schedule, chunk, raise, threads};
}

// The three critical costs are out of order on purpose of the findings test below: their median is
// 2e-8, and the deviations from it, 0, 1e-8 and 1e-8, have the median 1e-8. Changing a number here
// changes what that test must expect.
tally::views::team_costs costs_on(std::int32_t threads,
                                  std::vector<std::int32_t> chunks) {
  std::vector<std::pair<std::int32_t, std::vector<double>>> handouts;
  // Each chunk gets a list of one repetition, so its estimate is that single number.
  for (const std::int32_t chunk : chunks) {
    handouts.push_back({chunk, {2e-8}});
  }
  return tally::testing::team_costs_of(threads, {2e-8, 3e-8, 1e-8}, {1e-8}, handouts);
}

// Three steps on two threads, and tally_par_d's own on four: {3, 5}, {7, 9}, {11}
// and {13}, all its chunk of 100 to the first.
tally::views::probe_document small_record() {
  using tally::core::raise_kind;
  using tally::core::schedule_kind;
  // Three steps stand for three programs; tally_par_b is left out, which lets the findings test
  // look up a program that has no step.
  tally::views::probe_document document;
  document.range_start = 3;
  document.range_end = 13;
  document.steps = {
      {{"tally_par_a"},
       step_on(schedule_kind::static_blocks, 0, raise_kind::critical, 2),
       0.002,
       halves(1, 1),
       {}},
      {{"tally_par_c"},
       step_on(schedule_kind::dynamic, 1, raise_kind::critical, 2),
       0.002,
       halves(3, 3),
       {}},
      {{"tally_par_d"},
       step_on(schedule_kind::dynamic, 100, raise_kind::atomic, 4),
       0.002,
       view_of({part(6, 5, 1, 5, 3, 0.0015, 0), part(0, 0, 0, 0, -1, 0.0, 0),
                part(0, 0, 0, 0, -1, 0.0, 0), part(0, 0, 0, 0, -1, 0.0, 0)}),
       {}},
  };
  // One entry per distinct team size, not per step: tally_par_a and tally_par_c share the team of
  // two. Each entry holds hand-out costs for just the chunks its dynamic steps use, 1 on two
  // threads and 100 on four, since the reader refuses a chunk too few or too many.
  document.teams = {costs_on(2, {1}), costs_on(4, {100})};
  return document;
}

// Goes through the real writer, so the spoiling cases start from a document the reader accepts and
// a refusal comes from the one edit made. Each call builds a new one.
json small_document() { return json::parse(probe_document_json(small_record())); }

// Writes a record, reads it and compares the two step by step, so a field the writer and the
// reader treat differently shows up here rather than in the refusal cases.
TEST(ProbeDocument, ReadsBackWhatItsWriterWrote) {
  const tally::views::probe_document written = small_record();
  const tally::views::probe_document read =
      read_probe_document(probe_document_json(written), small_range);
  // The sizes are asserted, not just expected, because the loops below index both sides and would
  // run past the end of a shorter one.
  ASSERT_EQ(read.steps.size(), 3U);
  for (std::size_t at = 0; at < read.steps.size(); ++at) {
    SCOPED_TRACE(at);
    const auto& one = read.steps[at];
    const auto& other = written.steps[at];
    EXPECT_EQ(one.programs, other.programs);
    EXPECT_EQ(one.step, other.step);
    // A view that fails its checks leaves its reason in the step instead of throwing, so an empty
    // refusal has to be checked for.
    EXPECT_EQ(one.refusal, "");
    EXPECT_EQ(one.view.team, other.view.team);
    ASSERT_EQ(one.view.threads.size(), other.view.threads.size());
    for (std::size_t thread = 0; thread < one.view.threads.size(); ++thread) {
      EXPECT_EQ(one.view.threads[thread].work, other.view.threads[thread].work);
      EXPECT_EQ(one.view.threads[thread].handouts, other.view.threads[thread].handouts);
      EXPECT_EQ(one.view.threads[thread].cpu, other.view.threads[thread].cpu);
      EXPECT_DOUBLE_EQ(one.view.threads[thread].idle_seconds,
                       other.view.threads[thread].idle_seconds);
      EXPECT_EQ(one.view.threads[thread].samples.size(),
                other.view.threads[thread].samples.size());
    }
  }
  ASSERT_EQ(read.teams.size(), 2U);
  EXPECT_EQ(read.teams[1].threads, 4);
  // The vectors are compared exactly, without a tolerance, so the numbers must come through the
  // text bit for bit.
  EXPECT_EQ(read.teams[0].critical_seconds, (std::vector<double>{2e-8, 3e-8, 1e-8}));
  EXPECT_EQ(read.teams[1].handout_seconds.front().first, 100);
}

// What a user of the findings asks of them: which step is a program's, and the costs
// of its team.
TEST(ProbeFindings, FindAProgramsStepAndItsTeamsCosts) {
  // The findings are put together by hand: steps and teams come from the probe's document, while
  // the team starts are filled in separately, as that document does not carry them.
  tally::analysis::probe_findings findings;
  const tally::views::probe_document read =
      read_probe_document(probe_document_json(small_record()), small_range);
  findings.steps = read.steps;
  findings.teams = read.teams;
  findings.team_starts = {{2, {1e-4, 1e-5, 7}}, {4, {2e-4, 2e-5, 7}}};
  // The result points into findings.steps rather than to a copy, so it holds only while that
  // vector is left unchanged.
  EXPECT_EQ(tally::analysis::step_for(findings, "tally_par_d"), &findings.steps[2]);
  EXPECT_EQ(tally::analysis::step_for(findings, "tally_par_b"), nullptr);
  // Three steps ask for 2, 2 and 4 threads; a size shared by two of them is listed once.
  EXPECT_EQ(tally::analysis::teams_of(findings), (std::vector<std::int32_t>{2, 4}));
  // From the repetitions 2e-8, 3e-8 and 1e-8: the median is 2e-8 and the median absolute deviation
  // 1e-8, over 3 repetitions.
  const auto on_two = tally::analysis::costs_on(findings, 2);
  EXPECT_DOUBLE_EQ(on_two.critical.median_seconds, 2e-8);
  EXPECT_DOUBLE_EQ(on_two.critical.mad_seconds, 1e-8);
  EXPECT_EQ(on_two.critical.repetitions, 3);
  EXPECT_DOUBLE_EQ(tally::analysis::costs_on(findings, 4).team_start.median_seconds,
                   2e-4);
  // A team that was not timed gives an estimate of zero repetitions instead of an error, so a
  // caller can tell an absent cost from a cost of nothing by the count.
  EXPECT_EQ(tally::analysis::costs_on(findings, 8).critical.repetitions, 0);
}

// A chunk the probe did not time is costed as the nearest it timed below, else as
// its smallest.
TEST(HandoutEstimates, TakeTheNearestChunkTimedBelow) {
  tally::views::team_costs costs;
  // With no chunk timed at all the result is null, so a caller must check it before reading a
  // cost.
  EXPECT_EQ(tally::views::handout_estimates(costs, 10), nullptr);
  costs.handout_seconds = {{1, {1e-8}}, {100, {2e-8}}};
  // With chunks 1 and 100 timed, 10 and even 99 take the cost of 1, since the nearest below counts
  // and not the nearest overall; 1000 takes that of 100.
  const struct {
    std::int32_t chunk;
    double cost;
  } cases[] = {{1, 1e-8}, {10, 1e-8}, {99, 1e-8}, {100, 2e-8}, {1000, 2e-8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    EXPECT_DOUBLE_EQ(tally::views::handout_estimates(costs, c.chunk)->front(), c.cost);
  }
  // Only 100 is timed now, so a chunk of 1 has nothing below it and falls back to the smallest
  // timed.
  costs.handout_seconds = {{100, {2e-8}}};
  EXPECT_DOUBLE_EQ(tally::views::handout_estimates(costs, 1)->front(), 2e-8);
}

// One edit that turns a good document into a bad one, with the full message expected. The edit is
// a plain function pointer, so its lambda cannot capture and must spell out what it changes.
struct bad_case {
  const char* what;
  void (*spoil)(json&);
  std::string message;
};

TEST(ProbeDocument, RefusesWhatIsNotTheProbesDocumentNamingTheField) {
  // These faults are in the document's frame, its range, steps and teams, and make the whole read
  // throw. The last two cases hold the message to something printable: three control characters
  // each become a question mark, and a name of 200,000 characters is cut to 60 with dots after it.
  const bad_case cases[] = {
      {"a field missing", [](json& d) { d.erase("teams"); },
       "its output: has no \"teams\""},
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
      {"no team", [](json& d) { d["steps"][2]["threads"] = 0; },
       "steps[2].threads: is 0, not from 1 to 1024"},
      {"a team's costs missing", [](json& d) { d["teams"].erase(1); },
       "teams: is not a list of 2 teams' costs, one per team of its steps"},
      {"a hand-out cost missing",
       [](json& d) { d["teams"][1]["handout_seconds"].erase("100"); },
       "teams[1].handout_seconds: does not hold one cost for each chunk"},
      {"a hand-out cost on another team",
       [](json& d) { d["teams"][0]["handout_seconds"]["100"] = {1e-8}; },
       "teams[0].handout_seconds: does not hold one cost for each chunk"},
      {"a cost of a second",
       [](json& d) { d["teams"][0]["raise_seconds"]["atomic"][0] = 1.0; },
       "teams[0].raise_seconds.atomic[0]: is 1, not from -0.1 to 0.1"},
      {"a cost not a number",
       [](json& d) { d["teams"][1]["handout_seconds"]["100"][0] = nullptr; },
       "teams[1].handout_seconds.100[0]: is not a number"},
      {"a key that drives the terminal",
       [](json& d) { d["\u001b]0;PWNED\u0007\u001b[2J"] = 1; },
       "its output: has an unknown field \"?]0;PWNED??[2J\""},
      {"a key of 200 kB", [](json& d) { d[std::string(200000, 'k')] = 1; },
       "its output: has an unknown field \"" + std::string(60, 'k') + "\"..."},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each case keeps one case's edit out of the next.
    json document = small_document();
    c.spoil(document);
    try {
      read_probe_document(document.dump(), small_range);
      // Reached only if the reader returned. Only probe_error is caught, so an exception of
      // another type fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const probe_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// A view that is not its step's refuses that step alone, so that the programs of
// the others are still explained.
TEST(ProbeDocument, RefusesAViewThatIsNotItsStepsForThatStepAlone) {
  // These edits stay inside a view, so the read succeeds and the reason lands in the step. For
  // example, an idle time of 0.0015 s beside a busy 0.001 s makes 0.0025 s of a 0.002 s step, and
  // lowering one thread's work from 5 to 4 leaves the range a remainder short.
  const bad_case cases[] = {
      {"a count as text",
       [](json& d) { d["steps"][0]["view"]["threads_view"]["work"][0] = "2"; },
       "steps[0].view.threads_view.work[0]: is not a whole number"},
      {"a fraction for a count",
       [](json& d) { d["steps"][1]["view"]["threads_view"]["candidates"][0] = 2.5; },
       "steps[1].view.threads_view.candidates[0]: is not a whole number"},
      {"a thread more than the step asks for",
       [](json& d) { d["steps"][0]["view"]["threads_view"]["raises"].push_back(0); },
       "steps[0].view.threads_view.raises: is not a list of 2 values, one per thread"},
      {"a thread fewer than the step asks for",
       [](json& d) { d["steps"][2]["view"]["samples"].erase(3); },
       "steps[2].view.samples: is not a list of 4 values, one per thread"},
      {"work that does not add up",
       [](json& d) { d["steps"][2]["view"]["threads_view"]["work"][0] = 4; },
       "steps[2].view.threads_view: counts 6 candidates, 4 remainders and 5 primes where "
       "the range has 6, 5 and 5"},
      {"hand-outs without candidates",
       [](json& d) { d["steps"][2]["view"]["threads_view"]["handouts"][3] = 1; },
       "steps[2].view.threads_view.handouts[3]: is 1, not from 0 to 0"},
      {"busy and idle beyond the step",
       [](json& d) { d["steps"][0]["view"]["threads_view"]["idle_seconds"][0] = 0.0015; },
       "steps[0].view.threads_view[0]: busy and idle seconds do not add up to the "
       "step's"},
      {"a negative time",
       [](json& d) { d["steps"][0]["view"]["threads_view"]["busy_seconds"][1] = -0.001; },
       "steps[0].view.threads_view.busy_seconds[1]: is -0.001, not from 0 to 0.002"},
      {"a sample past the range",
       [](json& d) {
         // Six candidates have indexes 0 to 5, so 6 is the first index past the end.
         d["steps"][0]["view"]["samples"][1][0] = {0.0001, 6};
       },
       "steps[0].view.samples[1][0]: is 6, not from 0 to 5"},
      {"samples back in time",
       [](json& d) {
         // The new sample follows one at 0 s. Its time is refused by the bounds of the step, 0 to
         // 0.002, as the message shows.
         d["steps"][0]["view"]["samples"][0].push_back({-1.0, 1});
       },
       "steps[0].view.samples[0][1]: is -1, not from 0 to 0.002"},
      {"hand-outs of one at a time too few",
       [](json& d) {
         // A dynamic schedule with chunks of 1 hands out once per candidate, 6 here, and these two
         // threads count 1 + 1 = 2.
         d["steps"][1]["view"]["threads_view"]["handouts"] = {1, 1};
       },
       "steps[1].view.threads_view.handouts: counts 2 hand-outs where dynamic,1 over 6 "
       "candidates hands out 6"},
      {"two blocks of the static split for one thread",
       [](json& d) {
         // The static split gives a thread one block at most, so thread 0's count of 2 is named
         // and thread 1's count of 1 is not.
         d["steps"][0]["view"]["threads_view"]["handouts"] = {2, 1};
       },
       "steps[0].view.threads_view.handouts[0]: is 2 where the static split gives a "
       "thread one block"},
      {"a team larger than the step asks for",
       [](json& d) { d["steps"][0]["view"]["team"] = 3; },
       "steps[0].view.team: is 3, not from 0 to 2"},
      {"a team of one where two threads tested",
       [](json& d) { d["steps"][1]["view"]["team"] = 1; },
       "steps[1].view.team: is 1 where 2 of its threads tested candidates"},
      {"a CPU for a thread that tested nothing",
       [](json& d) { d["steps"][2]["view"]["threads_view"]["cpus"][1] = 3; },
       "steps[2].view.threads_view.cpus[1]: disagrees with its candidates"},
      {"a CPU this process may not run on",
       [](json& d) { d["steps"][0]["view"]["threads_view"]["cpus"][1] = 12; },
       "steps[0].view.threads_view.cpus[1]: is CPU 12, which this process may not run "
       "on"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    json document = small_document();
    c.spoil(document);
    const tally::views::probe_document read =
        read_probe_document(document.dump(), small_range);
    // The step spoilt, as the message names it: "steps[N]...".
    const auto spoilt = static_cast<std::size_t>(c.message[6] - '0');
    // The step is picked by the single character after "steps[", so a case can name steps 0 to 9
    // only. Every other step must carry no refusal, which shows that one bad view does not spread.
    for (std::size_t at = 0; at < read.steps.size(); ++at) {
      EXPECT_EQ(read.steps[at].refusal, at == spoilt ? c.message : "") << at;
    }
    // The refused view is left without threads, so its unchecked numbers cannot be used by
    // mistake.
    EXPECT_TRUE(read.steps[spoilt].view.threads.empty());
  }
}

TEST(ProbeDocument, RefusesTextThatIsNotOneJsonDocument) {
  // The brackets match, so this is well-formed JSON: what must refuse it is its depth, and the
  // reader has to survive 100,000 levels to say so.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // In turn: nothing, a document cut short, a second document after a good one, a list where an
  // object belongs, and the deep nesting both alone and inside a field.
  for (const std::string& text :
       {std::string(""), std::string("{\"range\":"), small_document().dump() + " {}",
        std::string("[]"), deep, "{\"range\":" + deep + "}"}) {
    // Keeps the trace to 40 characters, as the deep texts run to 200,000.
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_THROW(read_probe_document(text, small_range), probe_error);
  }
  // The loop above accepts any probe_error, so the deep text is read once more to pin down that
  // its depth is the reason given.
  try {
    read_probe_document("{\"range\":" + deep + "}", small_range);
    ADD_FAILURE() << "accepted";
  } catch (const probe_error& error) {
    EXPECT_STREQ(error.what(),
                 "its output: nests deeper than the 16 levels of its report");
  }
}

// The second argument is the team asked for, and the document must agree with it. The good text
// ends in a newline, which is allowed.
TEST(TeamStartDocument, ReadsTheSecondsOfTheTeamAskedForAndNothingElse) {
  const auto read = read_team_start_document(
      "{\"threads\":4,\"team\":4,\"team_start_seconds\":0.00025}\n", 4);
  EXPECT_DOUBLE_EQ(read.seconds, 0.00025);
  EXPECT_EQ(read.team, 4);
  // Against a request for 4 threads: another count, a team larger than asked for, seconds as text,
  // seconds of 5, a field too many, and an object with no fields.
  for (const char* text :
       {"{\"threads\":2,\"team\":2,\"team_start_seconds\":0.00025}",
        "{\"threads\":4,\"team\":5,\"team_start_seconds\":0.00025}",
        "{\"threads\":4,\"team\":4,\"team_start_seconds\":\"0.1\"}",
        "{\"threads\":4,\"team\":4,\"team_start_seconds\":5}",
        "{\"threads\":4,\"team\":4,\"team_start_seconds\":0.1,\"more\":1}", "{}"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(read_team_start_document(text, 4), probe_error);
  }
}

// The CPUs the reading process may run on.
const std::vector<std::int32_t> allowed = {0, 4, 8, 12};

// The steps of a build whose tally_par_d runs on four threads.
const std::vector<tally::core::step_variant> mixed_steps = {
    {tally::core::schedule_kind::static_blocks, 0, tally::core::raise_kind::critical, 2},
    {tally::core::schedule_kind::dynamic, 1, tally::core::raise_kind::critical, 2},
    {tally::core::schedule_kind::dynamic, 100, tally::core::raise_kind::atomic, 4}};

// Matches mixed_steps: costs for teams of 2 and 4, with chunk 1 for the first and 100 for the
// second. The steps and these teams must be changed together, or the good document stops being
// accepted.
json small_round_document() {
  tally::views::round_costs costs;
  costs.teams = {costs_on(2, {1}), costs_on(4, {100})};
  // The transfer's team is the largest of the steps' teams, and the next line lists one CPU for
  // each of its threads, all taken from the allowed list.
  costs.threads = 4;
  costs.cpus = {0, 4, 8, 12};
  costs.transfer_seconds = 5e-8;
  costs.transfers = 1000;
  return json::parse(tally::views::round_costs_json(costs));
}

TEST(RoundCostsDocument, ReadsEachTeamsCostsAndTheTransfer) {
  const auto read = tally::views::read_round_costs_document(small_round_document().dump(),
                                                            mixed_steps, allowed);
  EXPECT_EQ(read.threads, 4);
  EXPECT_EQ(read.cpus, (std::vector<std::int32_t>{0, 4, 8, 12}));
  // Asserted because the next line indexes the second team.
  ASSERT_EQ(read.teams.size(), 2U);
  EXPECT_EQ(read.teams[1].handout_seconds.front().first, 100);
  EXPECT_DOUBLE_EQ(read.transfer_seconds, 5e-8);
}

TEST(RoundCostsDocument, RefusesWhatIsNotTheRoundsDocumentNamingTheField) {
  // The reader sets the document against the steps and the allowed CPUs it is given: 5 threads is
  // refused since the largest step asks for 4, and CPU 12345 since it is not in the allowed list.
  // Each message starts with the option whose output was read.
  const bad_case cases[] = {
      {"a raise missing",
       [](json& d) { d["round_costs"]["teams"][0]["raise_seconds"].erase("atomic"); },
       "with --round-costs: round_costs.teams[0].raise_seconds: has no \"atomic\""},
      {"another chunk",
       [](json& d) {
         // The nested braces build an object with the key "1000", not a list, so the field keeps
         // its shape and lacks only the chunk of 100 that the step needs.
         d["round_costs"]["teams"][1]["handout_seconds"] = {{"1000", {1e-7}}};
       },
       "with --round-costs: round_costs.teams[1].handout_seconds: has no cost of chunks "
       "of 100"},
      {"a team of its steps missing", [](json& d) { d["round_costs"]["teams"].erase(0); },
       "with --round-costs: round_costs.teams: is not a list of 2 teams' costs, one per "
       "team of the programs' steps"},
      {"a transfer's team larger than the largest",
       [](json& d) { d["round_costs"]["threads"] = 5; },
       "with --round-costs: round_costs.threads: is 5, not from 1 to 4"},
      {"a CPU short", [](json& d) { d["round_costs"]["cpus"].erase(3); },
       "with --round-costs: round_costs.cpus: is not a list of 4 CPUs, one per thread"},
      {"a CPU more than its team",
       [](json& d) {
         // Both fields change together: three CPUs for two threads is one too many, although three
         // would be too few for the original four.
         d["round_costs"]["threads"] = 2;
         d["round_costs"]["cpus"] = {0, 4, 8};
       },
       "with --round-costs: round_costs.cpus: is not a list of 2 CPUs, one per thread"},
      {"a cost of a second",
       [](json& d) {
         d["round_costs"]["teams"][0]["raise_seconds"]["critical"][1] = 1.0;
       },
       "with --round-costs: round_costs.teams[0].raise_seconds.critical[1]: is 1, not "
       "from -0.1 to 0.1"},
      {"a transfer on one thread",
       [](json& d) {
         // One CPU for one thread passes the check on the list's length, which leaves the transfer
         // count of 1000 as the fault: a transfer needs a second thread.
         d["round_costs"]["threads"] = 1;
         d["round_costs"]["cpus"] = {0};
       },
       "with --round-costs: round_costs.transfers: disagrees with its team and its "
       "transfer's seconds"},
      {"a field unknown", [](json& d) { d["round_costs"]["extra"] = 1; },
       "with --round-costs: round_costs: has an unknown field \"extra\""},
      {"a CPU this process may not run on",
       [](json& d) { d["round_costs"]["cpus"][1] = 12345; },
       "with --round-costs: round_costs.cpus[1]: is CPU 12345, which this process may "
       "not "
       "run on"},
      {"a team's costs timed on fewer threads than its steps ask for",
       [](json& d) { d["round_costs"]["teams"][1]["team"] = 1; },
       "with --round-costs: round_costs.teams[1].team: is 1 where its steps ask for 4"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    json document = small_round_document();
    c.spoil(document);
    try {
      tally::views::read_round_costs_document(document.dump(), mixed_steps, allowed);
      ADD_FAILURE() << "accepted";
    } catch (const probe_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// Runs the built probe as a child process in each of its modes and feeds what it prints to the
// same readers as the small documents above.
TEST(TheRealProbe, WritesDocumentsThatReadBack) {
  const std::vector<std::int32_t> work =
      tally::analysis::candidate_workload(1000001, 4000000).work;
  // The totals are worked out here, by a sieve and by the workload model, so the probe is checked
  // against counts it did not supply. The remainders are summed in 64 bits from the int64_t start
  // value. No CPUs are listed, since those the probe runs on depend on the machine.
  const range_expectations expected{
      1000001,
      4000000,
      tally::testing::sieve_prime_count(1000001, 4000000),
      std::accumulate(work.begin(), work.end(), std::int64_t{0}),
      {}};
  // The OpenMP settings make each core a place and spread the threads over them.
  const tally::testing::child_result full = tally::testing::run_child(
      tally::testing::tally_probe_path, {}, {"OMP_PROC_BIND=spread", "OMP_PLACES=cores"});
  ASSERT_EQ(full.exit_status, 0) << full.err;
  const auto read = read_probe_document(full.out, expected);
  // One step per distinct step of the four, each named by the programs that run it.
  ASSERT_EQ(read.steps.size(), 3U);
  // tally_par_a and tally_par_b run the same step, which is why four programs give three steps.
  EXPECT_EQ(read.steps[0].programs,
            (std::vector<std::string>{"tally_par_a", "tally_par_b"}));
  EXPECT_EQ(read.steps[0].step, tally::core::step_of("tally_par_a"));
  EXPECT_EQ(read.steps[1].step, tally::core::step_of("tally_par_c"));
  EXPECT_EQ(read.steps[2].step, tally::core::step_of("tally_par_d"));
  for (const auto& step : read.steps) {
    EXPECT_EQ(step.refusal, "");
  }
  // The static split's blocks are fixed: its view is known whatever the timing.
  const std::int32_t team = tally::core::step_of("tally_par_a").threads;
  // Asserted before thread 0 is read below.
  ASSERT_EQ(read.steps[0].view.threads.size(), static_cast<std::size_t>(team));
  // The odd numbers from 1,000,001 to 3,999,999 are 1,500,000 candidates, so on a team of 2 thread
  // 0 holds 750,000. The plain quotient fits a team that divides them evenly.
  EXPECT_EQ(read.steps[0].view.threads[0].candidates, 1500000 / team);
  EXPECT_EQ(read.steps[0].view.threads[0].handouts, 1);
  // Which thread takes which chunk varies from run to run under a dynamic schedule, but the sum
  // over the threads does not, so only the sum is compared.
  const auto handouts = [](const tally::views::step_view& view) {
    std::int64_t sum = 0;
    for (const thread_view& thread : view.threads) {
      sum += thread.handouts;
    }
    return sum;
  };
  // Chunks of 1 take 1,500,000 hand-outs; chunks of 100 take 1,500,000 / 100 = 15,000.
  EXPECT_EQ(handouts(read.steps[1].view), 1500000);
  EXPECT_EQ(handouts(read.steps[2].view), 15000);

  const tally::testing::child_result start = tally::testing::run_child(
      tally::testing::tally_probe_path, {"--team-start", std::to_string(team)});
  ASSERT_EQ(start.exit_status, 0) << start.err;
  EXPECT_EQ(read_team_start_document(start.out, team).team, team);

  const tally::testing::child_result round =
      tally::testing::run_child(tally::testing::tally_probe_path, {"--round-costs"},
                                {"OMP_PROC_BIND=spread", "OMP_PLACES=cores"});
  ASSERT_EQ(round.exit_status, 0) << round.err;
  // The reader needs the steps to know which teams and chunks must have a cost, so they are taken
  // from the full document read above.
  std::vector<tally::core::step_variant> steps;
  for (const auto& seen : read.steps) {
    steps.push_back(seen.step);
  }
  EXPECT_EQ(tally::views::read_round_costs_document(round.out, steps, {}).threads, team);

  // An unknown option, a missing count, a count of zero and a number with a letter after it must
  // each be answered with the usage text.
  const tally::testing::refusal wrong[] = {
      {{"--frobnicate"}, tally::testing::probe_usage},
      {{"--team-start"}, tally::testing::probe_usage},
      {{"--team-start", "0"}, tally::testing::probe_usage},
      {{"--team-start", "2x"}, tally::testing::probe_usage},
  };
  tally::testing::expect_refusals_of(tally::testing::tally_probe_path, wrong);
}

}  // namespace
