// Tests the notes taken on a finished comparison: which, in what order, and that the
// terminal and the JSON export both carry them as taken.
#include "analysis/notes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "analysis/results.hpp"
#include "report/report.hpp"

namespace {

using tally::analysis::comparison;
using tally::analysis::note;
using tally::analysis::program_result;

program_result steady(const char* name, std::int32_t threads) {
  program_result result;
  result.name = name;
  result.threads = threads;
  result.seconds.assign(10, 0.2);
  result.cpu_use_median = 1.9;
  result.speedup = threads == 1 ? 1.0 : 1.7;
  result.speedup_ci = threads == 1 ? tally::statistics::interval{1.0, 1.0}
                                   : tally::statistics::interval{1.6, 1.8};
  result.bound = threads == 1 ? 1.0 : 1.77;
  // The divisor is kept at 1 or more because a count of 0 stands for a step that is not known; the
  // efficiency is then 1.7 / 1 = 1.7, and the tests expect no note on it.
  result.efficiency = result.speedup / std::max(threads, 1);
  // The interval spans zero, so no drift can be told from it.
  result.drift.range = {-0.001, 0.001};
  return result;
}

// A comparison with something to note of every kind, set by hand so that each note's
// cause is plain.
comparison noteworthy() {
  comparison done;
  // All five results go in before any reference is taken below: a later push_back could move the
  // vector's storage and leave those references dangling. The positions matter too, as the tests
  // reach tally_par_c by its index 3. tally_par_b is left as steady makes it.
  done.results.push_back(steady("tally_serial", 1));
  done.results.push_back(steady("tally_par_a", 2));
  done.results.push_back(steady("tally_par_b", 2));
  done.results.push_back(steady("tally_par_c", 2));
  done.results.push_back(steady("tally_par_d", 2));
  // The serial program uses one processor by design, and drifts.
  program_result& serial = done.results[0];
  serial.cpu_use_median = 1.0;
  // The whole interval lies above zero, and the 9.5% below is past the 4.0% the noise floor
  // reaches, so the drift is noted with the floor and without it.
  serial.drift.range = {0.001, 0.002};
  serial.drift_percent = 9.5;
  program_result& a = done.results[1];
  a.cpu_use_median = 1.2;
  a.threads_seen = 2;
  // The quotes and the backslash-n are characters of the string itself: the output is held already
  // quoted and escaped, and the note must repeat it unchanged on one line.
  a.said_on_stderr = "\"libgomp: Invalid value for environment variable\\n\"";
  a.outliers = 1;
  // Far past any bound and team, but neither is known without its step.
  program_result& c = done.results[3];
  c.threads = 0;
  c.bound = 0.0;
  c.speedup = 2.55;
  c.speedup_ci = {2.5, 2.6};
  program_result& d = done.results[4];
  // One speed-up sets off two notes: 2.1 is above the bound of 1.77, and 2.1 / 2 threads is 1.05,
  // more than the team can give. The efficiency is not worked out again from the speed-up, so it
  // has to be set to match.
  d.speedup = 2.1;
  d.speedup_ci = {2.05, 2.15};
  d.efficiency = 1.05;
  // Two here against one for tally_par_a, so that both the plural and the singular wording of the
  // outlier note are covered.
  d.outliers = 2;
  done.floor.difference = 3.0;
  // The upper end, 4.0, is the figure the notes quote as the size of difference not to be trusted,
  // and the one a drift is set against; the 3.0 is only shown as the difference itself.
  done.floor.ci = {2.0, 4.0};
  done.host.start.load_average = 0.5;
  done.host.end.load_average = 2.5;
  done.host.start.governors = {"performance"};
  // Only the governor at the end is a poor one, so a change during the run has to be noticed as
  // well as a bad start.
  done.host.end.governors = {"powersave"};
  // Both threads have the same places, which is what the one_core note rests on; the calm run
  // below gives them {0} and {2} and expects no such note.
  done.host.start.thread_places = {{0, 4}, {0, 4}};
  done.probe_said_on_stderr = "\"OMP: Warning #42: unknown setting\\n\"";
  return done;
}

// Comparing whole vectors of pairs pins the order as well as the set. Warnings on single programs
// come first, grouped by program, then those on the machine, then drift and outliers by program,
// and the probe last. tally_par_b and tally_par_c must not appear as the subject of any note.
TEST(Notes, EveryKindInTheOrderTheReportShowsThem) {
  const comparison done = noteworthy();
  const std::vector<note> notes = tally::analysis::notes_on(done);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"shared_core", "tally_par_a"},
      {"stderr", "tally_par_a"},
      {"above_bound", "tally_par_d"},
      {"too_efficient", "tally_par_d"},
      {"noise_floor", ""},
      {"load_rose", ""},
      {"governor", ""},
      {"one_core", ""},
      {"drift", "tally_serial"},
      {"outliers", "tally_par_a"},
      {"outliers", "tally_par_d"},
      {"stderr", "tally_probe"},
  };
  std::vector<std::pair<std::string, std::string>> found;
  for (const note& noted : notes) {
    found.emplace_back(noted.kind, noted.program);
  }
  EXPECT_EQ(found, expected);
  // This must stop the test, not just fail it: the loop below indexes texts by the position in
  // notes, and a longer list would read past the array's end.
  ASSERT_EQ(notes.size(), expected.size());
  // Kept in step with expected above by position alone, so a new kind of note needs an entry at
  // the same place in both lists.
  const char* const texts[] = {
      "tally_par_a used 1.20 processors while it ran: its 2 threads seem to have "
      "shared one core, so its speed-up says little",
      "tally_par_a wrote to standard error while it ran: \"libgomp: Invalid value for "
      "environment variable\\n\": a setting it was given may have been ignored",
      "tally_par_d reached 2.10, above the 1.77 its schedule allows: treat its figures "
      "as suspect",
      "tally_par_d is 105% efficient, more than 2 threads can give: treat its figures as "
      "suspect",
      "tally_par_a and tally_par_b, one build under two names, differed by +3.0%: the "
      "machine treated two identical builds differently, so differences of up to 4.0% "
      "between the others cannot be trusted",
      "the load average rose from 0.50 to 2.50 during the run: other work shared the "
      "machine",
      "the frequency governor is powersave, not performance: the clock may change under "
      "the runs",
      "the 2 threads are bound to one core: the parallel programs cannot run two at "
      "once, so their speed-ups say little",
      "tally_serial drifted by +9.5% over the run, more than the noise floor's 4.0%: the "
      "machine changed while it ran",
      "tally_par_a had 1 run far from its median (modified z-score above 3.5): something "
      "disturbed it",
      "tally_par_d had 2 runs far from its median (modified z-score above 3.5): "
      "something disturbed them",
      "tally_probe wrote to standard error while it ran: \"OMP: Warning #42: unknown "
      "setting\\n\": a setting it was given may have been ignored",
  };
  for (std::size_t at = 0; at < notes.size(); ++at) {
    EXPECT_EQ(notes[at].text, texts[at]);
  }
}

