// The figures are the programs' own reported seconds; process wall time and
// processor use are shown beside them to tell when a measurement is suspect.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "analysis/confidence.hpp"
#include "inputs/machine_state.hpp"
#include "report/report.hpp"
#include "report/report_parts.hpp"
#include "report/verdict_text.hpp"
#include "text/columns.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"
#include "text/step_text.hpp"

namespace tally::report {
namespace {

std::string runs_phrase(const analysis::comparison& done) {
  const analysis::settings& used = done.used;
  const std::int32_t runs =
      done.results.empty()
          ? used.runs
          : static_cast<std::int32_t>(done.results.front().seconds.size());
  std::string phrase = text::counted(runs, "run", "runs") + " each";
  if (used.precision_percent > 0.0) {
    // Below the rounds an interval is judged from, a width of 0 reaches nothing.
    const std::string outcome =
        !done.rounds.enough ? text::formatted("not judged, as fewer than %zu rounds ran",
                                              done.rounds.fewest)
        : done.precision_reached
            ? text::formatted("reached, widest ±%.2f%%", done.widest_interval)
            : text::formatted("not reached in %d, widest ±%.2f%%", used.max_runs,
                              done.widest_interval);
    phrase += text::formatted(" (for ±%g%% on every %s: ", used.precision_percent,
                              precision_judges(done)) +
              outcome + ")";
  }
  return phrase +
         (used.warmup_runs == 0
              ? " without warm-up"
              : " after " + text::counted(used.warmup_runs, "warm-up", "warm-ups")) +
         ", interleaved";
}

// What the children got beyond the placement, and what of this process's own
// OpenMP settings was kept from them: both change what the figures mean.
std::string environment_phrase(const analysis::comparison& done) {
  std::string phrase;
  if (!done.used.passed_environment.empty()) {
    phrase += ", with";
    for (const std::string& setting : done.used.passed_environment) {
      phrase += " " + setting;
    }
  }
  if (!done.withheld_environment.empty()) {
    phrase += "; not passed on from this environment:";
    for (const std::string& name : done.withheld_environment) {
      phrase += " " + name;
    }
  }
  return phrase;
}

// `value_of` each result in `results`, once for all when they agree, else each value
// with the programs that have it.
template <typename value_fn>
std::string grouped(const std::vector<const analysis::program_result*>& results,
                    const value_fn& value_of) {
  const auto groups = grouped_by(
      results,
      [&value_of](const analysis::program_result* result) { return value_of(*result); });
  std::vector<std::string> phrases;
  for (const auto& [value, programs] : groups) {
    std::string names;
    for (const analysis::program_result* result : programs) {
      names += (names.empty() ? "" : ", ") + result->name;
    }
    phrases.push_back(groups.size() > 1 ? value + " (" + names + ")" : value);
  }
  return analysis::listed(phrases);
}

// What each program was built with, read from its file: with --dir they may be
// another compiler's and run-time's than tally_compare's own. `brief` names the two
// without saying which is which, as "GCC 12.2.0, libgomp.so.1" does plainly.
std::string build_phrase(const std::vector<analysis::program_result>& results,
                         bool brief = false) {
  std::vector<const analysis::program_result*> all;
  std::vector<const analysis::program_result*> parallel;
  for (const analysis::program_result& result : results) {
    all.push_back(&result);
    if (!is_serial(result)) {
      parallel.push_back(&result);
    }
  }
  return std::string(brief ? "" : "built with ") +
         grouped(all,
                 [](const analysis::program_result& result) {
                   return result.build.compiler.empty()
                              ? std::string("an unrecorded compiler")
                              : result.build.compiler;
                 }) +
         (brief ? ", " : ", OpenMP run-time ") +
         grouped(parallel, [brief](const analysis::program_result& result) {
           return brief || !result.build.openmp_runtime.empty() ? runtime_named(result)
                                                                : std::string("none");
         });
}

// The team `result` ran with under `thread_limit`, and the one its step asks for when
// the limit allowed fewer: "N threads", "1 thread of the N asked for".
std::string team_text(const analysis::program_result& result, std::int32_t thread_limit) {
  const std::int32_t ran = team_ran(result, thread_limit);
  return ran == result.threads
             ? text::threads_counted(ran)
             : text::formatted("%s of the %d asked for",
                               text::threads_counted(ran).c_str(), result.threads);
}

// The parallel programs of `done` whose steps are known, and those of the build it is
// set against, in program order.
std::vector<const analysis::program_result*> known_teams(
    const analysis::comparison& done) {
  std::vector<const analysis::program_result*> known;
  const auto take = [&known](const analysis::comparison& build) {
    for (const analysis::program_result& result : build.results) {
      if (!is_serial(result) && result.threads > 0) {
        known.push_back(&result);
      }
    }
  };
  take(done);
  if (done.against) {
    take(*done.against);
  }
  return known;
}

// Whether the parallel programs of both builds ask for teams of more than one size,
// which the header then says.
bool teams_differ(const analysis::comparison& done) {
  const std::vector<const analysis::program_result*> known = known_teams(done);
  return std::any_of(known.begin(), known.end(),
                     [&known](const analysis::program_result* result) {
                       return result->threads != known.front()->threads;
                     });
}

// The teams the parallel programs ran with, as their schedules are said: "N threads"
// when all agree, else each with its programs; beside another build, whose lines say
// whose, "teams of 2 and 4". "threads" when no step is known.
std::string teams_phrase(const analysis::comparison& done) {
  const std::vector<const analysis::program_result*> known = known_teams(done);
  if (known.empty()) {
    return "threads";
  }
  const std::int32_t limit = passed_thread_limit(done.used);
  const auto text_of = [limit](const analysis::program_result& result) {
    return team_text(result, limit);
  };
  const bool one_team = std::all_of(known.begin(), known.end(),
                                    [&](const analysis::program_result* result) {
                                      return text_of(*result) == text_of(*known.front());
                                    });
  if (one_team) {
    return text_of(*known.front());
  }
  if (!done.against) {
    return grouped(known, text_of);
  }
  std::set<std::int32_t> teams;
  for (const analysis::program_result* result : known) {
    teams.insert(team_ran(*result, limit));
  }
  std::vector<std::string> sizes;
  for (const std::int32_t team : teams) {
    sizes.push_back(std::to_string(team));
  }
  return "teams of " + analysis::listed(sizes);
}

// `directory` as the brief header shows it: below the working directory, from there,
// as the user would type it; else whole. Outside text, on one line.
std::string shown_directory(const std::string& directory) {
  std::error_code failed;
  const std::string here = std::filesystem::current_path(failed).string();
  const bool below = !failed && here.size() > 1 && directory.size() > here.size() + 1 &&
                     directory.compare(0, here.size(), here) == 0 &&
                     directory[here.size()] == '/';
  return text::displayed(below ? directory.substr(here.size() + 1) : directory, 200);
}

// A run's name as the report shows it before what it names: "stock: ", or nothing.
std::string named(const analysis::comparison& done) {
  return done.used.name.empty() ? "" : text::displayed(done.used.name, 80) + ": ";
}

// The step `result`'s file says it runs, with its team when `with_teams`.
std::string step_phrase(const analysis::program_result& result, bool with_teams) {
  if (!result.build.step) {
    return "a step not known";
  }
  return text::step_text(*result.build.step) +
         (with_teams ? " on " + text::threads_counted(result.threads) : "");
}

// With --against, a line for each build: its directory, what it was built with, and
// the steps its parallel programs' files say they run, with their teams when the
// builds' teams differ; `brief` gives only what differs from the other build's, each
// program's step or, where only its team differs, its team. Empty without --against.
std::string builds_lines(const analysis::comparison& done, bool brief) {
  if (!done.against) {
    return "";
  }
  const bool with_teams = teams_differ(done);
  const std::int32_t limit = passed_thread_limit(done.used);
  const auto line = [with_teams, brief, limit](const char* option,
                                               const analysis::comparison& build,
                                               const analysis::comparison& other) {
    std::vector<const analysis::program_result*> parallel;
    for (const analysis::program_result& result : build.results) {
      const analysis::program_result* counterpart = result_named(other, result.name);
      const bool differs =
          counterpart == nullptr ||
          step_phrase(result, with_teams) != step_phrase(*counterpart, with_teams);
      if (is_serial(result) || (brief && !differs)) {
        continue;
      }
      parallel.push_back(&result);
    }
    // In brief, what differs of each program, said once for the programs it is of.
    const auto difference = [&](const analysis::program_result* result) {
      const analysis::program_result* counterpart = result_named(other, result->name);
      const bool team_only = counterpart != nullptr && result->build.step &&
                             counterpart->build.step &&
                             text::step_brief(*result->build.step) ==
                                 text::step_brief(*counterpart->build.step);
      return team_only ? "on " + team_text(*result, limit)
                       : (result->build.step ? text::step_brief(*result->build.step)
                                             : std::string("a step not known")) +
                             (with_teams ? " on " + team_text(*result, limit) : "");
    };
    std::string steps;
    if (brief) {
      for (const auto& [what, programs] : grouped_by(parallel, difference)) {
        std::vector<std::string> names;
        for (const analysis::program_result* result : programs) {
          names.push_back(result->name);
        }
        steps += (steps.empty() ? "" : "; ") + analysis::listed(names) + " " + what;
      }
    } else {
      steps = grouped(parallel, [with_teams](const analysis::program_result& result) {
        return step_phrase(result, with_teams);
      });
    }
    return text::formatted("  %-9s ", option) + named(build) +
           (brief ? shown_directory(build.used.directory) + " (" +
                        build_phrase(build.results, true) + ")"
                  : text::displayed(build.used.directory, 200) + ": " +
                        build_phrase(build.results, false)) +
           (steps.empty() ? "" : (brief ? ": " : "; ") + steps) + "\n";
  };
  return std::string(brief ? ""
                           : "builds, run in the same rounds, which goes first "
                             "alternating by round:\n") +
         line("--dir", done, *done.against) + line("--against", *done.against, done);
}

std::string placement_phrase(const analysis::comparison& done) {
  const std::string teams = teams_phrase(done);
  switch (done.used.placement) {
    case inputs::binding::spread:
      return teams + " spread over cores";
    case inputs::binding::close:
      return teams + " on neighbouring cores";
    case inputs::binding::none:
      return teams + " placed by the system";
  }
  return "";
}

std::string percent_interval(const statistics::interval& range) {
  return text::formatted("[%+.2f%%, %+.2f%%]", text::unsigned_zero(range.low, 2),
                         text::unsigned_zero(range.high, 2));
}

std::string place_text(const std::vector<std::int32_t>& place) {
  return place.size() == 1 ? inputs::cpu_list(place)
                           : text::formatted("{%s}", inputs::cpu_list(place).c_str());
}

// A team and the place of each of its threads, thread by thread.
struct team_binding {
  std::int32_t team = 0;
  std::vector<std::vector<std::int32_t>> places;
};

// The team a parallel program is placed as: the one it ran with, or the largest
// team's, whose places the machine's state holds, when its step is not known.
std::int32_t placed_team(const analysis::comparison& done,
                         const analysis::program_result& result) {
  return result.threads > 0
             ? team_ran(result, passed_thread_limit(done.used))
             : static_cast<std::int32_t>(done.host.start.thread_places.size());
}

// The places the settings bind the parallel programs' teams to, of this build and the
// one it is set against, each team once in program order. Empty when any team's
// places are not known: the placement was left to the system, or the machine did not
// show its CPUs.
std::vector<team_binding> team_bindings(const analysis::comparison& done) {
  std::vector<team_binding> bindings;
  std::vector<const analysis::program_result*> parallel;
  for (const analysis::comparison* build : {&done, done.against.get()}) {
    if (build == nullptr) {
      continue;
    }
    for (const analysis::program_result& result : build->results) {
      if (!is_serial(result)) {
        parallel.push_back(&result);
      }
    }
  }
  for (const analysis::program_result* result : parallel) {
    const std::int32_t team = placed_team(done, *result);
    if (std::any_of(bindings.begin(), bindings.end(),
                    [team](const team_binding& known) { return known.team == team; })) {
      continue;
    }
    bindings.push_back({team, result->threads > 0
                                  ? inputs::team_places(done.host.start, team)
                                  : done.host.start.thread_places});
    if (bindings.back().places.empty()) {
      return {};
    }
  }
  return bindings;
}

// The places of `binding`, each once in the order of the threads, listed as "0 and 8",
// "{0,1} and {8,9}" or "0, 4, 8 and 12".
std::string places_text(const team_binding& binding) {
  std::vector<std::string> places;
  for (const auto& place : binding.places) {
    if (std::find(places.begin(), places.end(), place_text(place)) == places.end()) {
      places.push_back(place_text(place));
    }
  }
  return analysis::listed(places);
}

// Every team's places, after the team when they differ: "0 and 8 for 2 threads; 0, 4,
// 8 and 12 for 4 threads".
std::string bindings_text(const std::vector<team_binding>& bindings) {
  if (bindings.size() == 1) {
    return places_text(bindings.front());
  }
  std::string text;
  for (const team_binding& binding : bindings) {
    text += (text.empty() ? "" : "; ") + places_text(binding) + " for " +
            text::threads_counted(binding.team);
  }
  return text;
}

// How the teams lie on the cores: every thread on one core (of a team of more than
// one), each thread on a core of its own, or more threads than cores.
enum class sharing { one_core, own_cores, more_threads_than_cores };

sharing sharing_of(const std::vector<team_binding>& bindings) {
  std::set<std::vector<std::int32_t>> every_place;
  bool own = true;
  std::int32_t largest = 0;
  for (const team_binding& binding : bindings) {
    const std::set<std::vector<std::int32_t>> distinct(binding.places.begin(),
                                                       binding.places.end());
    own = own && distinct.size() == binding.places.size();
    every_place.insert(distinct.begin(), distinct.end());
    largest = std::max(largest, binding.team);
  }
  return every_place.size() == 1 && largest > 1 ? sharing::one_core
         : own                                  ? sharing::own_cores
                                                : sharing::more_threads_than_cores;
}

std::string set_threads_phrase(const std::vector<team_binding>& bindings) {
  if (bindings.empty()) {
    return "threads placed by the system";
  }
  const sharing shared = sharing_of(bindings);
  if (shared == sharing::one_core) {
    const std::vector<std::int32_t>& core = bindings.front().places.front();
    return core.size() == 1 ? "every thread bound to CPU " + inputs::cpu_list(core)
                            : "every thread bound to CPUs " + inputs::cpu_list(core) +
                                  ", SMT siblings of one core";
  }
  return "threads bound to CPUs " + bindings_text(bindings) +
         (shared == sharing::own_cores ? ", cores of their own"
                                       : ", more threads than cores");
}

// The CPUs `build`'s parallel programs were seen at work on, ascending, each once.
std::vector<std::int32_t> seen_cpus(const analysis::comparison& build) {
  std::set<std::int32_t> seen;
  for (const analysis::program_result& result : build.results) {
    if (!is_serial(result)) {
      seen.insert(result.cpus_seen.begin(), result.cpus_seen.end());
    }
  }
  return {seen.begin(), seen.end()};
}

// "CPU 4", "CPUs 0 and 8".
std::string cpus_text(const std::vector<std::int32_t>& cpus) {
  std::vector<std::string> listed_cpus;
  for (const std::int32_t cpu : cpus) {
    listed_cpus.push_back(std::to_string(cpu));
  }
  return (cpus.size() == 1 ? "CPU " : "CPUs ") + analysis::listed(listed_cpus);
}

// Where the threads were seen at work: "CPUs 0 and 8"; beside another build whose
// threads were seen elsewhere, each build's, "CPUs 0 and 8 (--dir) and CPUs 0, 2, 4
// and 6 (--against)". Empty when none was.
std::string seen_text(const analysis::comparison& done) {
  const std::vector<std::int32_t> here = seen_cpus(done);
  const std::vector<std::int32_t> there =
      done.against ? seen_cpus(*done.against) : std::vector<std::int32_t>{};
  if (there.empty() || there == here) {
    return here.empty() ? "" : cpus_text(here);
  }
  if (here.empty()) {
    return cpus_text(there) + " (--against)";
  }
  return cpus_text(here) + " (--dir) and " + cpus_text(there) + " (--against)";
}

// Whether every parallel program of both builds was seen only on its team's places.
bool all_placed(const analysis::comparison& done,
                const std::vector<team_binding>& bindings) {
  const auto placed = [&](const analysis::program_result& result) {
    const std::int32_t team = placed_team(done, result);
    const auto binding =
        std::find_if(bindings.begin(), bindings.end(),
                     [team](const team_binding& known) { return known.team == team; });
    return binding != bindings.end() &&
           std::all_of(result.cpus_seen.begin(), result.cpus_seen.end(),
                       [&binding](std::int32_t cpu) {
                         return std::any_of(binding->places.begin(),
                                            binding->places.end(),
                                            [cpu](const auto& place) {
                                              return std::find(place.begin(), place.end(),
                                                               cpu) != place.end();
                                            });
                       });
  };
  for (const analysis::comparison* build : {&done, done.against.get()}) {
    if (build != nullptr && !std::all_of(build->results.begin(), build->results.end(),
                                         [&](const analysis::program_result& result) {
                                           return is_serial(result) || placed(result);
                                         })) {
      return false;
    }
  }
  return true;
}

// Where the parallel programs' threads were seen at work, when any were; otherwise
// where the settings place them, labelled so. Each program's CPUs are held against
// its own team's places.
std::string threads_phrase(const analysis::comparison& done) {
  const std::vector<team_binding> bindings = team_bindings(done);
  const std::string seen = seen_text(done);
  if (seen.empty()) {
    return set_threads_phrase(bindings) + " (as set: no thread was seen at work)";
  }
  const std::string phrase = "threads seen at work on " + seen;
  if (bindings.empty()) {
    return phrase;
  }
  if (!all_placed(done, bindings)) {
    return phrase + ", not only the places the settings bind them to (" +
           bindings_text(bindings) + ")";
  }
  switch (sharing_of(bindings)) {
    case sharing::one_core:
      return phrase + ", the one core the settings bind them to";
    case sharing::own_cores:
      return phrase + ", the places the settings bind them to, cores of their own";
    case sharing::more_threads_than_cores:
      return phrase + ", the places the settings bind them to, more threads than cores";
  }
  return phrase;
}

// The teams, how the settings place them and where they were seen, as the default
// report says it: "N threads, one per core as set (spread), on CPUs" and where each
// was seen.
std::string placed_teams(const analysis::comparison& done) {
  const std::string teams = teams_phrase(done);
  const std::vector<team_binding> bindings = team_bindings(done);
  const std::string seen = seen_text(done);
  const std::string on = seen.empty() ? "" : ", on " + seen;
  if (done.used.placement == inputs::binding::none) {
    return teams + " placed by the system" + on;
  }
  const std::string as_set =
      std::string(" as set (") + binding_name(done.used.placement) + ")";
  if (bindings.empty()) {
    return teams + "," + as_set + on;
  }
  // "CPU 4", "CPUs 0 and 8", "CPUs {0,1} and {8,9}".
  std::set<std::int32_t> bound_cpus;
  for (const team_binding& binding : bindings) {
    for (const auto& place : binding.places) {
      bound_cpus.insert(place.begin(), place.end());
    }
  }
  const std::string bound_to =
      (bound_cpus.size() == 1 ? "CPU " : "CPUs ") + bindings_text(bindings);
  if (seen.empty()) {
    return teams + " bound" + as_set + " to " + bound_to + ": none was seen at work";
  }
  if (!all_placed(done, bindings)) {
    return teams + " bound" + as_set + " to " + bound_to + ", yet seen on " + seen;
  }
  const bool lone =
      std::all_of(bindings.begin(), bindings.end(),
                  [](const team_binding& binding) { return binding.team == 1; });
  if (lone) {
    return teams + ", bound" + as_set + on;
  }
  switch (sharing_of(bindings)) {
    case sharing::one_core:
      return teams + ", all on one core" + as_set + on;
    case sharing::own_cores:
      return teams + ", one per core" + as_set + on;
    case sharing::more_threads_than_cores:
      return teams + ", more than one per core" + as_set + on;
  }
  return teams + on;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) {
      text += ", ";
    }
    text += word;
  }
  return text;
}

