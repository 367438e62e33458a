// The figures are the programs' own reported seconds; process wall time and
// processor use are shown beside them to tell when a measurement is suspect.
#include "compare/report.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "compare/child_run.hpp"
#include "compare/formatted.hpp"

namespace tally::compare {
namespace {

// Turns a finished comparison into a terminal report, JSON, CSV and Markdown text, and a chart
// drawn by gnuplot. The four text functions only build and return strings; write_file_atomically
// and plot_chart are where files get written. Running with one thread is what marks a result as
// serial, and the terminal and Markdown tables then show dashes for its bound and efficiency.
// plot_chart works in a private temporary directory and hands its data, its script and the
// finished picture to write_file_atomically.
bool is_serial(const program_result& result) { return result.threads == 1; }

// A bar of eighth blocks: the full width is as many times the serial speed as the
// program has threads.
std::string speedup_bar(const program_result& result) {
  constexpr int width = 16;
  static const char* const eighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  // The clamp keeps the bar within 16 cells even when the speed-up exceeds the thread count.
  const double fraction = std::clamp(result.speedup / result.threads, 0.0, 1.0);
  // Sixteen cells of eight steps make 128 steps. A speed-up of 1.9 on 2 threads gives 0.95, so
  // 121.6 rounds to 122: 15 full cells and two eighths.
  const auto total_eighths = static_cast<int>(std::lround(fraction * width * 8));
  std::string bar;
  for (int cell = 0; cell < total_eighths / 8; ++cell) {
    bar += "█";
  }
  // Entry 0 is empty, so a length that is a whole number of cells, the full bar included, adds
  // nothing here.
  bar += eighths[total_eighths % 8];
  return bar;
}

// Five runs and one warm-up give "5 runs each after 1 warm-up, interleaved".
std::string runs_phrase(const settings& used) {
  std::string phrase =
      std::to_string(used.runs) + (used.runs == 1 ? " run" : " runs") + " each";
  if (used.warmup_runs == 0) {
    phrase += " without warm-up";
  } else {
    phrase += " after " + std::to_string(used.warmup_runs) +
              (used.warmup_runs == 1 ? " warm-up" : " warm-ups");
  }
  return phrase + ", interleaved";
}

std::string placement_phrase(binding placement) {
  switch (placement) {
    case binding::spread:
      return "2 threads spread over cores";
    case binding::close:
      return "2 threads on neighbouring cores";
    case binding::none:
      return "2 threads placed by the system";
  }
  // Reached only by a value outside the three enumerators. With no default case, the compiler can
  // warn when an enumerator is added but not handled.
  return "";
}

// Creates the directory and leaves its removal to the caller. mkdtemp fills in the X's in place,
// so the returned string is the real name. On failure the result is empty and plot_chart takes the
// reason from errno.
std::string temporary_directory() {
  std::string pattern = std::filesystem::temp_directory_path() / "tally_compare.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    return "";
  }
  return pattern;
}

// The first executable called `name` on PATH, or empty.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path == nullptr ? "" : path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    // An empty PATH entry means the current directory: "/usr/bin::/bin" tries "./gnuplot" second.
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

}  // namespace