// Without a noise floor nothing is said of one: no note on the two programs' difference,
// and a drift judged by its own interval alone.
TEST(Notes, NoneOnTheNoiseFloorWhereThereIsNone) {
  comparison done = noteworthy();
  done.floor.exists = false;
  done.floor.absence =
      "tally_par_a and tally_par_b are not one build here (their steps differ), so the "
      "verdicts rest on their intervals alone";
  // Within the floor the comparison would have had.
  done.results[3].drift.range = {0.001, 0.002};
  // At 1.5% in size this is under the 4.0% of the floor, so with a floor it would be passed over;
  // without one, an interval clear of zero is enough for a note. The wording also loses its clause
  // on the noise floor.
  done.results[3].drift_percent = -1.5;
  std::vector<std::pair<std::string, std::string>> drifts;
  for (const note& noted : tally::analysis::notes_on(done)) {
    EXPECT_NE(noted.kind, "noise_floor") << noted.text;
    if (noted.kind == "drift") {
      drifts.emplace_back(noted.program, noted.text);
    }
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"tally_serial",
       "tally_serial drifted by +9.5% over the run: the machine changed while it ran"},
      {"tally_par_c",
       "tally_par_c drifted by -1.5% over the run: the machine changed while it ran"},
  };
  EXPECT_EQ(drifts, expected);
}