// The kernel, the threads' places, the load and the clock, at start and end; `brief`
// leaves out the kernel and the threads' places, which its header says before, and a
// governor the system does not show.
std::string machine_phrase(const analysis::comparison& done, bool brief) {
  const analysis::machine& host = done.host;
  std::string phrase = host.start.kernel.empty() || brief ? "" : host.start.kernel + "; ";
  phrase += brief ? "" : threads_phrase(done) + "; ";
  if (host.start.cpu_quota) {
    phrase += text::formatted("cgroup quota %g CPUs; ", *host.start.cpu_quota);
  }
  phrase += (brief ? "load average " : "load ") + load_span(host);
  if (host.start.governors.empty()) {
    phrase += brief ? "" : "; no frequency governor shown";
  } else {
    phrase += "; governor " + joined(host.start.governors);
  }
  std::vector<std::string> clocks;
  for (const double mhz : host.start.frequencies_mhz) {
    clocks.push_back(text::formatted("%.0f", mhz));
  }
  if (!clocks.empty()) {
    phrase += " at " + joined(clocks) + " MHz";
  }
  return phrase;
}

// The noise floor, or the line saying there is none, and the verdicts between the
// parallel programs; from too few rounds, the floor's difference alone and why.
std::string how_sure(const analysis::comparison& done, bool coloured) {
  const analysis::noise_floor& floor = done.floor;
  if (!done.rounds.enough) {
    return "\n" + undecided_lines(done);
  }
  std::string text = "\n" + noise_floor_line(done);
  text += floor.exists ? " " + percent_interval(floor.ci) + "\n" : "\n";
  if (!done.verdicts.empty()) {
    text += std::string("verdicts (") + verdict_ratio + "):\n";
  }
  for (const analysis::verdict& judged : done.verdicts) {
    const std::string pair = judged.decided
                                 ? judged.faster + " faster than " + judged.slower
                                 : judged.faster + " ~ " + judged.slower;
    text +=
        "  " +
        (judged.decided
             ? toned_verdict(text::formatted("%-38s", pair.c_str()), "faster", coloured)
             : text::formatted("%-38s", pair.c_str())) +
        text::formatted(" %.3f [%.3f, %.3f]", judged.ratio, judged.ci.low,
                        judged.ci.high) +
        (judged.decided ? ""
                        : "  " + toned_verdict("cannot tell", "cannot_tell", coloured)) +
        "\n";
  }
  return text;
}

}  // namespace

