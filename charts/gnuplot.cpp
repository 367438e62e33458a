// gnuplot runs in a directory of its own and is handed only names of our own: a path
// from the environment or the command line could hold gnuplot commands, or quotes
// that end a string and start one.
#include "charts/gnuplot.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process/child_run.hpp"
#include "process/output_file.hpp"
#include "text/formatted.hpp"

namespace tally::charts {
namespace {

// Generous: gnuplot draws one of our charts in well under a second.
constexpr double gnuplot_timeout_seconds = 60.0;

// A fresh directory only this process can enter, removed with everything in it when
// the object goes, however the scope is left.
class private_directory {
 public:
  private_directory() {
    const char* base = std::getenv("TMPDIR");
    const std::string parent = base == nullptr || *base == '\0' ? "/tmp" : base;
    std::string pattern = parent + "/tally_compare.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      failure_ =
          "cannot make a temporary directory in " + parent + ": " + std::strerror(errno);
    } else {
      path_ = pattern;
    }
  }
  private_directory(const private_directory&) = delete;
  private_directory& operator=(const private_directory&) = delete;
  ~private_directory() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }

  const std::string& path() const { return path_; }
  // Why it could not be made, or empty.
  const std::string& failure() const { return failure_; }

 private:
  std::string path_;
  std::string failure_;
};

// The first executable regular file called `name` on PATH, as an absolute path (the
// child starts in another directory), or empty.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path == nullptr ? "" : path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      std::error_code error;
      const std::filesystem::path absolute = std::filesystem::absolute(candidate, error);
      if (!error) {
        return absolute.string();
      }
    }
  }
  return "";
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c >= '0' && c <= '9') || c == '_' || c == '.';
         });
}

std::optional<std::string> write_new_file(const std::string& path,
                                          const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  file.close();
  if (!file) {
    return "cannot write " + path + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

std::optional<std::string> read_whole_file(const std::string& path,
                                           std::string& contents) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!file) {
    return "gnuplot drew nothing";
  }
  contents = text.str();
  return contents.empty() ? std::optional<std::string>("gnuplot drew nothing")
                          : std::nullopt;
}

// gnuplot's own complaint is its last line; the lines before repeat the command.
std::string last_line(const std::string& text) {
  std::stringstream lines(text);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
      line.pop_back();
    }
    if (!line.empty()) {
      last = line;
    }
  }
  return last;
}

std::string gnuplot_fault(const process::child_outcome& run) {
  if (!run.started) {
    return "gnuplot could not be started: " + run.start_error;
  }
  std::string fault;
  if (run.timed_out) {
    fault =
        text::formatted("gnuplot did not finish within %g s", gnuplot_timeout_seconds);
  } else if (run.signal != 0) {
    fault = text::formatted("gnuplot was ended by signal %d (%s)", run.signal,
                            strsignal(run.signal));
  } else {
    fault = text::formatted("gnuplot failed with status %d", run.exit_status);
  }
  const std::string said = last_line(run.err);
  return said.empty() ? fault : fault + ": " + said;
}

// Draws `chart` as SVG or PNG (`png`) into `drawn`; why it could not, or nothing.
std::optional<std::string> draw(const gnuplot_chart& chart, bool png,
                                std::string& drawn) {
  if (!chart.nothing_to_draw.empty()) {
    return chart.nothing_to_draw;
  }
  const std::string gnuplot = find_on_path("gnuplot");
  if (gnuplot.empty()) {
    return "gnuplot is not installed (on Debian: sudo apt-get install gnuplot-nox)";
  }
  const char* chart_name = png ? "chart.png" : "chart.svg";
  std::string script =
      png ? text::formatted("set terminal pngcairo size %d,%d font 'sans,11'\n",
                            chart.width, chart.height)
          : text::formatted(
                "set terminal svg size %d,%d font 'sans,11' background '#ffffff'\n",
                chart.width, chart.height);
  script += text::formatted("set output '%s'\n", chart_name);
  script += chart.commands;

  const private_directory work;
  if (work.path().empty()) {
    return work.failure();
  }
  for (const gnuplot_input& input : chart.inputs) {
    if (!is_plain_name(input.name) || input.name == chart_name ||
        input.name == "chart.gp") {
      return "not a name for gnuplot's input: " + input.name;
    }
    if (auto failure = write_new_file(work.path() + "/" + input.name, input.contents)) {
      return failure;
    }
  }
  if (auto failure = write_new_file(work.path() + "/chart.gp", script)) {
    return failure;
  }
  const process::child_outcome run = process::run_program(
      gnuplot, {"--default-settings", "chart.gp"}, process::inherited_environment(),
      gnuplot_timeout_seconds, work.path());
  if (!run.started || run.timed_out || run.signal != 0 || run.exit_status != 0) {
    return gnuplot_fault(run);
  }
  return read_whole_file(work.path() + "/" + chart_name, drawn);
}

}  // namespace

std::optional<std::string> draw_svg(const gnuplot_chart& chart, std::string& svg) {
  return draw(chart, false, svg);
}

std::optional<std::string> draw_with_gnuplot(const gnuplot_chart& chart,
                                             const std::string& path) {
  std::string drawn;
  if (auto failure = draw(chart, path.ends_with(".png"), drawn)) {
    return failure;
  }
  return process::write_output_file(path, drawn);
}

std::string gnuplot_label(std::string_view text) {
  std::string label;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
                       c == ' ' || c == '(' || c == ')' || c == ',';
    label += plain ? c : '?';
  }
  return label;
}

}  // namespace tally::charts