// What a note says of a program's team and processors is what was seen: threads seen
// at work, processor time set against the seconds it reported.
TEST(Notes, SayOfATeamOnlyWhatWasSeen) {
  // Each case sets the team asked for, the team seen and the processors used against one another.
  // A team of 0 falls back on the threads seen, and 0 threads seen changes the wording to what the
  // threads could have used.
  struct team_case {
    const char* what;
    std::int32_t team;  // its step's, 0 when not known
    std::int32_t threads_seen;
    double cpu_use;
    // Only a setting that bears on the number of threads is to be quoted: with OMP_THREAD_LIMIT=1
    // and OMP_WAIT_POLICY=passive both passed, the note names the first alone.
    std::vector<std::string> passed;
    const char* kind;  // empty for no note of the team
    std::string text;
  };
  // The number of cores named is the processor use to the nearest whole: 2.1 gives 2, 5.8 gives 6
  // and 1.5 gives 2. Falling a little short of the team is no cause for a note: 3.5 of 4 (0.875)
  // passes, while 5.8 of 8 (0.725) is noted.
  const team_case cases[] = {
      {"two threads on one processor",
       2,
       2,
       1.0,
       {},
       "shared_core",
       "tally_par_a used 1.00 processors while it ran: its 2 threads seem to have "
       "shared one core, so its speed-up says little"},
      {"threads unseen",
       2,
       0,
       1.0,
       {},
       "shared_core",
       "tally_par_a used 1.00 processors while it ran, where its threads could have used "
       "2: its speed-up says little"},
      {"one thread",
       2,
       1,
       1.0,
       {"OMP_THREAD_LIMIT=1", "OMP_WAIT_POLICY=passive"},
       "fewer_threads",
       "tally_par_a ran on one thread where its step asks for 2: OMP_THREAD_LIMIT=1 was "
       "passed with --env"},
      {"one thread, nothing passed",
       2,
       1,
       1.0,
       {},
       "fewer_threads",
       "tally_par_a ran on one thread where its step asks for 2"},
      {"no processor",
       2,
       2,
       0.01,
       {},
       "no_processor",
       "tally_par_a took 0.002 s of processor time for the 0.200 s it reported: its "
       "seconds were not spent computing"},
      {"two threads at work", 2, 2, 1.9, {}, "", ""},
      {"four threads on two processors",
       4,
       4,
       2.1,
       {},
       "shared_core",
       "tally_par_a used 2.10 processors while it ran: its 4 threads seem to have "
       "shared 2 cores, so its speed-up says little"},
      {"four threads unseen",
       4,
       0,
       2.1,
       {},
       "shared_core",
       "tally_par_a used 2.10 processors while it ran, where its threads could have used "
       "4: its speed-up says little"},
      {"four threads at work", 4, 4, 3.5, {}, "", ""},
      {"eight threads on six processors",
       8,
       8,
       5.8,
       {},
       "shared_core",
       "tally_par_a used 5.80 processors while it ran: its 8 threads seem to have "
       "shared 6 cores, so its speed-up says little"},
      {"one thread, as its step asks", 1, 1, 1.0, {}, "", ""},
      {"a step not known, its team seen",
       0,
       4,
       1.5,
       {},
       "shared_core",
       "tally_par_a used 1.50 processors while it ran: its 4 threads seem to have "
       "shared 2 cores, so its speed-up says little"},
  };
  for (const team_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    done.used.passed_environment = c.passed;
    done.results.push_back(steady("tally_serial", 1));
    program_result a = steady("tally_par_a", c.team);
    a.threads_seen = c.threads_seen;
    a.cpu_use_median = c.cpu_use;
    // steady leaves both medians unset, and the no_processor case needs them: a use of 0.01 over
    // 0.2 s of wall time is the 0.002 s of processor time in its text, set against the 0.200 s
    // reported.
    a.median = 0.2;
    a.wall_median = 0.2;
    done.results.push_back(a);
    std::vector<note> about_a;
    for (const note& noted : tally::analysis::notes_on(done)) {
      if (noted.program == "tally_par_a") {
        about_a.push_back(noted);
      }
    }
    // The kind is a plain character pointer, so it is made a string before its content is tested.
    if (std::string(c.kind).empty()) {
      // The message is evaluated only when the expectation fails, that is when there is a note, so
      // front() is never called on an empty vector. The other tests here that expect no note rely
      // on the same thing.
      EXPECT_TRUE(about_a.empty()) << about_a.front().text;
      continue;
    }
    // Exactly one note is allowed, so a program on one thread, or one that used no processor, must
    // not also be said to have shared a core.
    ASSERT_EQ(about_a.size(), 1U);
    EXPECT_EQ(about_a[0].kind, c.kind);
    EXPECT_EQ(about_a[0].text, c.text);
  }
}

