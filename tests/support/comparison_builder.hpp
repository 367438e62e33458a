// Comparisons built by hand as the model makes them, for the tests that check what is
// made of one (its notes, verdicts, reports and exports) without running anything:
// from rounds of seconds, assessed by the analysis itself, or from figures given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/results.hpp"
#include "core/variants.hpp"

namespace tally::testing {

// The result of `name`, one of the five, as the runner hands it on: its build as a
// stock tree's file shows it, its team that build's step's, and its seconds round by
// round. Nothing is made of them yet.
analysis::program_result stock_result(std::string_view name,
                                      std::vector<double> seconds = {});

// The five of a stock build in program order, the `at`th with `seconds[at]` round by
// round: as many programs as lists, none assessed.
analysis::comparison stock_rounds(const std::vector<std::vector<double>>& seconds);

// tally_serial alone, five rounds of 0.4 s, its rounds decided and nothing else made:
// a comparison an export can be written of, to set one field of by hand.
analysis::comparison serial_alone();

// `done` as the model makes it of its rounds: assessed, then its notes taken.
analysis::comparison assessed(analysis::comparison done);

// Ten rounds of `median` seconds, a little spread, the last three slower: the far
// rounds of a machine of two states.
std::vector<double> rounds_about(double median);

// The result of `name` with its figures given, not assessed: run on `step` in ten
// rounds about `median` seconds, on CPUs 0 and 8 when a team, its speed-up over a
// serial median of `serial`, built by GCC 12.2.0 and libgomp for a team.
analysis::program_result figured_result(const char* name, const core::step_variant& step,
                                        double median, double serial);

// Why `variant`, the probe's `step`th, ran as it did: the model's `predicted`
// speed-up with the given seconds lost to an uneven split, hand-outs and raises, over
// ten rounds, the far three's a little lower.
analysis::explanation explained(std::size_t step, const core::step_variant& variant,
                                double predicted, double uneven, double handouts,
                                double raises);

// A cost of `seconds` over the rounds, told from none, and its least and most round.
analysis::cost_over_rounds cost_told(double seconds);

// A quiet run of the stock five from `directory` on a machine of two states, with its
// figures given, probed, and the notes such a run gets: drift, far rounds, a cost that
// moved with them. Its rounds decided as the model decides them.
analysis::comparison quiet_run(const std::string& directory);

// The quiet run but for tally_par_a built apart from tally_par_b, its code another (as
// other flags make it): no noise floor, so every verdict that decided is given,
// tally_par_b's and one within what the floor would have allowed among them.
analysis::comparison apart_run(const std::string& directory);

}  // namespace tally::testing
