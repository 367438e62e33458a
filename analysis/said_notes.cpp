// Merging is by kind, as a reader scans the notes for what they say rather than whom:
// the figures of a kind said as one range, its programs named once.
#include "analysis/said_notes.hpp"

#include <algorithm>
#include <map>
#include <string_view>

#include "analysis/build_pairs.hpp"
#include "analysis/results.hpp"
#include "text/display.hpp"
#include "text/formatted.hpp"
#include "text/quantities.hpp"

namespace tally::analysis {
namespace {

// How much a note of each kind changes what the figures mean, most first: figures that
// cannot be trusted, then a machine that did not hold still, then what the rounds'
// states and the model add. A kind not listed comes last.
constexpr std::string_view notes_by_weight[] = {
    "no_processor",   "fewer_threads",     "beyond_cpus",
    "shared_core",    "cpus_busy",         "above_bound",
    "too_efficient",  "team_reference",    "stderr",
    "one_core",       "load_rose",         "governor",
    "noise_floor",    "disturbed_rounds",  "far_rounds",
    "missed_by_load", "pair_disagreement", "drift",
    "outliers",       "cost_moved",        "predicted_above_bound"};

std::size_t weight_of(std::string_view kind) {
  const auto found =
      std::find(std::begin(notes_by_weight), std::end(notes_by_weight), kind);
  return static_cast<std::size_t>(found - std::begin(notes_by_weight));
}

// The kinds before the machine's first are about figures that cannot be trusted.
bool suspect_kind(std::string_view kind) {
  return weight_of(kind) < weight_of("one_core");
}

// `text` as said of the other build's: after its directory.
std::string in_other(const comparison& done, const std::string& text) {
  return "in " + text::displayed(done.against->used.directory, 200) + ": " + text;
}

// The programs of `done` named in `names`, as few words as say them: "all four parallel
// programs" when they are every parallel one, else each by name.
std::string programs_text(const comparison& done, const std::vector<std::string>& names) {
  std::size_t parallel = 0;
  bool only_parallel = true;
  for (const program_result& result : done.results) {
    parallel += is_serial(result) ? 0U : 1U;
  }
  for (const std::string& name : names) {
    const program_result* result = result_named(done, name);
    only_parallel = only_parallel && result != nullptr && !is_serial(*result);
  }
  static constexpr const char* counts[] = {"", "", "two", "three", "four", "five"};
  const auto count = [](std::size_t n) {
    return n < std::size(counts) ? std::string(counts[n]) : std::to_string(n);
  };
  if (names.size() == done.results.size() && names.size() > 2) {
    return "all " + count(names.size());
  }
  if (only_parallel && names.size() == parallel && parallel > 2) {
    return "all " + count(parallel) + " parallel programs";
  }
  return listed(names);
}

// From the least to the most of `figures`, each as `format` writes it, followed by
// `unit` once: "2.4–7.2%", or one figure when all show alike.
std::string figures_text(std::vector<double> figures, const char* format,
                         const char* unit) {
  std::sort(figures.begin(), figures.end());
  const std::string least = text::formatted(format, figures.front());
  const std::string most = text::formatted(format, figures.back());
  // A range from below zero reads wrongly with a dash: "-5.2 to -3.7%".
  const char* between = figures.front() < 0.0 ? " to " : "–";
  return (least == most ? least : least + between + most) + unit;
}

// A note and whether it is the other build's.
struct build_note {
  const note* noted = nullptr;
  bool other = false;
};

// The programs `notes` concern, of this build and the other: each build's as
// `programs_text` says them, "of both builds" when they are the same.
std::string concerned(const comparison& done, const std::vector<build_note>& notes) {
  std::vector<std::string> here;
  std::vector<std::string> there;
  for (const build_note& entry : notes) {
    (entry.other ? there : here).push_back(entry.noted->program);
  }
  if (there.empty()) {
    return programs_text(done, here);
  }
  const comparison& other = *done.against;
  if (here.empty()) {
    return programs_text(other, there) + " of --against";
  }
  if (here == there) {
    return programs_text(done, here) + " of both builds";
  }
  return programs_text(done, here) + " and, of --against, " + programs_text(other, there);
}

// The notes of one kind said once for every program they concern.
std::string merged_note(const comparison& done, const std::vector<build_note>& notes) {
  const build_note& first = notes.front();
  const std::string first_text =
      first.other ? in_other(done, first.noted->text) : first.noted->text;
  if (notes.size() == 1) {
    return first_text;
  }
  std::vector<double> figures;
  for (const build_note& entry : notes) {
    figures.push_back(entry.noted->figure);
  }
  const std::string& kind = first.noted->kind;
  const std::string who = concerned(done, notes);
  if (kind == "drift") {
    // Each note of the kind is beyond the noise floor, which --why says.
    return who + " drifted by " + figures_text(figures, "%+.1f", "%") +
           ": the machine changed while they ran";
  }
  if (kind == "outliers") {
    return who + " each had " + figures_text(figures, "%.0f", "") +
           (std::all_of(figures.begin(), figures.end(),
                        [](double runs) { return runs == 1.0; })
                ? " run"
                : " runs") +
           " far from their medians: something disturbed them";
  }
  // Both builds ran in the same rounds, so in the same groups.
  if (const std::string far = far_transfer_range(done);
      kind == "far_rounds" && !far.empty()) {
    return who + " ran " + figures_text(figures, "%.1f", "%") +
           text::formatted(" slower in %zu far rounds of %zu (cache line ",
                           far_transfers(done).size(), done.round_costs.size()) +
           far + ")";
  }
  // Said of the first, the others named beside it.
  return first_text + "; likewise " +
         concerned(done, std::vector<build_note>(notes.begin() + 1, notes.end()));
}

}  // namespace

std::vector<said_note> brief_notes(const comparison& done) {
  // Beside another build, where a pair's ratio and its medians' quotient part ways.
  std::vector<note> disagreements;
  for (const build_pair& pair : done.pairs) {
    if (std::string line = pair_disagreement(done, pair); !line.empty()) {
      disagreements.push_back({"pair_disagreement", pair.name, std::move(line)});
    }
  }
  std::vector<build_note> all;
  for (const note& noted : done.notes) {
    all.push_back({&noted, false});
  }
  for (const note& noted : disagreements) {
    all.push_back({&noted, false});
  }
  // The machine's notes are said once, in this build's; the other's own are its
  // programs', its noise floor and the rounds its own probe found disturbed.
  if (done.against) {
    for (const note& noted : done.against->notes) {
      if (!noted.program.empty() || noted.kind == "noise_floor" ||
          noted.kind == "disturbed_rounds") {
        all.push_back({&noted, true});
      }
    }
  }
  // Notes of a kind on programs are merged; one on the run as a whole stands alone.
  std::map<std::pair<std::size_t, std::string>, std::vector<build_note>> by_kind;
  std::vector<std::pair<std::size_t, std::string>> order;
  for (const build_note& entry : all) {
    const note& noted = *entry.noted;
    const std::string group =
        noted.program.empty() ? noted.kind + "\n" + noted.text + (entry.other ? "\n" : "")
                              : noted.kind;
    const auto key = std::make_pair(weight_of(noted.kind), group);
    if (by_kind[key].empty()) {
      order.push_back(key);
    }
    by_kind[key].push_back(entry);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<said_note> said;
  for (const auto& key : order) {
    const std::string& kind = by_kind[key].front().noted->kind;
    said.push_back({kind, merged_note(done, by_kind[key]), suspect_kind(kind)});
  }
  return said;
}

std::vector<std::string> full_notes(const comparison& done) {
  std::vector<std::string> lines;
  for (const note& noted : done.notes) {
    lines.push_back(noted.text);
  }
  if (done.against) {
    for (const note& noted : done.against->notes) {
      if (!noted.program.empty() || noted.kind == "noise_floor") {
        lines.push_back(in_other(done, noted.text));
      }
    }
  }
  return lines;
}

std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t at = 0; at < items.size(); ++at) {
    text += (at == 0 ? "" : at + 1 == items.size() ? " and " : ", ") + items[at];
  }
  return text;
}

std::vector<double> far_transfers(const comparison& done) {
  std::vector<double> far;
  if (done.transfer_groups_seen) {
    for (const std::size_t round : done.transfer_groups_seen->far) {
      if (round < done.round_costs.size()) {
        far.push_back(done.round_costs[round].transfer_seconds);
      }
    }
  }
  return far;
}

std::string far_transfer_range(const comparison& done) {
  const std::vector<double> far = far_transfers(done);
  if (far.empty()) {
    return "";
  }
  const auto [least, most] = std::minmax_element(far.begin(), far.end());
  return text::time_range(*least, *most);
}

}  // namespace tally::analysis
