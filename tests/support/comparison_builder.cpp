// Comparisons built by hand: the five's rounds assessed by the analysis, or a quiet
// run's figures as given.
#include "tests/support/comparison_builder.hpp"

#include "analysis/confidence.hpp"
#include "analysis/notes.hpp"
#include "tests/support/probe_records.hpp"
#include "tests/support/stock_builds.hpp"

namespace tally::testing {

// Fills in only a program's identity and rounds. The median and the other figures stay unset, for
// `assessed` or the test to supply. A stock build without a step leaves `threads` at 0.
analysis::program_result stock_result(std::string_view name,
                                      std::vector<double> seconds) {
  analysis::program_result result;
  result.name = name;
  result.build = stock_build(name);
  result.threads = result.build.step ? result.build.step->threads : 0;
  result.seconds = std::move(seconds);
  return result;
}

// Series and programs are matched by position in `program_variants`. The shorter of the two ends
// the loop, so three series give the first three programs and a surplus series is dropped.
analysis::comparison stock_rounds(const std::vector<std::vector<double>>& seconds) {
  analysis::comparison done;
  for (std::size_t at = 0; at < seconds.size() && at < std::size(core::program_variants);
       ++at) {
    done.results.push_back(stock_result(core::program_variants[at].name, seconds[at]));
  }
  return done;
}

// The result is built directly, without `stock_result`, so its build and thread count keep their
// defaults.
analysis::comparison serial_alone() {
  analysis::comparison done;
  analysis::program_result result;
  result.name = "tally_serial";
  result.seconds.assign(5, 0.4);
  done.results = {result};
  analysis::decide_by_rounds(done);
  return done;
}

// Takes its argument by value, so one set of rounds can be assessed again after a change. The
// notes are drawn after `assess`, from the comparison as it leaves it.
analysis::comparison assessed(analysis::comparison done) {
  analysis::assess(done);
  done.notes = analysis::notes_on(done);
  return done;
}

// Ten rounds at fixed offsets, the last three slow to match the far rounds of `quiet_run`. The
// middle offsets are 0.001 and 0.002, so the rounds' own median is 1.0015 times `median`.
std::vector<double> rounds_about(double median) {
  const double spread[] = {-0.004, 0.002, -0.002, 0.001, 0.0,
                           -0.001, 0.003, 0.012,  0.015, 0.011};
  std::vector<double> seconds;
  for (const double offset : spread) {
    seconds.push_back(median * (1.0 + offset));
  }
  return seconds;
}

// The figures are set as multiples of `median`, not worked out from the rounds. With a serial
// median of 0.446 s, a median of 0.227 s gives a speed-up of 1.965 and, on two threads, an
// efficiency of 0.982.
analysis::program_result figured_result(const char* name, const core::step_variant& step,
                                        double median, double serial) {
  using analysis::program_result;
  program_result result;
  result.name = name;
  result.build.compiler = "GCC 12.2.0";
  result.build.openmp_runtime = step.threads > 1 ? "libgomp.so.1" : "";
  result.build.noted_program = name;
  result.build.step = step;
  result.threads = step.threads;
  result.seconds = rounds_about(median);
  result.wall_seconds = rounds_about(median + 0.003);
  result.cpu_use = std::vector<double>(10, step.threads > 1 ? 1.97 : 1.0);
  result.median = median;
  result.median_ci = {median * 0.99, median * 1.012};
  // These two factors are the lowest and highest offsets in `rounds_about`, so the extremes agree
  // with the rounds.
  result.min = median * 0.996;
  result.max = median * 1.015;
  result.mad = median * 0.008;
  result.speedup = serial / median;
  result.speedup_ci = {result.speedup * 0.985, result.speedup * 1.01};
  // The thread count is tested first because the serial step has chunk 0 too and would otherwise
  // get 1.77.
  result.bound = step.threads == 1 ? 1.0 : step.chunk == 0 ? 1.77 : 2.0;
  result.efficiency = result.speedup / step.threads;
  result.wall_median = median + 0.003;
  result.cpu_use_median = step.threads > 1 ? 1.97 : 1.0;
  result.threads_seen = step.threads;
  result.cpus_seen =
      step.threads > 1 ? std::vector<std::int32_t>{0, 8} : std::vector<std::int32_t>{0};
  return result;
}

// `step` is a position in the probe's steps. An `uneven` of zero or less, such as the -0.0001 of
// the dynamic steps, means a balanced load of 1.0.
analysis::explanation explained(std::size_t step, const core::step_variant& variant,
                                double predicted, double uneven, double handouts,
                                double raises) {
  analysis::explanation why;
  why.step = step;
  why.variant = variant;
  why.load_balance = uneven > 0.0 ? 0.89 : 1.0;
  why.time_balance = why.load_balance;
  why.predicted.speedup = predicted;
  why.predicted.uneven_seconds = uneven;
  why.predicted.handout_seconds = handouts;
  why.predicted.raise_seconds = raises;
  why.predicted.team_start_seconds = 0.0002;
  // Chunk 0 stands apart because it cannot be a divisor. Chunk 100 gives 14,999 hand-outs, 7,499
  // of them the slowest thread's.
  why.handouts = variant.chunk == 0 ? 2 : 1'499'999 / variant.chunk;
  why.slowest_handouts = why.handouts / 2;
  why.raises = 204'648;
  why.slowest_raises = 102'324;
  // Costs per event are derived from the totals so that the two agree: 0.008 s over 102,324 raises
  // is about 78 ns each.
  why.costs.raise_seconds = raises / 102'324.0;
  why.costs.handout_seconds =
      variant.chunk == 0 ? 0.0 : handouts / static_cast<double>(why.slowest_handouts);
  for (std::size_t round = 0; round < 10; ++round) {
    // The last three rounds fall to 94%, so 1.71 becomes about 1.61, in the same rounds that
    // `rounds_about` slows.
    why.round_speedups.push_back(predicted * (round >= 7 ? 0.94 : 1.0));
  }
  why.round_predicted = {predicted, {predicted * 0.97, predicted * 1.01}};
  why.measured_in_prediction = true;
  return why;
}

// Spreads one cost into an interval and a wider pair of figures: 66 ns gives 52.8 to 85.8 ns, then
// 46.2 and 158.4 ns.
analysis::cost_over_rounds cost_told(double seconds) {
  return {{seconds, {seconds * 0.8, seconds * 1.3}},
          true,
          true,
          seconds * 0.7,
          seconds * 2.4};
}

// The parts are written separately but tell one story: ten rounds, seven near and three far. The
// split at round 7 recurs in the rounds, the transfers, the groups and the notes, so a change to
// one needs the others changed.
analysis::comparison quiet_run(const std::string& directory) {
  analysis::comparison done;
  done.used.directory = directory;
  done.host.cores = 15;
  done.host.cpu = "AMD EPYC";
  done.host.start.load_average = 1.89;
  done.host.end.load_average = 1.79;
  done.host.start.allowed_cpus = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  done.host.start.placement = inputs::binding::spread;
  done.host.start.places = {{0}, {1}, {2},  {3},  {4},  {5},  {6}, {7},
                            {8}, {9}, {10}, {11}, {12}, {13}, {14}};
  // The same CPUs 0 and 8 appear in `cpus_seen` and in each round's costs.
  done.host.start.thread_places = {{0}, {8}};
  done.host.start.kernel = "Linux 6.1.0-28-amd64";
  done.host.end = done.host.start;
  // Set again because the copy above brought the start's 1.89 with it.
  done.host.end.load_average = 1.79;
  done.range_start = 1'000'001;
  done.range_end = 4'000'000;
  // `explained` uses this same number for its raises, and half of it for the slowest thread's.
  done.prime_count = 204'648;

  const core::step_variant serial{core::schedule_kind::serial, 0, core::raise_kind::plain,
                                  1};
  // Shared by tally_par_a and tally_par_b, whose difference gives the noise floor.
  const core::step_variant split{core::schedule_kind::static_blocks, 0,
                                 core::raise_kind::critical, 2};
  const core::step_variant one{core::schedule_kind::dynamic, 1,
                               core::raise_kind::critical, 2};
  const core::step_variant hundred{core::schedule_kind::dynamic, 100,
                                   core::raise_kind::atomic, 2};
  const double serial_median = 0.446;
  // The order matters: the explanations below and the digests in `apart_run` reach these results
  // by index.
  done.results = {figured_result("tally_serial", serial, serial_median, serial_median),
                  figured_result("tally_par_a", split, 0.254, serial_median),
                  figured_result("tally_par_b", split, 0.255, serial_median),
                  figured_result("tally_par_c", one, 0.245, serial_median),
                  figured_result("tally_par_d", hundred, 0.227, serial_median)};
  // In percent, from the medians of the two alike programs: 0.255 / 0.254 is 1.0039, hence 0.39.
  done.floor = {0.39, {0.0, 0.8}};
  // The faster program comes first, and the ratio is the other's time over its own: 0.245 / 0.227
  // is 1.079. Only the first pair, whose interval starts at 1.000, has its flag false.
  done.verdicts = {
      {"tally_par_a", "tally_par_b", 1.004, {1.000, 1.008}, false},
      {"tally_par_c", "tally_par_a", 1.033, {1.004, 1.068}, true},
      {"tally_par_d", "tally_par_a", 1.117, {1.110, 1.126}, true},
      {"tally_par_c", "tally_par_b", 1.037, {1.012, 1.073}, true},
      {"tally_par_d", "tally_par_b", 1.123, {1.115, 1.131}, true},
      {"tally_par_d", "tally_par_c", 1.079, {1.058, 1.099}, true},
  };

  analysis::probe_findings probe;
  probe.steps = {probed_pair("tally_par_a", split, 88'700'000, 1, 0.0533),
                 probed_pair("tally_par_c", one, 99'300'000, 750'000, 0.0),
                 probed_pair("tally_par_d", hundred, 99'400'000, 7'500, 0.0)};
  // tally_par_b runs the same step as tally_par_a, so it joins that entry rather than having one
  // of its own.
  probe.steps[0].programs.push_back("tally_par_b");
  views::team_costs team;
  team.threads = 2;
  team.team = 2;
  // The middle sample of the critical raise and of each hand-out is the cost told again further
  // down: 66, 17 and 40 ns.
  team.critical_seconds = {66e-9, 64e-9, 70e-9};
  team.atomic_seconds = {5e-9, 6e-9, 4e-9};
  team.handout_seconds = {{1, {17e-9, 18e-9, 16e-9}}, {100, {40e-9, 42e-9, 38e-9}}};
  probe.teams = {team};
  probe.team_starts = {{2, {168e-6, 30e-6, 7}}};
  done.probe = probe;
  // The first argument points into `probe.steps`, so the two programs that share a step both give
  // 0.
  done.results[1].why = explained(0, split, 1.71, 0.025, 0.0, 0.008);
  done.results[2].why = explained(0, split, 1.71, 0.025, 0.0, 0.008);
  done.results[3].why = explained(1, one, 1.82, -0.0001, 0.013, 0.007);
  done.results[4].why = explained(2, hundred, 2.00, -0.0001, 0.0002, 0.0001);

  for (std::size_t round = 0; round < 10; ++round) {
    analysis::round_findings costs;
    costs.threads = 2;
    costs.cpus = {0, 8};
    // Far rounds take 261, 264 and 267 ns against a steady 55 ns in the near ones.
    costs.transfer_seconds =
        round >= 7 ? 240e-9 + 3e-9 * static_cast<double>(round) : 55e-9;
    costs.transfers = 1000;
    done.round_costs.push_back(costs);
  }
  done.raise_costs = {
      {2, core::raise_kind::critical, cost_told(66e-9)},
      {2, core::raise_kind::atomic, {{0.0, {0.0, 0.0}}, true, false, 0.0, 0.0}}};
  done.handout_costs = {{2, 1, cost_told(17e-9)}, {2, 100, cost_told(40e-9)}};
  done.transfer = cost_told(55e-9);
  // Round numbers counted from 0, which must split where the loop above does.
  done.transfer_groups_seen = analysis::transfer_groups{{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9}};

  // Written out rather than drawn by `notes_on`, so the wording stays fixed. Where a drift's text
  // states a percentage, the last field repeats it.
  done.notes = {
      {"drift", "tally_par_a", "tally_par_a drifted by -4.7% over the run", -4.7},
      {"drift", "tally_par_c", "tally_par_c drifted by -11.0% over the run", -11.0},
      {"cost_moved", "",
       "the hand-out of dynamic,1 moved with the cache line: 12 ns in the 7 near rounds, "
       "28 ns in the 3 far (medians)"},
      {"far_rounds", "tally_par_a", "tally_par_a's slow rounds were the far ones", 3.2},
      {"far_rounds", "tally_par_b", "tally_par_b's slow rounds were the far ones", 3.6},
      {"far_rounds", "tally_par_c", "tally_par_c's slow rounds were the far ones", 9.8},
      {"far_rounds", "tally_par_d", "tally_par_d's slow rounds were the far ones", 4.0},
  };
  done.round_costs_judged = true;
  // Called last, once the figures, verdicts and notes are in place. The unqualified name is found
  // through the argument's namespace.
  decide_by_rounds(done);
  return done;
}

// Starts from `quiet_run` and changes only what follows from the two builds differing: their
// digests, the floor and the verdict between them.
analysis::comparison apart_run(const std::string& directory) {
  analysis::comparison done = quiet_run(directory);
  done.results[1].build.code_digest = 1;
  done.results[2].build.code_digest = 2;
  // Cleared whole first, so that no 0.39 is left behind a floor said not to exist.
  done.floor = {};
  done.floor.exists = false;
  done.floor.absence =
      "tally_par_a and tally_par_b are not one build here (their code differs), so the "
      "verdicts rest on their intervals alone";
  // With no floor to pass, the interval alone decides: 1.001 to 1.007 lies above 1, so the flag is
  // now true.
  done.verdicts[0] = {"tally_par_a", "tally_par_b", 1.004, {1.001, 1.007}, true};
  return done;
}

}  // namespace tally::testing