// Threads seen waiting for their CPUs took turns with other work: said once, naming
// every such program, in place of the guess that a team shared a core; and a
// prediction missed while they waited is blamed on what the model does not count.
TEST(Notes, SayOnceThatOtherWorkHeldTheCpusAndBlameAMissOnIt) {
  struct load_case {
    const char* what;
    double waited_a;  // the share of tally_par_a's threads' time spent waiting
    bool one_cpu;     // its two threads seen on one CPU
    double cpu_use_a;
    double speedup_a;  // against a prediction of 1.7 [1.65, 1.75] by the rounds
    double waited_c;
    std::vector<std::pair<std::string, std::string>> notes;  // kind and program
    std::string line;  // the "cpus_busy" note's text, when there is one
  };
  const std::string waited =
      "other work was on the CPUs the threads ran on, each on a CPU of its own: "
      "tally_par_a's threads waited for a CPU 30% of their time, so its figures say "
      "little";
  // A wait of 5% is let pass and one of 25% is not. The case with the short wait also misses its
  // prediction, at 1.2 against 1.7, and still expects nothing: a miss is put down to load only
  // where the wait itself is worth a note. When two programs waited, the single note has no
  // program of its own and names both in its text.
  const load_case cases[] = {
      {"at work on two CPUs", 0.0, false, 1.9, 1.7, 0.0, {}, ""},
      // Each on a CPU of its own, so not on one core: other work, waits unseen.
      {"one processor's use on two CPUs",
       0.0,
       false,
       1.0,
       1.7,
       0.0,
       {{"cpus_busy", "tally_par_a"}},
       "other work was on the CPUs the threads ran on, each on a CPU of its own: "
       "tally_par_a's 2 threads used 1.00 processors, so its figures say little"},
      {"a wait of a moment", 0.05, false, 1.9, 1.2, 0.0, {}, ""},
      // Seen on one CPU: they took turns with each other.
      {"threads that waited on one CPU",
       0.3,
       true,
       1.0,
       1.7,
       0.0,
       {{"shared_core", "tally_par_a"}},
       ""},
      {"threads that waited on two CPUs",
       0.3,
       false,
       1.0,
       1.7,
       0.0,
       {{"cpus_busy", "tally_par_a"}},
       waited},
      {"and missed the prediction",
       0.3,
       false,
       1.9,
       1.2,
       0.0,
       {{"cpus_busy", "tally_par_a"}, {"missed_by_load", "tally_par_a"}},
       waited},
      {"two programs' threads waited",
       0.3,
       false,
       1.9,
       1.7,
       0.25,
       {{"cpus_busy", ""}},
       "other work was on the CPUs the threads ran on, each on a CPU of its own: "
       "tally_par_a's threads waited for a CPU 30% of their time and tally_par_c's "
       "threads waited for a CPU "
       "25% of their time, so their figures say little"},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    done.results.push_back(steady("tally_serial", 1));
    program_result a = steady("tally_par_a", 2);
    a.threads_seen = 2;
    a.cpu_use_median = c.cpu_use_a;
    a.median = 0.2;
    a.wall_median = 0.2;
    a.waited_share_median = c.waited_a;
    // One CPU seen for two threads means they took turns with each other; two CPUs mean that
    // something else held them up. This alone separates the shared_core case from the cpus_busy
    // case with the same 30% wait.
    a.cpus_seen =
        c.one_cpu ? std::vector<std::int32_t>{4} : std::vector<std::int32_t>{4, 5};
    a.speedup = c.speedup_a;
    // The half-width of 0.05 decides the miss: 1.2 gives 1.15 to 1.25, wholly below the predicted
    // 1.65 to 1.75, while 1.7 gives an interval that agrees with it.
    a.speedup_ci = {c.speedup_a - 0.05, c.speedup_a + 0.05};
    tally::analysis::explanation why;
    why.round_speedups.assign(10, 1.7);
    why.round_predicted = {1.7, {1.65, 1.75}};
    a.why = why;
    done.results.push_back(a);
    // This program keeps the 1.9 processors steady gives it and has two CPUs of its own, so only
    // its waiting can bring it into a note. It has no explanation set, hence no prediction to
    // miss.
    program_result c_result = steady("tally_par_c", 2);
    c_result.waited_share_median = c.waited_c;
    c_result.threads_seen = 2;
    c_result.cpus_seen = {6, 7};
    done.results.push_back(c_result);
    std::vector<std::pair<std::string, std::string>> found;
    std::string line;
    for (const note& noted : tally::analysis::notes_on(done)) {
      if (noted.kind == "shared_core" || noted.kind == "cpus_busy" ||
          noted.kind == "missed_by_load") {
        found.emplace_back(noted.kind, noted.program);
      }
      // The text stays empty when there is no such note, which is what the cases without one hold
      // in their line.
      if (noted.kind == "cpus_busy") {
        line = noted.text;
      }
      // The text is fixed here, not held in the cases, because just one of them expects this note,
      // with a speed-up of 1.2 and a wait of 30%.
      if (noted.kind == "missed_by_load") {
        EXPECT_EQ(noted.text,
                  "tally_par_a's 1.20 lies below its predicted 1.70 [1.65, 1.75], its "
                  "threads waiting for a CPU 30% of their time: what the model does not "
                  "count (other load), not its schedule or its costs");
      }
    }
    EXPECT_EQ(found, c.notes);
    EXPECT_EQ(line, c.line);
  }
}

