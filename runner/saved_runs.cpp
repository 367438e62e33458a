// An earlier run is read before any run is made, so that a file that cannot serve
// wastes no measuring; the gate is recorded for the export as it is judged.
#include "runner/saved_runs.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "analysis/baseline_change.hpp"
#include "analysis/run_fields.hpp"
#include "core/variants.hpp"
#include "text/formatted.hpp"

namespace tally::compare {
namespace {

// The gate's threshold and the programs it finds slower, in `done`'s record for the
// export.
void record_gate(comparison& done, double fail_if_slower) {
  done.record.gate_percent = fail_if_slower;
  for (const baseline_change& change : gated_slower(done, fail_if_slower)) {
    done.record.gate_slower.push_back(change.name);
  }
}

}  // namespace

earlier_run read_earlier_run(const std::string& path, bool gated) {
  earlier_run read = read_baseline(path);
  // A run's five run in the same rounds, and the speed-ups pair them round by round:
  // programs of unlike numbers of runs would pair some rounds and drop the rest.
  for (const earlier_program& entry : read.results) {
    const earlier_program& first = read.results.front();
    if (entry.seconds.size() != first.seconds.size()) {
      throw baseline_error(formatted(
          "holds %zu runs of %s and %zu of %s, where every program of a run has as many",
          entry.seconds.size(), entry.name.c_str(), first.seconds.size(),
          first.name.c_str()));
    }
  }
  if (gated) {
    check_gateable(read);
  }
  return read;
}

std::vector<baseline_change> gated_slower(const comparison& done, double fail_if_slower) {
  if (!(done.baseline && fail_if_slower >= 0.0)) {
    return {};
  }
  return slower_beyond(*done.baseline, fail_if_slower);
}

void set_against_baseline(comparison& done, const earlier_run& earlier,
                          double fail_if_slower) {
  done.baseline = compare_with_baseline(done, earlier, run_fields(done));
  record_gate(done, fail_if_slower);
}

comparison saved_runs_comparison(const earlier_run& earlier, const earlier_run& later,
                                 run_record record, double fail_if_slower) {
  // The later run as the runs of one would be held, in the programs' order, tally_serial
  // first; one it lacks has no seconds and is set aside as missing.
  comparison done;
  for (const program_variant& listed : program_variants) {
    program_result result;
    result.name = listed.name;
    for (const earlier_program& entry : later.results) {
      if (entry.name == listed.name) {
        result.seconds = entry.seconds;
        result.threads = entry.threads;
      }
    }
    done.results.push_back(result);
  }
  done.states = states_of_export(later);
  // Only its file says how the later run was made: no model of it holds its settings.
  done.baseline = compare_with_baseline(done, earlier, later.fields);
  // Missing is what the earlier run lacks; what the later lacks is its results' own.
  std::erase_if(done.baseline->missing, [&](const std::string& name) {
    return std::any_of(earlier.results.begin(), earlier.results.end(),
                       [&](const earlier_program& entry) { return entry.name == name; });
  });
  done.record = std::move(record);
  done.record.saved_path = later.path;
  record_gate(done, fail_if_slower);
  return done;
}

}  // namespace tally::compare