std::string count_agreed(const analysis::comparison& done, bool both) {
  return text::formatted("all five%s agree: %d primes in %d - %d",
                         both ? " of both builds" : "", done.prime_count,
                         done.range_start, done.range_end);
}

std::string usable_phrase(const analysis::machine& host, bool of_cores) {
  const double usable = inputs::usable_cpus(host.start);
  return text::counted(usable, "usable CPU", "usable CPUs") +
         (of_cores && usable < host.cores ? text::formatted(" of %d", host.cores) : "");
}

std::string runtime_named(const analysis::program_result& result) {
  return result.build.openmp_runtime.empty() ? std::string("no OpenMP run-time")
                                             : result.build.openmp_runtime;
}

std::string load_span(const analysis::machine& host) {
  const auto load_text = [](const std::optional<double>& load) {
    return load ? text::formatted("%.2f", *load) : std::string("not shown");
  };
  return load_text(host.start.load_average) + " at start, " +
         load_text(host.end.load_average) + " at end";
}

std::string noise_floor_line(const analysis::comparison& done) {
  return done.floor.exists
             ? "noise floor: " +
                   floor_pair([](const char* name) { return std::string(name); }) +
                   text::formatted(": %+.2f%%",
                                   text::unsigned_zero(done.floor.difference, 2))
             : "no noise floor: " + done.floor.absence;
}