// The rounds whose transfers were far explain a program that ran slower in them, and
// only that one.
TEST(RoundNotes, NameTheProgramsWhoseSlowRoundsWereTheFarOnes) {
  comparison done;
  done.results.push_back(steady("tally_serial", 1));
  program_result a = steady("tally_par_a", 2);
  // Equal times in near and far rounds alike: this program must get no note, though the far
  // transfers were there in its rounds too.
  a.seconds = {0.20, 0.20, 0.20, 0.20, 0.20};
  program_result c = steady("tally_par_c", 2);
  // Rounds 0 and 1 are the far ones. Their middle is 0.205 s against 0.19 s for the other three,
  // and 0.205 / 0.19 = 1.079, the 7.9% in the note.
  c.seconds = {0.21, 0.20, 0.19, 0.19, 0.19};
  done.results.push_back(a);
  done.results.push_back(c);
  for (const double transfer : {150e-9, 207e-9, 48e-9, 50e-9, 45e-9}) {
    tally::analysis::round_findings round;
    round.transfer_seconds = transfer;
    round.transfers = 1000;
    done.round_costs.push_back(round);
  }
  EXPECT_TRUE(tally::analysis::round_notes(done).empty()) << "no groups were seen";
  // The near rounds come first and the far ones second, by index from 0. round_notes does not
  // group the rounds itself: with the same transfers and no groups set, the check above finds no
  // note at all.
  done.transfer_groups_seen = tally::analysis::transfer_groups{{2, 3, 4}, {0, 1}};
  const std::vector<note> notes = tally::analysis::round_notes(done);
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].kind, "far_rounds");
  EXPECT_EQ(notes[0].program, "tally_par_c");
  EXPECT_EQ(
      notes[0].text,
      "tally_par_c's slow rounds were the rounds with far transfers: 7.9% slower in "
      "the 2 whose cache line took 150–207 ns than in the other 3");
}

