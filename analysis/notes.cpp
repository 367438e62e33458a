// Each note is decided here from the figures alone, so that what a note claims is
// what the figures show: a team seen at work, processor time set against seconds.
#include "analysis/notes.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "analysis/confidence.hpp"
#include "analysis/results.hpp"
#include "analysis/said_notes.hpp"
#include "inputs/machine_state.hpp"
#include "statistics/summary.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"
#include "text/step_text.hpp"

namespace tally::analysis {
namespace {

// The settings passed with --env that the run-times read for the size of a team,
// as ": NAME=value was passed with --env", or nothing.
std::string team_settings_passed(const comparison& done) {
  constexpr const char* team_settings[] = {"OMP_THREAD_LIMIT",
                                           "OMP_DYNAMIC",
                                           "OMP_MAX_ACTIVE_LEVELS",
                                           "OMP_NUM_THREADS",
                                           "OMP_NESTED",
                                           "KMP_ALL_THREADS",
                                           "KMP_DEVICE_THREAD_LIMIT",
                                           "KMP_TEAMS_THREAD_LIMIT"};
  std::string passed;
  for (const std::string& setting : done.used.passed_environment) {
    const std::string name = setting.substr(0, setting.find('='));
    for (const char* team : team_settings) {
      if (name == team) {
        passed += (passed.empty() ? "" : " and ") + setting;
      }
    }
  }
  return passed.empty() ? ""
                        : ": " + passed +
                              (passed.find(" and ") == std::string::npos
                                   ? " was passed with --env"
                                   : " were passed with --env");
}

// A team whose processor use falls below this share of its threads did not have a
// processor each: a quarter short, which a start-up and a join alone never are.
constexpr double shared_use = 0.75;

// Threads that waited for a CPU a tenth of their time met other work on the CPUs they
// ran on: starting, joining and a look's moment wait far less.
constexpr double busy_cpus_share = 0.1;

// Whether a team's threads waited for their CPUs: a tenth of their time.
bool waited(const program_result& result) {
  return result.waited_share_median >= busy_cpus_share;
}

// Whether other work held the CPUs `result`'s threads ran on: a team seen at work,
// each thread on a CPU of its own, that waited for them or used a quarter fewer
// processors than it has threads. Threads seen on fewer CPUs than they are took turns
// with each other, as a team that shares a core does, and are not this.
bool waited_for_cpus(const program_result& result) {
  const bool own_cpus =
      result.threads_seen > 1 &&
      result.cpus_seen.size() >= static_cast<std::size_t>(result.threads_seen);
  const bool computed = result.cpu_use_median * result.wall_median >= 0.5 * result.median;
  return own_cpus &&
         (waited(result) ||
          (computed && result.cpu_use_median < shared_use * result.threads_seen));
}

void suspect_figures(const comparison& done, const program_result& result,
                     std::vector<note>& notes) {
  // Neither the bound nor the team is known of a program whose file does not say its
  // step.
  const bool unknown = result.threads == 0;
  // Processor time far below the seconds it reported: they were not spent counting.
  const double processor_seconds = result.cpu_use_median * result.wall_median;
  const bool idle = result.median > 0.0 && processor_seconds < 0.5 * result.median;
  if (idle) {
    notes.push_back(
        {"no_processor", result.name,
         text::formatted("%s took %.3f s of processor time for the %.3f s it "
                         "reported: its seconds were not spent computing",
                         result.name.c_str(), processor_seconds, result.median)});
  }
  const bool fewer = !is_serial(result) && !unknown && result.threads_seen > 0 &&
                     result.threads_seen < result.threads;
  if (fewer) {
    notes.push_back(
        {"fewer_threads", result.name,
         text::formatted("%s ran on %s where its step asks for %d%s", result.name.c_str(),
                         result.threads_seen == 1
                             ? "one thread"
                             : text::formatted("%d threads", result.threads_seen).c_str(),
                         result.threads, team_settings_passed(done).c_str())});
  } else if (const std::int32_t team = unknown ? result.threads_seen : result.threads;
             !idle && !is_serial(result) && team > 1 && !waited_for_cpus(result) &&
             result.cpu_use_median < shared_use * team) {
    // Threads seen waiting for their CPUs took turns with other work, not with each
    // other: the note on the busy CPUs says so instead.
    // A team seen at work on fewer processors than its threads shared them, about as
    // many cores as the processors it used; unseen, the processors used are all that
    // is known.
    const long cores = std::max(1L, std::lround(result.cpu_use_median));
    notes.push_back(
        {"shared_core", result.name,
         result.threads_seen > 1
             ? text::formatted(
                   "%s used %.2f processors while it ran: its %d threads seem to "
                   "have shared %s, so its speed-up says little",
                   result.name.c_str(), result.cpu_use_median, result.threads_seen,
                   cores == 1 ? "one core" : text::formatted("%ld cores", cores).c_str())
             : text::formatted(
                   "%s used %.2f processors while it ran, where its threads could "
                   "have used %d: its speed-up says little",
                   result.name.c_str(), result.cpu_use_median, team)});
  }
  // The bound counts work only; passing it by more than noise (the whole interval
  // above it) means the measurement, not the schedule, is off.
  if (!is_serial(result) && !unknown && result.speedup_ci.low > result.bound * 1.01) {
    notes.push_back(
        {"above_bound", result.name,
         text::formatted("%s reached %.2f, above the %.2f its schedule allows: "
                         "treat its figures as suspect",
                         result.name.c_str(), result.speedup, result.bound)});
  }
  if (!unknown && result.speedup_ci.low / result.threads > 1.0) {
    notes.push_back(
        {"too_efficient", result.name,
         text::formatted("%s is %.0f%% efficient, more than %s can give: "
                         "treat its figures as suspect",
                         result.name.c_str(), result.efficiency * 100.0,
                         text::counted(result.threads, "thread", "threads").c_str())});
  }
  // Speed-ups over a team are not over a serial count: the runner takes none, the
  // probe that predicts them is not run, and a precision judges the medians.
  if (is_serial(result) && result.build.step && !serial_reference(result)) {
    notes.push_back(
        {"team_reference", result.name,
         text::formatted(
             "%s's file says it is %s, %s on %d threads: speed-ups are taken over "
             "one thread, so none is taken or predicted over it%s",
             result.name.c_str(),
             result.build.noted_program.empty() ? "no program"
                                                : result.build.noted_program.c_str(),
             text::step_text(*result.build.step).c_str(), result.build.step->threads,
             done.used.precision_percent > 0.0
                 ? ", and --precision judges the medians' intervals"
                 : "")});
  }
  if (!result.said_on_stderr.empty()) {
    notes.push_back(
        {"stderr", result.name,
         text::formatted("%s wrote to standard error while it ran: %s: a setting "
                         "it was given may have been ignored",
                         result.name.c_str(), result.said_on_stderr.c_str())});
  }
}

void noise_floor_note(const comparison& done, std::vector<note>& notes) {
  const bool rounds_to_compare =
      !done.results.empty() &&
      done.results.front().seconds.size() >= fewest_rounds_to_judge;
  if (done.floor.exists && rounds_to_compare && excludes(done.floor.ci, 0.0)) {
    notes.push_back(
        {"noise_floor", "",
         text::formatted(
             "tally_par_a and tally_par_b, one build under two names, differed by "
             "%+.1f%%: the machine treated two identical builds differently, so "
             "differences of up to %.1f%% between the others cannot be trusted",
             done.floor.difference, noise_floor_reach(done.floor))});
  }
}

void machine_notes(const comparison& done, std::vector<note>& notes) {
  const machine& host = done.host;
  const auto& before = host.start.load_average;
  const auto& after = host.end.load_average;
  // A rise of one is one more processor's worth of other work.
  if (before && after && *after - *before >= 1.0) {
    notes.push_back(
        {"load_rose", "",
         text::formatted("the load average rose from %.2f to %.2f during the run: "
                         "other work shared the machine",
                         *before, *after)});
  }
  std::vector<std::string> governors = host.start.governors;
  governors.insert(governors.end(), host.end.governors.begin(), host.end.governors.end());
  for (const std::string& governor : governors) {
    if (governor != "performance") {
      notes.push_back({"governor", "",
                       "the frequency governor is " + governor +
                           ", not performance: the clock may change under the runs"});
      break;
    }
  }
  if (inputs::threads_share_a_core(host.start)) {
    // One place holds every team; the largest is the team when all agree.
    const std::int32_t largest = largest_team(done.results);
    const bool one_team = std::all_of(done.results.begin(), done.results.end(),
                                      [largest](const program_result& result) {
                                        return is_serial(result) || result.threads == 0 ||
                                               result.threads == largest;
                                      });
    notes.push_back(
        {"one_core", "",
         (one_team ? text::formatted("the %d threads are", largest)
                   : std::string("every team's threads are")) +
             " bound to one core: the parallel programs cannot run two at once, so "
             "their speed-ups say little"});
  }
  // A team larger than the CPUs still runs, and its figures are shown: they time how
  // the system shares the CPUs among its threads as much as the schedule.
  const double usable = inputs::usable_cpus(host.start);
  std::map<std::int32_t, std::vector<std::string>> beyond;
  for (const program_result& result : done.results) {
    if (!is_serial(result) && usable > 0.0 && result.threads > usable) {
      beyond[result.threads].push_back(result.name);
    }
  }
  for (const auto& [team, programs] : beyond) {
    notes.push_back(
        {"beyond_cpus", programs.size() == 1 ? programs.front() : "",
         text::formatted(
             "%s %s for %d threads, beyond the %s: %s figures time how "
             "the system shares the CPUs among the threads, not the schedule alone",
             listed(programs).c_str(), programs.size() == 1 ? "asks" : "ask", team,
             text::counted(usable, "usable CPU", "usable CPUs").c_str(),
             programs.size() == 1 ? "its" : "their")});
  }
}

void over_the_run(const program_result& result, const noise_floor& floor,
                  std::vector<note>& notes) {
  // A drift that its own interval cannot tell from none is no drift.
  if (result.seconds.size() >= fewest_rounds_to_judge &&
      excludes(result.drift.range, 0.0) &&
      std::fabs(result.drift_percent) > noise_floor_reach(floor)) {
    const std::string beyond =
        floor.exists ? text::formatted(", more than the noise floor's %.1f%%",
                                       noise_floor_reach(floor))
                     : "";
    notes.push_back(
        {"drift", result.name,
         text::formatted("%s drifted by %+.1f%% over the run%s: the machine "
                         "changed while it ran",
                         result.name.c_str(), result.drift_percent, beyond.c_str()),
         result.drift_percent});
  }
  if (result.outliers > 0) {
    notes.push_back(
        {"outliers", result.name,
         text::formatted("%s had %d %s far from its median (modified z-score above 3.5): "
                         "something disturbed %s",
                         result.name.c_str(), result.outliers,
                         result.outliers == 1 ? "run" : "runs",
                         result.outliers == 1 ? "it" : "them"),
         static_cast<double>(result.outliers)});
  }
}

// Once, every program whose threads were seen waiting for a CPU: the CPUs they ran on
// were busy with other work. Then each explained program measured below its
// prediction while so: what the model does not count, not its schedule or costs.
void other_load_notes(const comparison& done, std::vector<note>& notes) {
  std::vector<const program_result*> busy;
  for (const program_result& result : done.results) {
    if (waited_for_cpus(result)) {
      busy.push_back(&result);
    }
  }
  if (busy.empty()) {
    return;
  }
  std::vector<std::string> seen;
  for (const program_result* result : busy) {
    seen.push_back(
        waited(*result)
            ? text::formatted("%s's threads waited for a CPU %.0f%% of their time",
                              result->name.c_str(), result->waited_share_median * 100.0)
            : text::formatted("%s's %d threads used %.2f processors",
                              result->name.c_str(), result->threads_seen,
                              result->cpu_use_median));
  }
  notes.push_back(
      {"cpus_busy", busy.size() == 1 ? busy.front()->name : "",
       text::formatted("other work was on the CPUs the threads ran on, each on a "
                       "CPU of its own: %s, so %s figures say little",
                       listed(seen).c_str(), busy.size() == 1 ? "its" : "their")});
  for (const program_result* result : busy) {
    if (!waited(*result) || !result->why ||
        !rounds_decide(result->why->round_speedups.size())) {
      continue;
    }
    const explanation& why = *result->why;
    if (result->speedup < why.round_predicted.range.low) {
      notes.push_back(
          {"missed_by_load", result->name,
           text::formatted(
               "%s's %.2f lies below its predicted %.2f [%.2f, %.2f], its threads "
               "waiting for a CPU %.0f%% of their time: what the model does not "
               "count (other load), not its schedule or its costs",
               result->name.c_str(), result->speedup, why.round_predicted.value,
               why.round_predicted.range.low, why.round_predicted.range.high,
               result->waited_share_median * 100.0)});
    }
  }
}

}  // namespace

std::vector<note> notes_on(const comparison& done) {
  std::vector<note> notes;
  for (const program_result& result : done.results) {
    suspect_figures(done, result, notes);
  }
  noise_floor_note(done, notes);
  machine_notes(done, notes);
  other_load_notes(done, notes);
  for (const program_result& result : done.results) {
    over_the_run(result, done.floor, notes);
  }
  if (!done.probe_said_on_stderr.empty()) {
    notes.push_back({"stderr", "tally_probe",
                     "tally_probe wrote to standard error while it ran: " +
                         done.probe_said_on_stderr +
                         ": a setting it was given may have been ignored"});
  }
  return notes;
}

// Slower by less than this in the far rounds is within what rounds differ by anyway.
constexpr double far_round_slowdown = 0.02;

namespace {

// A cost that moved by more than this between its least and most rounds moved.
constexpr double moved_factor = 2.0;
// Its far rounds' median this far above its near rounds' followed the cache line.
constexpr double followed_factor = 1.5;

// The rounds' values of one cost, by `value(round)`, at the rounds `at`.
std::vector<double> values_at(const comparison& done, const std::vector<std::size_t>& at,
                              auto value) {
  std::vector<double> values;
  for (const std::size_t round : at) {
    if (round < done.round_costs.size()) {
      values.push_back(value(done.round_costs[round]));
    }
  }
  return values;
}

// A cost told from none that moved between rounds: with the cache line's state when
// the rounds fell into near and far and the cost's far median lies well above its near
// one, and otherwise as something else the rounds changed. Its name is as a sentence
// gives it ("the critical section", "the hand-out of dynamic,1").
std::optional<note> moved_cost(const comparison& done, const std::string& name,
                               const cost_over_rounds& cost, auto value) {
  if (!cost.judged || !cost.resolved || cost.least <= 0.0 ||
      cost.most <= moved_factor * cost.least) {
    return std::nullopt;
  }
  if (done.transfer_groups_seen) {
    const std::vector<double> near =
        values_at(done, done.transfer_groups_seen->near, value);
    const std::vector<double> far =
        values_at(done, done.transfer_groups_seen->far, value);
    if (!near.empty() && !far.empty() && statistics::median(near) > 0.0 &&
        statistics::median(far) > followed_factor * statistics::median(near)) {
      return note{"cost_moved", "",
                  text::formatted(
                      "%s moved with the cache line: %s in the %zu near %s, "
                      "%s in the %zu far (medians)",
                      name.c_str(), text::short_time(statistics::median(near)).c_str(),
                      near.size(), near.size() == 1 ? "round" : "rounds",
                      text::short_time(statistics::median(far)).c_str(), far.size())};
    }
  }
  // Of the cache line, only what was timed: a team of one times no transfer.
  const bool transfer_timed =
      !done.round_costs.empty() &&
      std::all_of(done.round_costs.begin(), done.round_costs.end(),
                  [](const round_findings& round) { return round.transfers > 0; });
  const char* line_said = done.transfer_groups_seen
                              ? ", and not with the cache line's state"
                          : transfer_timed ? ", while the cache line's transfer held"
                                           : "";
  return note{
      "cost_moved", "",
      text::formatted("%s moved between rounds, from %s to %s%s: something else about "
                      "the machine changed between rounds, its load or its clock",
                      name.c_str(), text::short_time(cost.least).c_str(),
                      text::short_time(cost.most).c_str(), line_said)};
}

// The rounds whose transfer was disturbed, said once: each by its number from 1 and
// what its cache line took, so that a reader sees why the states' rounds are fewer.
std::optional<note> disturbed_note(const comparison& done) {
  const std::vector<std::size_t> disturbed = disturbed_rounds(done.states);
  if (disturbed.empty() || disturbed.back() >= done.round_costs.size()) {
    return std::nullopt;
  }
  std::vector<std::string> rounds;
  std::vector<double> transfers;
  for (const std::size_t round : disturbed) {
    rounds.push_back(std::to_string(round + 1));
    transfers.push_back(done.round_costs[round].transfer_seconds);
  }
  const auto [least, most] = std::minmax_element(transfers.begin(), transfers.end());
  const bool one = disturbed.size() == 1;
  return note{"disturbed_rounds", "",
              text::formatted(
                  "%s %s %s disturbed: the cache line took %s to move, beyond any "
                  "state of the machine; %s figures are kept out of the states",
                  one ? "round" : "rounds", listed(rounds).c_str(), one ? "was" : "were",
                  text::time_range(*least, *most).c_str(), one ? "its" : "their")};
}

}  // namespace

std::vector<note> round_notes(const comparison& done) {
  std::vector<note> notes;
  if (auto disturbed = disturbed_note(done)) {
    notes.push_back(*std::move(disturbed));
  }
  // The costs over rounds are in each round's order of its raises and chunks, which
  // every round holds alike (see `summarise_round_costs`).
  for (std::size_t at = 0; at < done.raise_costs.size(); ++at) {
    const raise_over_rounds& over = done.raise_costs[at];
    const auto seconds = [at](const round_findings& round) {
      return round.raises[at].seconds;
    };
    if (auto moved = moved_cost(done,
                                std::string("the ") + text::raise_text(over.raise) +
                                    team_of_cost(done, over.threads),
                                over.cost, seconds)) {
      notes.push_back(*std::move(moved));
    }
  }
  for (std::size_t at = 0; at < done.handout_costs.size(); ++at) {
    const handout_over_rounds& over = done.handout_costs[at];
    const auto seconds = [at](const round_findings& round) {
      return round.handouts[at].seconds;
    };
    if (auto moved =
            moved_cost(done,
                       text::formatted("the hand-out of dynamic,%d", over.chunk) +
                           team_of_cost(done, over.threads),
                       over.cost, seconds)) {
      notes.push_back(*std::move(moved));
    }
  }
  if (!done.transfer_groups_seen || done.round_costs.empty()) {
    return notes;
  }
  const transfer_groups& groups = *done.transfer_groups_seen;
  const auto seconds_in = [](const program_result& result,
                             const std::vector<std::size_t>& rounds) {
    std::vector<double> seconds;
    for (const std::size_t round : rounds) {
      if (round < result.seconds.size()) {
        seconds.push_back(result.seconds[round]);
      }
    }
    return seconds;
  };
  const std::string far_range = far_transfer_range(done);
  for (const program_result& result : done.results) {
    if (is_serial(result)) {
      continue;
    }
    const std::vector<double> far = seconds_in(result, groups.far);
    const std::vector<double> near = seconds_in(result, groups.near);
    if (far.empty() || near.empty() || statistics::median(near) <= 0.0) {
      continue;
    }
    const double slower = statistics::median(far) / statistics::median(near) - 1.0;
    if (slower > far_round_slowdown) {
      notes.push_back(
          {"far_rounds", result.name,
           text::formatted(
               "%s's slow rounds were the rounds with far transfers: %.1f%% slower "
               "in the %zu whose cache line took %s than in the other %zu",
               result.name.c_str(), slower * 100.0, far.size(), far_range.c_str(),
               near.size()),
           slower * 100.0});
    }
  }
  return notes;
}

}  // namespace tally::analysis