std::string undecided_lines(const analysis::comparison& done) {
  return noise_floor_line(done) + "\n" + done.rounds.lacking + done.rounds.more + "\n";
}

std::string plus_minus(const char* format, double value,
                       const statistics::interval& range) {
  const double reach = std::max(value - range.low, range.high - value);
  return text::formatted(format, value) + " ± " + text::formatted(format, reach);
}

std::string speedup_cell(const analysis::comparison& build,
                         const analysis::program_result& result, bool decided) {
  return !speedups_taken(build) ? "–"
         : is_serial(result) || !decided
             ? text::formatted("%.2f", result.speedup)
             : plus_minus("%.2f", result.speedup, result.speedup_ci);
}

std::string with_interval(const char* format, double value,
                          const statistics::interval& range, bool decided) {
  if (!decided) {
    return text::formatted(format, value);
  }
  return text::formatted(format, value) + " [" + text::formatted(format, range.low) +
         ", " + text::formatted(format, range.high) + "]";
}

std::string precision_missed(const analysis::comparison& done) {
  const analysis::settings& used = done.used;
  if (used.precision_percent <= 0.0 || done.precision_reached) {
    return "";
  }
  const std::size_t rounds = rounds_of(done);
  if (!done.rounds.enough) {
    return text::formatted(
        "--precision %g%% not judged: %s, fewer than the %zu it is judged from "
        "(--max-runs %d)",
        used.precision_percent, text::counted(rounds, "run", "runs").c_str(),
        done.rounds.fewest, used.max_runs);
  }
  const std::int64_t needed = precision_runs_needed(done);
  return text::formatted(
             "--precision %g%% not reached in %zu runs: widest ±%.2f%%, about %lld runs "
             "would reach it",
             used.precision_percent, rounds, done.widest_interval,
             static_cast<long long>(needed)) +
         (done.precision_lacking.empty()
              ? std::string()
              : "; too few rounds in " + done.precision_lacking);
}