// The rounds something else held up while their cache line was timed are said in one
// note, first among the rounds' notes, each by its number from 1.
TEST(RoundNotes, SayTheDisturbedRoundsInOneNote) {
  struct disturbed_case {
    const char* what;
    std::vector<double> transfers;
    const char* text;  // empty for no note
  };
  // Rounds are counted from 1 in the text, so the 4e-3 at index 6 is round 7, and indexes 1, 5 and
  // 6 are rounds 2, 6 and 7. The range runs from the shortest to the longest disturbed transfer,
  // each in its own unit. The 240 ns rounds are slow but recur, so they count as a state of the
  // machine, not as a disturbance.
  const disturbed_case cases[] = {
      {"one round",
       {50e-9, 240e-9, 50e-9, 50e-9, 240e-9, 50e-9, 4e-3, 50e-9, 240e-9, 50e-9},
       "round 7 was disturbed: the cache line took 4.0 ms to move, beyond any state of "
       "the machine; its figures are kept out of the states"},
      {"three rounds",
       {50e-9, 12e-6, 50e-9, 50e-9, 50e-9, 3e-6, 4e-3, 50e-9, 50e-9, 50e-9},
       "rounds 2, 6 and 7 were disturbed: the cache line took 3 µs–4.0 ms to move, "
       "beyond any state of the machine; their figures are kept out of the states"},
      {"none", {50e-9, 240e-9, 50e-9, 50e-9, 240e-9, 50e-9, 50e-9, 50e-9}, ""},
  };
  for (const disturbed_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    for (const double transfer : c.transfers) {
      tally::analysis::round_findings round;
      round.transfer_seconds = transfer;
      round.transfers = 1000;
      done.round_costs.push_back(round);
    }
    // The states are worked out from all the rounds together, so this has to follow the loop, and
    // it has to come before round_notes, which is given only the comparison.
    done.states.of_rounds = tally::analysis::round_states(done.round_costs);
    const std::vector<note> notes = tally::analysis::round_notes(done);
    if (std::string(c.text).empty()) {
      EXPECT_TRUE(notes.empty()) << notes.front().text;
      continue;
    }
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].kind, "disturbed_rounds");
    EXPECT_EQ(notes[0].program, "");
    EXPECT_EQ(notes[0].text, c.text);
    // Other kinds may follow the first note, so the test counts this kind and does not fix the
    // size of the list.
    EXPECT_EQ(
        std::count_if(notes.begin(), notes.end(),
                      [](const note& noted) { return noted.kind == "disturbed_rounds"; }),
        1);
  }
}

// A cost that moved between rounds is said to have moved with the cache line only
// when its far rounds' figures stand above its near ones'; one that cannot be told
// from none, or moved by less than twice, is no note.
TEST(RoundNotes, SayWhetherAMovedCostFollowedTheCacheLine) {
  struct moved_case {
    const char* what;
    std::vector<double> per_round;  // the hand-out of dynamic,1, round by round
    bool resolved;
    bool grouped;       // rounds 0 and 1 far, the rest near
    const char* text;   // empty for no note
    bool timed = true;  // a transfer timed in every round, as a team of one times none
  };
  // In the first case the far rounds hold 26 and 24 ns, median 25, and the near ones 9, 10 and 8,
  // median 9. In the next three the 25 ns falls in round 2, a near one, so the far rounds do not
  // stand above, and the text gives the lowest and highest, 9 and 25. The last case moves from 8
  // to 12 ns, 1.5 times, which is under twice.
  const moved_case cases[] = {
      {"followed the far rounds",
       {26e-9, 24e-9, 9e-9, 10e-9, 8e-9},
       true,
       true,
       "the hand-out of dynamic,1 moved with the cache line: 9 ns in the 3 near rounds, "
       "25 ns in the 2 far (medians)"},
      {"moved in the near rounds alone",
       {10e-9, 11e-9, 25e-9, 9e-9, 10e-9},
       true,
       true,
       "the hand-out of dynamic,1 moved between rounds, from 9 ns to 25 ns, and not with "
       "the cache line's state: something else about the machine changed between "
       "rounds, its load or its clock"},
      {"moved with no groups",
       {10e-9, 11e-9, 25e-9, 9e-9, 10e-9},
       true,
       false,
       "the hand-out of dynamic,1 moved between rounds, from 9 ns to 25 ns, while the "
       "cache line's transfer held: something else about the machine changed between "
       "rounds, its load or its clock"},
      {"moved where no transfer was timed",
       {10e-9, 11e-9, 25e-9, 9e-9, 10e-9},
       true,
       false,
       "the hand-out of dynamic,1 moved between rounds, from 9 ns to 25 ns: something "
       "else "
       "about the machine changed between rounds, its load or its clock",
       false},
      {"cannot be told from none", {25e-9, 24e-9, 9e-9, 10e-9, 8e-9}, false, true, ""},
      {"within twice", {12e-9, 11e-9, 9e-9, 10e-9, 8e-9}, true, true, ""},
  };
  for (const moved_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    done.results.push_back(steady("tally_serial", 1));
    for (std::size_t round = 0; round < c.per_round.size(); ++round) {
      tally::analysis::round_findings found;
      // The transfers differ between rounds even in the case with no groups, whose note says the
      // transfer held: the groups set on the comparison decide the wording, not these raw figures.
      // A round in which none was timed has zero for both the time and the count.
      found.transfer_seconds = !c.timed ? 0.0 : round < 2 ? 200e-9 : 50e-9;
      found.transfers = c.timed ? 1000 : 0;
      found.handouts.push_back({2, 1, c.per_round[round]});
      done.round_costs.push_back(found);
    }
    auto cost = tally::analysis::over_rounds(c.per_round);
    // Overrides what over_rounds concluded from the figures, so that a case can hold a cost that
    // clearly moved and yet cannot be told from none.
    cost.resolved = c.resolved;
    // The leading 2 and 1 must match those given to each round's hand-out above, so that the
    // summary and the rounds speak of the same cost.
    done.handout_costs.push_back({2, 1, cost});
    if (c.grouped) {
      done.transfer_groups_seen = tally::analysis::transfer_groups{{2, 3, 4}, {0, 1}};
    }
    std::vector<note> moved;
    for (const note& noted : tally::analysis::round_notes(done)) {
      if (noted.kind == "cost_moved") {
        moved.push_back(noted);
      }
    }
    if (std::string(c.text).empty()) {
      EXPECT_TRUE(moved.empty()) << moved.front().text;
      continue;
    }
    ASSERT_EQ(moved.size(), 1U);
    EXPECT_EQ(moved[0].program, "");
    EXPECT_EQ(moved[0].text, c.text);
  }
}

