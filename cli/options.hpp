// tally_compare's options: the command line read and checked into one struct.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/results.hpp"
#include "text/colour.hpp"

namespace tally::cli {

// What the command line chose, where its options put it.
struct choices {
  analysis::settings chosen;
  std::string no_own_directory;  // why the programs' directory is not known, or empty
  std::string baseline_path;
  // --compare's two exports, the earlier first; empty for a comparison of runs.
  std::vector<std::string> compared_paths;
  double fail_if_slower = -1.0;  // below 0 when not given
  // --same-build's exports of one unchanged build, in the order given; empty when not
  // given.
  std::vector<std::string> same_build_paths;
  // Whether a gate on --against's pairs that fails looks at the same rounds again.
  bool confirm = false;
  bool show_what_if = false;
  bool show_why = false;  // the full report in place of the summary
  std::string json_path;
  std::string csv_path;
  std::string markdown_path;
  std::string html_path;
  std::string plot_path;
  std::string threads_plot_path;
  bool max_runs_given = false;  // --max-runs on the command line, its default or not
  std::string what_if_plot_path;
  text::colour_choice colour = text::colour_choice::automatic;
};

// Reads the command line into `given`, the programs' directory defaulting to this
// executable's own: every option, each value checked as it is read, then the options
// together, those --compare takes under --compare. The exit status when the command
// line ends here, after the help or the version or at a mistake said on standard
// error; nothing when the comparison is to go on.
std::optional<int> read_command_line(int argc, char** argv, choices& given);

// The exit status when the children could not be given their directory or one
// environment, said on standard error, or nothing.
std::optional<int> refuse_for_children(const choices& given);

}  // namespace tally::cli