// `clauses`, each after its separator (the first's unused), as few lines of at most
// `columns` as hold them whole, each line after the first indented two columns; a
// line broken after a clause ends with its separator's mark.
std::string packed(const std::vector<std::pair<std::string, std::string>>& clauses,
                   std::size_t columns) {
  std::string text;
  std::string line;
  for (const auto& [separator, clause] : clauses) {
    if (line.empty()) {
      line = (text.empty() ? "" : "  ") + clause;
      continue;
    }
    const std::string joined_line = line + separator + clause;
    if (text::columns_of(joined_line) <= columns) {
      line = joined_line;
      continue;
    }
    // "; " ends its line as ";", ", " as ",".
    text += line + separator.substr(0, separator.find(' ')) + "\n";
    line = "  " + clause;
  }
  return text + line + "\n";
}

std::string report_header(const analysis::comparison& done, bool brief,
                          std::size_t columns) {
  const std::string agree = count_agreed(done, done.against != nullptr) + "\n";
  if (brief) {
    // Which five, built how; how they ran on what; where their threads ran. Beside
    // another build, each build's line says its own.
    const analysis::machine& host = done.host;
    std::vector<std::pair<std::string, std::string>> clauses;
    std::string text = "tally_compare: ";
    if (done.against) {
      text +=
          runs_phrase(done) + ", both builds in each round:\n" + builds_lines(done, true);
    } else {
      clauses.emplace_back("", "tally_compare: " + named(done) + "the five in " +
                                   shown_directory(done.used.directory) + " (" +
                                   build_phrase(done.results, true) + ")");
      clauses.emplace_back("; ", runs_phrase(done));
      text.clear();
    }
    clauses.emplace_back("; ", usable_phrase(host, true) +
                                   (host.cpu.empty() ? "" : " (" + host.cpu + ")"));
    clauses.emplace_back("; ", placed_teams(done) + environment_phrase(done));
    clauses.emplace_back("; ", machine_phrase(done, true));
    std::string lines = packed(clauses, columns);
    // Beside another build its lines come first: the rest are indented as theirs.
    if (done.against) {
      lines = "  " + lines;
    }
    return text + lines + agree;
  }
  // Beside another build, each build's line names its own.
  std::string text =
      "tally_compare: " + (done.against ? "" : named(done)) + runs_phrase(done) + "; " +
      placement_phrase(done) + environment_phrase(done) + "; " +
      usable_phrase(done.host, true) +
      (done.host.cpu.empty() ? "" : " (" + done.host.cpu + ")") +
      // Beside another build, each build's line says its own.
      (done.against ? ""
                    : "; the five in " + text::displayed(done.used.directory, 200) +
                          ", " + build_phrase(done.results)) +
      "\n";
  text += builds_lines(done, false);
  text += "machine: " + machine_phrase(done, false) + "\n";
  return text + agree;
}