// The counterpart of noteworthy(): speed-ups under their bound, a good governor and a separate CPU
// for each thread must give an empty list, so a rule that fires on unset fields shows up here.
TEST(Notes, NoneOnACalmRun) {
  comparison done;
  done.results.push_back(steady("tally_serial", 1));
  done.results.push_back(steady("tally_par_a", 2));
  done.host.start.governors = {"performance"};
  done.host.start.thread_places = {{0}, {2}};
  EXPECT_TRUE(tally::analysis::notes_on(done).empty());
}

TEST(Notes, TheTerminalShowsThoseTakenLastAndAsTheyAre) {
  comparison done = noteworthy();
  // The notes are not taken by the report: they have to be stored on the comparison first, or
  // neither the terminal nor the export has any to show.
  done.notes = tally::analysis::notes_on(done);
  done.baseline.emplace();
  done.baseline->path = "earlier.json";
  // The leading newline stands for the blank line that sets the notes apart from the section
  // before them.
  std::string shown = "\n";
  for (const note& noted : done.notes) {
    shown += "note: " + noted.text + "\n";
  }
  const std::string report = tally::report::terminal_report(done);
  // After the section on the baseline, the last of the report.
  ASSERT_TRUE(report.ends_with(shown)) << report;
  // The subtraction cannot wrap, as the assertion above has shown that the report ends with the
  // notes. Were the heading missing, find would return npos, the largest value, and the comparison
  // would fail as it should.
  EXPECT_LT(report.find("against the earlier run in earlier.json"),
            report.size() - shown.size());

  // The terminal decides none itself: what the comparison holds is what it shows.
  done.notes = {{"made_up", "", "a note no rule gives"}};
  EXPECT_TRUE(
      tally::report::terminal_report(done).ends_with("\n\nnote: a note no rule gives\n"));
  done.notes.clear();
  const std::string quiet = tally::report::terminal_report(done);
  EXPECT_EQ(quiet.find("note:"), std::string::npos) << quiet;
  // With no notes the blank line before them must go too, not be left hanging at the end.
  EXPECT_FALSE(quiet.ends_with("\n\n")) << quiet;
}

