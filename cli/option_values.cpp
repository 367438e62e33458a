// Each value is refused in words of its own, naming what it could be, rather than in
// CLI11's; numbers are read as decimals only.
#include "cli/option_values.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "inputs/machine_state.hpp"
#include "text/colour.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::cli {
namespace {

// Whether `value`, given to an option that takes one, starts as an option does: it is
// then most likely the next option taken for a value (`--export-json
// --fail-if-slower` would drop the gate). `-` alone is no option.
bool starts_as_an_option(const std::string& value) {
  return value.starts_with('-') && value != "-";
}

// Why `path`, given for a file or a directory, cannot name one, or nothing. An empty
// one would silently name no file; one that starts as an option does is refused, and
// a file so named is written ./-name. `-` alone is standard output's name for the
// exports.
std::string why_not_a_path(const std::string& path) {
  if (path.empty()) {
    return "the path is empty";
  }
  if (starts_as_an_option(path)) {
    return text::quoted(path, 80) +
           " starts with -, as an option does; a file so named is " +
           text::quoted("./" + path, 80);
  }
  return "";
}

// --bind's modes by their names, in the order the help lists them: the one table the
// option reads a name by and shows the modes from, with binding_name's names.
const std::vector<std::pair<std::string, inputs::binding>> placements = [] {
  std::vector<std::pair<std::string, inputs::binding>> named;
  for (const inputs::binding mode :
       {inputs::binding::spread, inputs::binding::close, inputs::binding::none}) {
    named.emplace_back(binding_name(mode), mode);
  }
  return named;
}();

// The settings that place the threads: OpenMP's, libgomp's, and those of LLVM's
// run-time (which reads GOMP_CPU_AFFINITY too), where topology settings change what
// a place is.
constexpr const char* placement_settings[] = {
    "OMP_PROC_BIND", "OMP_PLACES",        "GOMP_CPU_AFFINITY",   "KMP_AFFINITY",
    "KMP_HW_SUBSET", "KMP_PLACE_THREADS", "KMP_TOPOLOGY_METHOD", "KMP_CPUINFO_FILE"};

// --color's names, in the order the help lists them.
const std::vector<std::pair<std::string, text::colour_choice>> colour_names = {
    {"auto", text::colour_choice::automatic},
    {"always", text::colour_choice::always},
    {"never", text::colour_choice::never}};

}  // namespace

CLI::Validator programs_directory() {
  return CLI::Validator(
      [](const std::string& path) {
        if (const std::string why = why_not_a_path(path); !why.empty()) {
          return why;
        }
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
          return path + ": " + std::strerror(errno);
        }
        if (!S_ISDIR(status.st_mode)) {
          return path + ": not a directory";
        }
        return std::string();
      },
      "");
}

// CLI11's own conversion takes 010 for eight and 0x10 for sixteen.
CLI::Validator whole_number(std::int32_t least, std::int32_t most) {
  return CLI::Validator(
      [least, most](std::string& text) {
        const bool negative = text.starts_with('-');
        const std::string digits = negative ? text.substr(1) : text;
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
          return "Value " + text + " is not a whole number";
        }
        const std::size_t first =
            std::min(digits.find_first_not_of('0'), digits.size() - 1);
        const std::string plain = (negative ? "-" : "") + digits.substr(first);
        // Ten digits or more are out of range whatever they say.
        const long long value = plain.size() < 11 ? std::stoll(plain) : most + 1LL;
        if (value < least || value > most) {
          return text::formatted("Value %s is not between %d and %d", text.c_str(), least,
                                 most);
        }
        text = plain;
        return std::string();
      },
      "");
}