std::string terminal_report(const comparison& done) {
  std::string text = "tally_compare: " + runs_phrase(done.used) + "; " +
                     placement_phrase(done.used.placement) + "; " +
                     std::to_string(done.host.cores) + " cores" +
                     (done.host.cpu.empty() ? "" : " (" + done.host.cpu + ")") +
                     "; built with " + done.host.compiler + "\n";
  text += formatted("all five agree: %d primes in %d - %d\n\n", done.prime_count,
                    done.range_start, done.range_end);
  // "±" is two bytes but one column, so %7s pads this heading to only six columns, which matches
  // the %6.3f used for the deviation in the rows.
  text += formatted("%-13s %10s %7s %7s %7s %9s %6s %11s %9s %8s\n", "program",
                    "median [s]", "min", "max", "± MAD", "speed-up", "bound",
                    "efficiency", "wall [s]", "cpu use");
  // Collected apart from the rows so that the notes follow the whole table instead of breaking it
  // up.
  std::string notes;
  for (const program_result& result : done.results) {
    const std::string bound = is_serial(result) ? "–" : formatted("%.2f", result.bound);
    const std::string efficiency =
        is_serial(result) ? "–" : formatted("%.0f%%", result.efficiency * 100.0);
    // The dash is one column in three bytes, which printf would count as three.
    const auto padded = [](const std::string& cell, int columns) {
      const bool wide = cell == "–";
      return std::string(static_cast<std::size_t>(std::max(
                             0, columns - (wide ? 1 : static_cast<int>(cell.size())))),
                         ' ') +
             cell;
    };
    text += formatted("%-13s %10.3f %7.3f %7.3f %6.3f %9.2f ", result.name.c_str(),
                      result.median, result.min, result.max, result.mad, result.speedup);
    text += padded(bound, 6) + " " + padded(efficiency, 11);
    text += formatted(" %9.3f %8.2f", result.wall_median, result.cpu_use_median);
    text += (is_serial(result) ? "" : "  " + speedup_bar(result)) + "\n";

    // Two threads that are both kept busy use about 2 processors and two sharing one core about 1;
    // the limit lies midway.
    if (!is_serial(result) && result.cpu_use_median < 1.5) {
      notes += formatted(
          "note: %s used %.2f processors while it ran: its two threads seem to have "
          "shared one core, so its speed-up says little\n",
          result.name.c_str(), result.cpu_use_median);
    }
    // The bound counts work only; passing it by more than noise means the
    // measurement, not the schedule, is off.
    if (!is_serial(result) && result.speedup > result.bound * 1.01) {
      // With a bound of 1.90 the limit is 1.919, so 1.91 passes as noise and 1.92 gets this note.
      notes += formatted(
          "note: %s reached %.2f, above the %.2f its schedule allows: treat its "
          "figures as suspect\n",
          result.name.c_str(), result.speedup, result.bound);
    }
    // Unlike the two checks above, this one covers serial programs too. The checks are
    // independent, so one program can collect several notes.
    if (result.efficiency > 1.0) {
      notes += formatted(
          "note: %s is %.0f%% efficient, more than %d threads can give: treat its "
          "figures as suspect\n",
          result.name.c_str(), result.efficiency * 100.0, result.threads);
    }
  }
  if (!notes.empty()) {
    text += "\n" + notes;
  }
  return text;
}

std::string json_export(const comparison& done) {
  // ordered_json keeps the keys in the order written here. Starting from an explicit array makes
  // an empty comparison export [] and not null.
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const program_result& result : done.results) {
    // A braced list made up entirely of pairs that begin with a string becomes a JSON object. The
    // numbers go in unrounded, unlike those of the CSV and Markdown exports.
    results.push_back({
        {"program", result.name},
        {"threads", result.threads},
        {"count", done.prime_count},
        {"seconds", result.seconds},
        {"median", result.median},
        {"min", result.min},
        {"max", result.max},
        {"mad", result.mad},
        {"speedup", result.speedup},
        {"bound", result.bound},
        {"efficiency", result.efficiency},
        {"wall", result.wall_median},
        {"cpu_use", result.cpu_use_median},
        {"wall_runs", result.wall_seconds},
        {"cpu_use_runs", result.cpu_use},
    });
  }
  const nlohmann::ordered_json document = {
      {"settings",
       {{"runs", done.used.runs},
        {"warmup", done.used.warmup_runs},
        {"bind", binding_name(done.used.placement)},
        {"timeout", done.used.timeout_seconds},
        {"directory", done.used.directory}}},
      {"machine",
       {{"cores", done.host.cores},
        {"cpu", done.host.cpu},
        {"compiler", done.host.compiler}}},
      {"range", {{"start", done.range_start}, {"end", done.range_end}}},
      {"count", done.prime_count},
      {"results", results},
  };
  return document.dump(2) + "\n";
}

std::string csv_export(const comparison& done) {
  std::string text =
      "program,count,runs,median,min,max,mad,speedup,bound,efficiency,wall,cpu_use\n";
  for (const program_result& result : done.results) {
    // The fields must stay in the header's order. The runs column counts the seconds recorded, not
    // the runs asked for, and names are written unquoted, so they must hold no comma.
    text += formatted("%s,%d,%zu,%.3f,%.3f,%.3f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n",
                      result.name.c_str(), done.prime_count, result.seconds.size(),
                      result.median, result.min, result.max, result.mad, result.speedup,
                      result.bound, result.efficiency, result.wall_median,
                      result.cpu_use_median);
  }
  return text;
}