std::string terminal_report(const analysis::comparison& done, std::size_t columns,
                            bool coloured) {
  std::string text = report_header(done, false, columns) + "\n";
  // Short of room, the process's wall time goes first, then the extremes, then the
  // MAD and the efficiency: the spread and the processor use tell what they would.
  const std::vector<text::table_column> header = {
      {"program", "", 12, 1, true, 0},      {"median ± 95% [s]", "median [s]", 16, 1},
      {"min", "", 6, 1, false, 2},          {"max", "", 6, 1, false, 2},
      {"MAD", "", 6, 1, false, 3},          {"speed-up ± 95%", "speed-up", 14, 1},
      {"bound", "", 6, 1, false, 5},        {"efficiency", "eff.", 10, 1, false, 4},
      {"wall [s]", "wall", 8, 1, false, 1}, {"cpu use", "cpu", 7, 1}};
  std::vector<std::vector<std::string>> rows;
  const bool decided = done.rounds.enough;
  for (const analysis::program_result& result : done.results) {
    // Neither is known of a program whose file does not say its step.
    const bool unknown = result.threads == 0;
    const std::string bound =
        is_serial(result) || unknown ? "–" : text::formatted("%.2f", result.bound);
    // Over a reference that runs a team no speed-up is taken: its note says why.
    const bool taken = speedups_taken(done);
    const std::string efficiency =
        is_serial(result) || unknown || !taken
            ? "–"
            : text::formatted("%.0f%%", result.efficiency * 100.0);
    const std::string median = decided
                                   ? plus_minus("%.3f", result.median, result.median_ci)
                                   : text::formatted("%.3f", result.median);
    rows.push_back({result.name, median, text::formatted("%.3f", result.min),
                    text::formatted("%.3f", result.max),
                    text::formatted("%.3f", result.mad),
                    speedup_cell(done, result, decided), bound, efficiency,
                    text::formatted("%.3f", result.wall_median),
                    text::formatted("%.2f", result.cpu_use_median)});
  }
  text += laid_out_table(header, rows, columns);
  text += how_sure(done, coloured);
  text += against_report(done, false, columns, coloured);
  text += baseline_report(done, columns, coloured);
  const std::vector<std::string> notes = full_notes(done);
  text += notes.empty() ? "" : "\n";
  for (const std::string& line : notes) {
    text += note_label(coloured) + " " + line + "\n";
  }
  return text;
}

}  // namespace tally::report