CLI::Validator decimal_number(double least, double most, const char* unit) {
  return CLI::Validator(
      [least, most, unit](std::string& text) {
        const std::size_t point = text.find('.');
        const std::string whole = text.substr(0, point);
        const std::string fraction =
            point == std::string::npos ? "" : text.substr(point + 1);
        const auto all_digits = [](const std::string& part) {
          return std::all_of(part.begin(), part.end(),
                             [](char c) { return c >= '0' && c <= '9'; });
        };
        const std::size_t digits = whole.size() + fraction.size();
        if (whole.starts_with('-') && digits > 1 && all_digits(whole.substr(1)) &&
            all_digits(fraction)) {
          return text::formatted("Value %s is negative, where it takes %.10g to %.10g %s",
                                 text.c_str(), least, most, unit);
        }
        if (digits == 0 || !all_digits(whole) || !all_digits(fraction)) {
          return "Value " + text + " is not a decimal number of " + unit;
        }
        const double seconds = std::strtod(text.c_str(), nullptr);
        if (seconds < least || seconds > most) {
          return text::formatted("Value %s is not between %.10g and %.10g %s",
                                 text.c_str(), least, most, unit);
        }
        return std::string();
      },
      "");
}

std::string placement_names(std::string_view between, std::string_view last) {
  std::string names;
  for (std::size_t at = 0; at < placements.size(); ++at) {
    names += at == 0 ? std::string_view() : at + 1 < placements.size() ? between : last;
    names += placements[at].first;
  }
  return names;
}

// A binding's number passes CLI11's own check as well, and is no name.
CLI::Validator placement_name() {
  const CLI::CheckedTransformer to_binding(placements);
  return CLI::Validator(
      [to_binding](std::string& mode) {
        const bool named =
            std::any_of(placements.begin(), placements.end(),
                        [&](const auto& placement) { return placement.first == mode; });
        return named
                   ? to_binding(mode)
                   : text::quoted(mode, 40) + " is not " + placement_names(", ", " or ");
      },
      "");
}

CLI::Validator passed_setting() {
  return CLI::Validator(
      [](const std::string& setting) {
        const std::size_t equals = setting.find('=');
        const std::string name = setting.substr(0, equals);
        const bool plain_name =
            !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) == 0 &&
            std::all_of(name.begin(), name.end(), [](char c) {
              return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
            });
        if (equals == std::string::npos || !plain_name) {
          return text::quoted(setting, 80) + " is not NAME=VALUE";
        }
        // Each run-time's own ways of placing threads: any of them would put the
        // threads elsewhere than the header, derived from --bind, says.
        for (const char* placement : placement_settings) {
          if (name == placement) {
            return name + " is the placement: set it with --bind";
          }
        }
        return std::string();
      },
      "");
}

CLI::Validator file_path() { return CLI::Validator(why_not_a_path, ""); }

CLI::Validator run_name() {
  return CLI::Validator(
      [](const std::string& name) {
        if (name.empty()) {
          return std::string("the name is empty");
        }
        // `--name --fail-if-slower 5` would otherwise name the run and drop the gate.
        if (starts_as_an_option(name)) {
          return text::quoted(name, longest_run_name) +
                 " starts with -, as an option does; a name may not";
        }
        if (name.size() > longest_run_name) {
          return text::formatted("the name is longer than %zu bytes", longest_run_name);
        }
        return text::displayed(name, longest_run_name) == name
                   ? std::string()
                   : std::string("the name is not UTF-8 text without control characters");
      },
      "");
}

CLI::Validator chart_name() {
  return CLI::Validator(
      [](const std::string& path) {
        return path.ends_with(".svg") || path.ends_with(".png")
                   ? std::string()
                   : std::string("the chart's file name must end in .svg or .png");
      },
      "");
}

// As with --bind, CLI11's own check would take the choices' numbers too.
CLI::Validator colour_name() {
  const CLI::CheckedTransformer to_choice(colour_names);
  return CLI::Validator(
      [to_choice](std::string& name) {
        const bool named =
            std::any_of(colour_names.begin(), colour_names.end(),
                        [&](const auto& choice) { return choice.first == name; });
        return named ? to_choice(name)
                     : text::quoted(name, 40) + " is not auto, always or never";
      },
      "");
}

}  // namespace tally::cli