TEST(Notes, TheJsonCarriesThemProgramNullForTheMachine) {
  comparison done = noteworthy();
  done.notes = tally::analysis::notes_on(done);
  const nlohmann::json document = nlohmann::json::parse(tally::report::json_export(done));
  // Asserted before the lookup because the document is const: the subscript of a const
  // nlohmann::json cannot add a missing key, and using it on one is undefined.
  ASSERT_TRUE(document.contains("notes"));
  const nlohmann::json& notes = document["notes"];
  ASSERT_TRUE(notes.is_array());
  ASSERT_EQ(notes.size(), done.notes.size());
  for (std::size_t at = 0; at < done.notes.size(); ++at) {
    SCOPED_TRACE(done.notes[at].kind);
    // Exactly the three members checked here, so a field added to the export has to be added to
    // this test as well.
    EXPECT_EQ(notes[at].size(), 3U);
    EXPECT_EQ(notes[at]["kind"], done.notes[at].kind);
    if (done.notes[at].program.empty()) {
      EXPECT_TRUE(notes[at]["program"].is_null());
    } else {
      EXPECT_EQ(notes[at]["program"], done.notes[at].program);
    }
    // Some of these texts hold quotes and backslashes, so equality after parsing also shows that
    // the export escapes them properly.
    EXPECT_EQ(notes[at]["text"], done.notes[at].text);
  }
  // Index 4 is the first note on the machine in the order tested above; checking it by name makes
  // sure that the null branch of the loop was really taken.
  EXPECT_EQ(notes[4]["kind"], "noise_floor");
  EXPECT_TRUE(notes[4]["program"].is_null());

  done.notes.clear();
  const nlohmann::json quiet = nlohmann::json::parse(tally::report::json_export(done));
  // An empty list is exported as an empty array, so a reader can go through it without first
  // asking whether the key is there.
  EXPECT_EQ(quiet["notes"], nlohmann::json::array());
}

// A count in a note takes its noun in the singular for one alone: a team of one, one
// usable CPU.
TEST(Notes, SayACountOfOneInTheSingular) {
  struct count_case {
    const char* what;
    std::int32_t threads;
    std::vector<std::int32_t> allowed_cpus;
    const char* kind;
    std::string text;
  };
  const count_case cases[] = {
      {"a team of one beyond it",
       1,
       {0, 1},
       "too_efficient",
       "tally_par_d is 160% efficient, more than 1 thread can give: treat its figures as "
       "suspect"},
      {"a team of two beyond it",
       2,
       {0, 1},
       "too_efficient",
       "tally_par_d is 160% efficient, more than 2 threads can give: treat its figures "
       "as suspect"},
      {"one usable CPU",
       2,
       {3},
       "beyond_cpus",
       "tally_par_d asks for 2 threads, beyond the 1 usable CPU: its figures time how "
       "the "
       "system shares the CPUs among the threads, not the schedule alone"},
      {"two usable CPUs",
       4,
       {2, 3},
       "beyond_cpus",
       "tally_par_d asks for 4 threads, beyond the 2 usable CPUs: its figures time how "
       "the system shares the CPUs among the threads, not the schedule alone"},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done;
    done.results.push_back(steady("tally_serial", 1));
    program_result d = steady("tally_par_d", c.threads);
    if (std::string(c.kind) == "too_efficient") {
      // The speed-up is made to fit an efficiency of 1.6: 1.6 for one thread, 3.2 for two. The
      // bound is put 1.0 above it, so that the figure is beyond the team but not beyond its
      // schedule.
      const double above = static_cast<double>(c.threads) * 1.6;
      d.speedup = above;
      d.speedup_ci = {above - 0.05, above + 0.05};
      d.bound = above + 1.0;
      d.efficiency = 1.6;
    }
    done.results.push_back(d);
    // It is the number of CPUs that counts, not their ids: {3} is one usable CPU, fewer than the 2
    // threads asked for. The too_efficient cases have two, enough for their teams.
    done.host.start.allowed_cpus = c.allowed_cpus;
    const std::vector<note> notes = tally::analysis::notes_on(done);
    const auto found = std::find_if(notes.begin(), notes.end(),
                                    [&c](const note& n) { return n.kind == c.kind; });
    // Stops the test before an end iterator is dereferenced below.
    ASSERT_NE(found, notes.end());
    EXPECT_EQ(found->text, c.text);
  }
}

}  // namespace