std::string markdown_export(const comparison& done) {
  std::string text =
      "| Program | Median [s] | Min [s] | Max [s] | ± MAD [s] | Speed-up | Bound | "
      "Efficiency |\n|:---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const program_result& result : done.results) {
    text += formatted("| `%s` | %.3f | %.3f | %.3f | %.3f | %.2f | ", result.name.c_str(),
                      result.median, result.min, result.max, result.mad, result.speedup);
    // Finishes the row left open above; both branches must supply exactly two cells and the line
    // end.
    text += is_serial(result)
                ? "– | – |\n"
                : formatted("%.2f | %.0f%% |\n", result.bound, result.efficiency * 100.0);
  }
  return text;
}

std::optional<std::string> write_file_atomically(const std::string& path,
                                                 const std::string& contents) {
  // The temporary file shares the target's directory, because rename cannot move a file from one
  // file system to another.
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    return std::string(std::strerror(errno));
  }
  std::size_t written = 0;
  // write may accept only part of the data, so each pass continues from what was taken. Empty
  // contents skip the loop and still produce an empty file.
  while (written < contents.size()) {
    const ssize_t wrote = write(fd, contents.data() + written, contents.size() - written);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      // The reason is copied first because close and unlink may change errno.
      const std::string reason = std::strerror(errno);
      close(fd);
      unlink(temporary.c_str());
      return reason;
    }
    written += static_cast<std::size_t>(wrote);
  }
  // mkstemp makes the file private; an export is an ordinary file.
  const mode_t mask = umask(0);
  umask(mask);
  // A mask of 022 gives 0644.
  fchmod(fd, static_cast<mode_t>(0666) & ~mask);
  // Some write errors surface only at close, so the rename waits for it to succeed; after a failed
  // close the old file at the path stays untouched.
  if (close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    return reason;
  }
  return std::nullopt;
}

std::optional<std::string> plot_chart(const comparison& done, const std::string& path) {
  const std::string gnuplot = find_on_path("gnuplot");
  if (gnuplot.empty()) {
    return "gnuplot is not installed (on Debian: sudo apt-get install gnuplot-nox)";
  }
  // Any other ending is drawn as SVG.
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
  // The first result must exist and be the serial program, since the allowed times below are
  // derived from its median.
  const double serial_median = done.results.front().median;
  for (std::size_t slot = 0; slot < done.results.size(); ++slot) {
    const program_result& result = done.results[slot];
    // The seconds the bound would allow, drawn as a mark over each parallel bar.
    const std::string bound_seconds =
        is_serial(result) ? "NaN" : formatted("%.4f", serial_median / result.bound);
    // The plot command refers to these columns by number, 1 for the slot to 7 for the bound's
    // seconds. They are split at blanks, so a name must contain none.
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
  // noenhanced prints an underscore in a name as it is, not as a subscript. The marks reach 0.3 to
  // either side, matching the box width of 0.6, and the speed-up labels sit just above each
  // maximum.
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

  // From here each step runs only if no earlier one failed, and none returns early, so the removal
  // of the directory at the end is always reached.
  std::optional<std::string> failure = write_file_atomically(data_path, data);
  if (!failure) {
    failure = write_file_atomically(script_path, script);
  }
  if (!failure) {
    const child_outcome run =
        run_program(gnuplot, {script_path}, inherited_environment(), 60.0);
    if (!run.started || run.exit_status != 0) {
      failure = "gnuplot failed" + (run.err.empty() ? std::string() : ": " + run.err);
      // Trailing newlines of gnuplot's own message are dropped so that the reason ends cleanly.
      while (!failure->empty() && failure->back() == '\n') {
        failure->pop_back();
      }
    }
  }
  // The picture reaches the requested path only once it is complete, so a failed drawing leaves an
  // earlier chart there intact. A missing file and an empty one both count as nothing drawn.
  if (!failure) {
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
    failure = contents.empty() ? std::optional<std::string>("gnuplot drew nothing")
                               : write_file_atomically(path, contents);
  }
  // The error_code overload reports through its argument instead of throwing, so a failed clean-up
  // does not replace the chart's own result.
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return failure;
}

}  // namespace tally::compare
