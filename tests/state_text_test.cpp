// Tests how the report and the exports say the machine's states: the line per program
// the states move beyond the noise floor, the explanation's table of every state, and
// the CSV's and Markdown's rows, on a comparison built by hand.
#include "report/state_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/confidence.hpp"
#include "analysis/machine_states.hpp"
#include "report/report.hpp"
#include "tests/support/comparison_builder.hpp"

namespace {

using tally::analysis::comparison;
using tally::analysis::program_result;

// Ten rounds, the last five far; tally_serial 0.4 s in each, tally_par_a and
// tally_par_b 0.2 s, tally_par_c 0.2 s near and `par_c_far` far.
comparison two_states(double par_c_far, bool far_rounds = true) {
  comparison done;
  const char* names[] = {"tally_serial", "tally_par_a", "tally_par_b", "tally_par_c"};
  for (const char* name : names) {
    program_result result = tally::testing::stock_result(name);
    for (int round = 0; round < 10; ++round) {
      const bool far = round >= 5;
      result.seconds.push_back(result.name == "tally_serial"  ? 0.4
                               : result.name != "tally_par_c" ? 0.2
                               : far                          ? par_c_far
                                                              : 0.2);
      result.wall_seconds.push_back(result.seconds.back());
      result.cpu_use.push_back(1.0);
      tally::analysis::round_findings costs;
      costs.threads = 2;
      costs.transfers = 1000;
      costs.transfer_seconds = far && far_rounds ? 240e-9 : 60e-9;
      if (result.name == "tally_serial") {
        done.round_costs.push_back(costs);
      }
    }
    result.median = result.seconds[4];
    done.results.push_back(result);
  }
  tally::analysis::assess(done);
  tally::analysis::assess_by_state(done);
  return done;
}

TEST(StateText, GivesEachProgramsSpeedUpInEachStateWhenOneMovesBeyondTheNoiseFloor) {
  struct column_case {
    const char* what;
    comparison done;
    std::string heading;  // empty for no column
    std::vector<std::string> cells;
  };
  const column_case cases[] = {
      {"tally_par_c a quarter slower far",
       two_states(0.25),
       "near / far",
       {"–", "2.00 / 2.00", "2.00 / 2.00", "2.00 / 1.60"}},
      {"no program moved", two_states(0.2), "", {}},
      {"one state", two_states(0.25, false), "", {}},
  };
  for (const column_case& c : cases) {
    SCOPED_TRACE(c.what);
    const tally::report::state_column column = tally::report::state_cells(c.done);
    EXPECT_EQ(column.heading, c.heading);
    EXPECT_EQ(column.cells, c.cells);
  }
  // Moved by 1%, within a noise floor of 2%: no column.
  comparison within = two_states(0.2 / 0.99);
  within.floor.ci = {-2.0, 1.0};
  EXPECT_TRUE(tally::report::state_cells(within).cells.empty());
  within.floor.ci = {-0.5, 0.5};
  EXPECT_FALSE(tally::report::state_cells(within).cells.empty());
  // In the default table at 100 columns, and left out at 60, where it would not fit.
  const comparison moved = two_states(0.25);
  const std::string wide = tally::report::summary_report(moved, 100);
  EXPECT_NE(wide.find("  near / far\n"), std::string::npos) << wide;
  EXPECT_NE(wide.find("  2.00 / 1.60\n"), std::string::npos) << wide;
  // Its names said under the table, so that the column needs no docs.
  EXPECT_NE(
      wide.find("\nnear / far: speed-ups in the rounds whose threads' cache line moved"),
      std::string::npos)
      << wide;
  EXPECT_EQ(tally::report::summary_report(moved, 60).find("near / far"),
            std::string::npos);
}

TEST(StateText, GivesEveryStatesFiguresInTheExplanationAndTheExports) {
  const comparison done = two_states(0.25);
  EXPECT_EQ(tally::report::states_detail(done),
            "by the machine's state, from the cache line's transfer after each round:\n"
            "  near: 5 rounds, 60 ns\n"
            "  far: 5 rounds, 240 ns\n"
            "program      state               median [s]            speed-up           "
            "predicted\n"
            "tally_serial near      0.400 [0.400, 0.400]   1.00 [1.00, 1.00]             "
            "      –\n"
            "tally_serial far       0.400 [0.400, 0.400]   1.00 [1.00, 1.00]             "
            "      –\n"
            "tally_serial run       0.400 [0.400, 0.400]   1.00 [1.00, 1.00]             "
            "      –\n"
            "tally_par_a  near      0.200 [0.200, 0.200]   2.00 [2.00, 2.00]             "
            "      –\n"
            "tally_par_a  far       0.200 [0.200, 0.200]   2.00 [2.00, 2.00]             "
            "      –\n"
            "tally_par_a  run       0.200 [0.200, 0.200]   2.00 [2.00, 2.00]             "
            "      –\n"
            "tally_par_b  near      0.200 [0.200, 0.200]   2.00 [2.00, 2.00]             "
            "      –\n"
            "tally_par_b  far       0.200 [0.200, 0.200]   2.00 [2.00, 2.00]             "
            "      –\n"
            "tally_par_b  run       0.200 [0.200, 0.200]   2.00 [2.00, 2.00]             "
            "      –\n"
            "tally_par_c  near      0.200 [0.200, 0.200]   2.00 [2.00, 2.00]             "
            "      –\n"
            "tally_par_c  far       0.250 [0.250, 0.250]   1.60 [1.60, 1.60]             "
            "      –\n"
            "tally_par_c  run       0.225 [0.200, 0.250]   1.80 [1.80, 1.80]             "
            "      –\n");
  const std::string csv = tally::report::csv_export(done);
  // One table: the states' rows after the summary's, each saying which it is.
  EXPECT_TRUE(csv.starts_with("table,program,count,runs,median,") &&
              csv.find(",predicted_speedup,state,transfer_seconds,predicted_low,"
                       "predicted_high,faster_than\n") != std::string::npos)
      << csv;
  // Its intervals the millisecond tick's width, all its rounds alike.
  EXPECT_NE(csv.find("\nstate,tally_par_c,,5,0.2500,,,,1.6000,,,,,0.2497,0.2504,1.5976,"
                     "1.6024,,,far,2.400e-07,,,\n"),
            std::string::npos)
      << csv;
  // The run's row is the summary's: its speed-up, the states' weighted.
  EXPECT_NE(csv.find("\nsummary,tally_par_c,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("\n\n"), std::string::npos) << csv;
  const std::string markdown = tally::report::markdown_export(done);
  EXPECT_NE(markdown.find("\n| `tally_par_c` | far | 5 | 0.250 | [0.250, 0.250] | 1.60 | "
                          "[1.60, 1.60] | – | – |\n"),
            std::string::npos)
      << markdown;
  // One state: nothing more in either.
  const comparison one = two_states(0.25, false);
  EXPECT_EQ(tally::report::states_detail(one), "");
  EXPECT_EQ(tally::report::csv_export(one).find("program,state"), std::string::npos);
  EXPECT_EQ(tally::report::markdown_export(one).find("| State |"), std::string::npos);
}

}  // namespace
