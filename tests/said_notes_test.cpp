// Tests the notes in the words the reports say them: the default report's merged by
// kind and ordered by weight, across both builds, and the full report's as taken.
#include "analysis/said_notes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/results.hpp"

namespace {

using tally::analysis::comparison;
using tally::analysis::note;
using tally::analysis::said_note;

// The five programs, each its own note-free result; `directory` names the build.
comparison five(const std::string& directory) {
  comparison done;
  for (const char* name :
       {"tally_serial", "tally_par_a", "tally_par_b", "tally_par_c", "tally_par_d"}) {
    // emplace_back returns the new result, so just its name is set and the rest keeps its
    // defaults.
    done.results.emplace_back().name = name;
  }
  done.used.directory = directory;
  return done;
}

// Ten rounds whose last three moved the cache line far, in 240 to 260 ns.
void far_in_the_last_three(comparison& done) {
  // Rounds 0 to 6 take 55 ns; rounds 7, 8 and 9 take 240, 250 and 260 ns. The subtraction is on an
  // unsigned number but is reached only from round 7 on, so it cannot wrap.
  for (std::size_t round = 0; round < 10; ++round) {
    done.round_costs.emplace_back().transfer_seconds =
        round < 7 ? 55e-9 : 240e-9 + 10e-9 * static_cast<double>(round - 7);
  }
  // The groups are set by hand and must match the costs above: the second lists the three slow
  // rounds, from which the expected "3 far rounds of 10" and "240–260 ns" follow.
  done.transfer_groups_seen =
      tally::analysis::transfer_groups{{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9}};
}

// Keeps the order of the notes, so comparing its result checks their order as well as their words.
std::vector<std::string> texts_of(const std::vector<said_note>& notes) {
  std::vector<std::string> texts;
  for (const said_note& said : notes) {
    texts.push_back(said.text);
  }
  return texts;
}

TEST(BriefNotes, SayEachKindOnProgramsOnceForAllItConcerns) {
  struct merge_case {
    const char* name;
    // Each note gives its kind, its program (empty for a note on the run), its text and, where it
    // has one, a figure. The one-letter texts below must not show up in what is said: a merged
    // sentence is made from the programs and figures.
    std::vector<note> notes;
    std::vector<std::string> said;
  };
  // Drifts of 2.04, 1.96, 2.0 and 2.01 all round to +2.0 at one decimal, so they are said as one
  // figure and not as a range. Drifts of -4.7 and -11.0 are said lowest first, joined by "to",
  // while positive ranges such as 3.6–9.8 take a dash. With the serial program among them the five
  // become "all five"; without it, "all four parallel programs".
  const merge_case cases[] = {
      {"one note is said as taken",
       {{"drift", "tally_par_a", "tally_par_a drifted by +3.0% over the run", 3.0}},
       {"tally_par_a drifted by +3.0% over the run"}},
      {"drifts as one range, below zero with words",
       {{"drift", "tally_par_a", "a", -4.7}, {"drift", "tally_par_c", "c", -11.0}},
       {"tally_par_a and tally_par_c drifted by -11.0 to -4.7%: the machine changed "
        "while they ran"}},
      {"drifts alike as one figure, every parallel program in few words",
       {{"drift", "tally_par_a", "a", 2.04},
        {"drift", "tally_par_b", "b", 1.96},
        {"drift", "tally_par_c", "c", 2.0},
        {"drift", "tally_par_d", "d", 2.01}},
       {"all four parallel programs drifted by +2.0%: the machine changed while they "
        "ran"}},
      {"one run each in the singular",
       {{"outliers", "tally_par_a", "a", 1.0}, {"outliers", "tally_par_b", "b", 1.0}},
       {"tally_par_a and tally_par_b each had 1 run far from their medians: something "
        "disturbed them"}},
      {"runs of every program as a range",
       {{"outliers", "tally_serial", "s", 2.0},
        {"outliers", "tally_par_a", "a", 1.0},
        {"outliers", "tally_par_b", "b", 1.0},
        {"outliers", "tally_par_c", "c", 3.0},
        {"outliers", "tally_par_d", "d", 1.0}},
       {"all five each had 1–3 runs far from their medians: something disturbed them"}},
      {"the far rounds with their transfers",
       {{"far_rounds", "tally_par_b", "b", 3.6}, {"far_rounds", "tally_par_d", "d", 9.8}},
       {"tally_par_b and tally_par_d ran 3.6–9.8% slower in 3 far rounds of 10 (cache "
        "line 240–260 ns)"}},
      {"another kind by its first, the others named",
       {{"stderr", "tally_par_c", "tally_par_c wrote to standard error"},
        {"stderr", "tally_probe", "tally_probe wrote to standard error"}},
       {"tally_par_c wrote to standard error; likewise tally_probe"}},
      {"notes on the run stand alone, each as taken",
       {{"governor", "", "the frequency governor is powersave"},
        {"governor", "", "the frequency governor is ondemand"}},
       {"the frequency governor is powersave", "the frequency governor is ondemand"}},
  };
  for (const merge_case& c : cases) {
    SCOPED_TRACE(c.name);
    comparison done = five("/builds/here");
    // Every case gets the far rounds, but just the far_rounds note may speak of them, so the other
    // cases also show that the costs alone add no words.
    far_in_the_last_three(done);
    done.notes = c.notes;
    EXPECT_EQ(texts_of(tally::analysis::brief_notes(done)), c.said);
  }
}

TEST(BriefNotes, SayTheOtherBuildsOwnNotesByItsDirectory) {
  struct against_case {
    const char* name;
    std::vector<note> here;
    std::vector<note> there;
    std::vector<std::string> said;
  };
  // Shared by the cases below: whole for both builds or for one, or split so that each build has a
  // different program's drift.
  const std::vector<note> drifts = {{"drift", "tally_par_a", "a", -4.7},
                                    {"drift", "tally_par_c", "c", -11.0}};
  // Kinds that merge do so across the builds, with the range taken over both. A lone note of the
  // other build keeps its text behind "in" and its directory. In the last case both builds have
  // load_rose, yet it is said once, from this build.
  const against_case cases[] = {
      {"the same programs of both builds",
       drifts,
       drifts,
       {"tally_par_a and tally_par_c of both builds drifted by -11.0 to -4.7%: the "
        "machine changed while they ran"}},
      {"other programs of each",
       {drifts.front()},
       {drifts.back()},
       {"tally_par_a and, of --against, tally_par_c drifted by -11.0 to -4.7%: the "
        "machine changed while they ran"}},
      {"the other build's alone",
       {},
       drifts,
       {"tally_par_a and tally_par_c of --against drifted by -11.0 to -4.7%: the machine "
        "changed while they ran"}},
      {"one of the other build's by its directory",
       {},
       {{"stderr", "tally_par_b", "tally_par_b wrote to standard error"}},
       {"in /builds/there: tally_par_b wrote to standard error"}},
      {"its noise floor and disturbed rounds its own, its machine's this build's",
       {{"load_rose", "", "the load rose"}},
       {{"load_rose", "", "the load rose"},
        {"noise_floor", "", "its twins differed"},
        {"disturbed_rounds", "", "round 3 was disturbed"}},
       {"the load rose", "in /builds/there: its twins differed",
        "in /builds/there: round 3 was disturbed"}},
  };
  for (const against_case& c : cases) {
    SCOPED_TRACE(c.name);
    comparison done = five("/builds/here");
    done.notes = c.here;
    comparison other = five("/builds/there");
    other.notes = c.there;
    // The other comparison is copied into the shared pointer as const, so its notes have to be in
    // place before this line.
    done.against = std::make_shared<const comparison>(other);
    EXPECT_EQ(texts_of(tally::analysis::brief_notes(done)), c.said);
  }
}

TEST(BriefNotes, ComeWeightiestFirstAndSayWhichMakeTheFiguresSuspect) {
  comparison done = five("/builds/here");
  // The notes are given out of order, with the unknown kind first, so that neither the order of
  // taking nor a default place at the front could pass.
  done.notes = {{"made_up", "", "a kind no rule gives"},
                {"outliers", "tally_par_a", "outliers", 1.0},
                {"governor", "", "governor"},
                {"drift", "tally_par_b", "drift", 2.0},
                {"one_core", "", "one core"},
                {"stderr", "tally_par_c", "stderr"},
                {"noise_floor", "", "noise floor"},
                {"no_processor", "tally_par_d", "no processor"}};
  struct expected {
    const char* kind;
    bool suspect;
  };
  // Just the first two kinds make the figures suspect. A kind with no rule is still said, after
  // all the others, and is not suspect.
  const expected order[] = {
      {"no_processor", true}, {"stderr", true}, {"one_core", false}, {"governor", false},
      {"noise_floor", false}, {"drift", false}, {"outliers", false}, {"made_up", false}};
  const std::vector<said_note> said = tally::analysis::brief_notes(done);
  // The loop indexes `order` by the place in `said`, so the sizes must agree first.
  ASSERT_EQ(said.size(), std::size(order));
  for (std::size_t at = 0; at < said.size(); ++at) {
    SCOPED_TRACE(order[at].kind);
    EXPECT_EQ(said[at].kind, order[at].kind);
    EXPECT_EQ(said[at].suspect, order[at].suspect);
  }
}

TEST(FullNotes, SayEveryNoteAsTakenThenTheOtherBuildsOwn) {
  comparison done = five("/builds/here");
  done.notes = {{"governor", "", "governor here"},
                {"drift", "tally_par_a", "drift here", 2.0}};
  // Checked before `against` is set: with one build the texts come out unchanged, in the order
  // taken.
  EXPECT_EQ(tally::analysis::full_notes(done),
            (std::vector<std::string>{"governor here", "drift here"}));
  comparison other = five("/builds/there");
  // Of these four just the noise floor and the drift are expected below. The governor is left out,
  // and so are the disturbed rounds, which brief_notes does say for the other build.
  other.notes = {{"governor", "", "governor there"},
                 {"noise_floor", "", "floor there"},
                 {"disturbed_rounds", "", "rounds there"},
                 {"drift", "tally_par_a", "drift there", 2.0}};
  done.against = std::make_shared<const comparison>(other);
  // Here nothing is merged: both builds have a drift of tally_par_a, and each is said in its own
  // text, this build's notes first and the other's behind its directory.
  EXPECT_EQ(tally::analysis::full_notes(done),
            (std::vector<std::string>{"governor here", "drift here",
                                      "in /builds/there: floor there",
                                      "in /builds/there: drift there"}));
}

}  // namespace
