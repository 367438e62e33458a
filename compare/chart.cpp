// Charts are drawn by gnuplot, a child process fed a script of our own.
#include "compare/chart.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "compare/child_run.hpp"
#include "compare/formatted.hpp"
#include "compare/output_file.hpp"

namespace tally::compare {
namespace {

// mkdtemp replaces the X's in place, so the string it was given holds the name of the new
// directory, which only this user can enter. An empty result means failure, with the reason in
// errno.
std::string temporary_directory() {
  std::string pattern = std::filesystem::temp_directory_path() / "tally_compare.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    return "";
  }
  return pattern;
}

// The first executable called `name` on PATH, or empty.
std::string find_on_path(const std::string& name) {
  // An unset PATH is treated as an empty one, which has no directories to try.
  const char* path = std::getenv("PATH");
  std::stringstream directories(path == nullptr ? "" : path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    // An empty entry in PATH stands for the current directory: "/usr/bin::/bin" tries /usr/bin,
    // then ".", then /bin.
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

}  // namespace

// Returns nothing on success and otherwise the reason. `done` needs at least one result, with the
// serial program first. Once the working directory exists, a failure skips the remaining steps but
// still reaches the removal at the end.
std::optional<std::string> plot_chart(const comparison& done, const std::string& path) {
  const std::string gnuplot = find_on_path("gnuplot");
  if (gnuplot.empty()) {
    return "gnuplot is not installed (on Debian: sudo apt-get install gnuplot-nox)";
  }
  const bool png = path.ends_with(".png");
  const std::string work = temporary_directory();
  if (work.empty()) {
    return std::string("no temporary directory: ") + std::strerror(errno);
  }
  // Only names of our own go into the script: a user's path could hold gnuplot
  // commands. The chart is drawn here and then copied to the path asked for.
  const std::string data_path = work + "/medians.dat";
  const std::string script_path = work + "/chart.gp";
  const std::string chart_path = work + (png ? "/chart.png" : "/chart.svg");
  std::string data;
  const double serial_median = done.results.front().median;
  for (std::size_t slot = 0; slot < done.results.size(); ++slot) {
    const program_result& result = done.results[slot];
    // The seconds the bound would allow, drawn as a mark over each parallel bar.
    const std::string bound_seconds =
        is_serial(result) ? "NaN" : formatted("%.4f", serial_median / result.bound);
    // The script refers to these columns by number: 1 slot, 2 name, 3 median, 4 min, 5 max, 6
    // speedup, 7 seconds at the bound. A change of order here has to be made there too.
    data += formatted("%zu %s %.4f %.4f %.4f %.2f %s\n", slot, result.name.c_str(),
                      result.median, result.min, result.max, result.speedup,
                      bound_seconds.c_str());
  }
  std::string script =
      png ? "set terminal pngcairo size 900,520 font 'sans,11'\n"
          : "set terminal svg size 900,520 font 'sans,11' background '#ffffff'\n";
  script += "set output '" + chart_path + "'\n";
  script += formatted(
      "set title 'Seconds of the count: median of %d %s, whiskers from min to max'\n",
      done.used.runs, done.used.runs == 1 ? "run" : "runs");
  // Without noenhanced, gnuplot would set an underscore in a name as a subscript. The 0.3 of the
  // bound's mark is half the box width of 0.6, so the mark spans its bar exactly. The speedup is
  // written just above the maximum, clear of the whisker.
  script +=
      "set termoption noenhanced\n"
      "set ylabel 'seconds'\n"
      "set yrange [0:*]\n"
      "set offsets 0.5, 0.5, graph 0.08, 0\n"
      "set boxwidth 0.6\n"
      "set style fill solid 0.5 border -1\n"
      "set key top right\n"
      "set grid ytics\n"
      "plot '" +
      data_path +
      "' using 1:3:xtic(2) with boxes lc rgb '#4477aa' title 'median', \\\n"
      "  '' using 1:3:4:5 with yerrorbars lc rgb 'black' pt -1 title 'min to max', "
      "\\\n"
      "  '' using 1:7:(0.3) with xerrorbars lc rgb '#cc3311' lw 2 pt -1 "
      "title 'what the schedule allows', \\\n"
      "  '' using 1:5:(sprintf('%.2f×', $6)) with labels offset 0,1 notitle\n";

  std::optional<std::string> failure = write_file_atomically(data_path, data);
  if (!failure) {
    failure = write_file_atomically(script_path, script);
  }
  if (!failure) {
    const child_outcome run =
        run_program(gnuplot, {script_path}, inherited_environment(), 60.0);
    // A gnuplot killed at the 60-second limit has started but keeps the exit status -1, so this
    // test catches it as well.
    if (!run.started || run.exit_status != 0) {
      failure = "gnuplot failed" + (run.err.empty() ? std::string() : ": " + run.err);
      while (!failure->empty() && failure->back() == '\n') {
        failure->pop_back();
      }
    }
  }
  if (!failure) {
    // Copied by content because a rename cannot cross file systems, and the temporary directory
    // may be on another one than `path`.
    std::FILE* chart = std::fopen(chart_path.c_str(), "rb");
    std::string contents;
    if (chart != nullptr) {
      char buffer[8192];
      for (std::size_t got = 0;
           (got = std::fread(buffer, 1, sizeof buffer, chart)) > 0;) {
        contents.append(buffer, got);
      }
      std::fclose(chart);
    }
    // A chart that is absent and one that is empty both end up as empty contents. `path` is then
    // not written, so a chart already there stays as it was.
    failure = contents.empty() ? std::optional<std::string>("gnuplot drew nothing")
                               : write_file_atomically(path, contents);
  }
  std::error_code ignored;
  // The overload with an error code does not throw, so a failed removal neither hides the result
  // nor changes it.
  std::filesystem::remove_all(work, ignored);
  return failure;
}

}  // namespace tally::compare
