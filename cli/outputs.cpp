// One table drives every write and its refusals: a new output is a row of it.
#include "cli/outputs.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "charts/charts.hpp"
#include "process/output_file.hpp"
#include "process/stop_signals.hpp"
#include "report/html_export.hpp"
#include "report/report.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::cli {
namespace {

// Writes `done` into `path`; why it could not, or nothing.
using output_writer = std::optional<std::string> (*)(const analysis::comparison& done,
                                                     const std::string& path);

// An export's file that names standard output, as the command-line tools spell it;
// `./-` names a file called -.
constexpr std::string_view standard_output_name = "-";

template <std::string (*render)(const analysis::comparison&)>
std::optional<std::string> write_rendered(const analysis::comparison& done,
                                          const std::string& path) {
  return path == standard_output_name ? process::write_standard_output(render(done))
                                      : process::write_output_file(path, render(done));
}

// A file written after the report.
struct output_file {
  const char* option;       // the option that names it, and it in messages
  const std::string* path;  // empty when it was not asked for
  const char* verb;         // what could not be done to it, for a failure
  output_writer write;
};

// Every output written after the report, in the order they are written; under
// --compare, the exports of the two files side by side.
std::array<output_file, 7> output_files(const choices& given) {
  const bool saved = !given.compared_paths.empty();
  return {
      {{"--export-json", &given.json_path, "write",
        saved ? write_rendered<report::saved_runs_json>
              : write_rendered<report::json_export>},
       {"--export-csv", &given.csv_path, "write",
        saved ? write_rendered<report::saved_runs_csv>
              : write_rendered<report::csv_export>},
       {"--export-markdown", &given.markdown_path, "write",
        saved ? write_rendered<report::saved_runs_markdown>
              : write_rendered<report::markdown_export>},
       {"--export-html", &given.html_path, "write",
        saved ? write_rendered<report::saved_runs_html>
              : write_rendered<report::html_page>},
       {"--plot", &given.plot_path, "draw", charts::plot_chart},
       {"--plot-threads", &given.threads_plot_path, "draw", charts::plot_threads_chart},
       {"--plot-what-if", &given.what_if_plot_path, "draw", charts::plot_what_if_chart}}};
}

}  // namespace

bool exports_to_standard_output(const choices& given) {
  for (const output_file& output : output_files(given)) {
    if (*output.path == standard_output_name) {
      return true;
    }
  }
  return false;
}

std::string outputs_clash(const choices& given) {
  const auto outputs = output_files(given);
  // Standard output, by a name that finds whatever it is redirected to.
  const auto file_of = [](const std::string& path) {
    return path == standard_output_name ? std::string("/dev/stdout") : path;
  };
  for (std::size_t one = 0; one < outputs.size(); ++one) {
    for (std::size_t other = one + 1; other < outputs.size(); ++other) {
      const std::string& path = *outputs[one].path;
      if (path == standard_output_name && *outputs[other].path == standard_output_name) {
        return text::formatted(
            "%s and %s both name -, standard output: only one export may",
            outputs[one].option, outputs[other].option);
      }
      if (!path.empty() && !outputs[other].path->empty() &&
          process::same_output_file(file_of(path), file_of(*outputs[other].path))) {
        return text::formatted("%s and %s name the same file: %s", outputs[one].option,
                               outputs[other].option, text::displayed(path, 200).c_str());
      }
    }
  }
  for (const output_file& output : outputs) {
    for (const auto& [option, inputs] :
         {std::pair{"--compare", &given.compared_paths},
          std::pair{"--same-build", &given.same_build_paths}}) {
      for (const std::string& input : *inputs) {
        if (!output.path->empty() && *output.path != standard_output_name &&
            process::same_output_file(*output.path, input)) {
          return text::formatted("%s names %s, which %s reads", output.option,
                                 text::displayed(input, 200).c_str(), option);
        }
      }
    }
  }
  return "";
}

bool write_outputs(const analysis::comparison& done, const choices& given) {
  bool written = true;
  for (const output_file& output : output_files(given)) {
    if (output.path->empty()) {
      continue;
    }
    process::throw_if_stopped();
    if (const auto failure = output.write(done, *output.path)) {
      std::fprintf(stderr, "tally_compare: cannot %s %s: %s\n", output.verb,
                   text::displayed(*output.path, 200).c_str(), failure->c_str());
      written = false;
    }
  }
  return written;
}

}  // namespace tally::cli
