// An earlier run is read before any run is made, so that a file that cannot serve
// wastes no measuring; the gate is recorded for the export as it is judged.
#include "runner/saved_runs.hpp"

#include <utility>

#include "analysis/baseline_change.hpp"
#include "core/variants.hpp"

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
                          const std::vector<exported_field>& now, double fail_if_slower) {
  done.baseline = compare_with_baseline(done, earlier, now);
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
      }
    }
    done.results.push_back(result);
  }
  done.baseline = compare_with_baseline(done, earlier, later.fields);
  done.record = std::move(record);
  done.record.saved_path = later.path;
  record_gate(done, fail_if_slower);
  return done;
}

}  // namespace tally::compare
