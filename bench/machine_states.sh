#!/usr/bin/env bash
# What judging by the machine's state gives, as the docs' measurements were taken.
#   precision: TRIES runs of `--runs 5 --precision 2 --max-runs 40`, each try's exit
#     status, runs, widest interval, the rounds of each state and its seconds, then
#     how many reached it.
#   gate: one run of BASELINE_RUNS runs (default 10) exported as the baseline, then
#     RUNS default runs against it with --fail-if-slower 3, SPACING seconds apart, each
#     run's exit status, the speed-ups it calls slower and its line naming the states it
#     compared; with CHANGED_DIR (the five of another build, say tally_par_d at chunks
#     of 1), a run of that build against the same baseline after each, so that how
#     often the change is caught is seen over the same hour's states.
# Usage: bench/machine_states.sh precision [TRIES] [tally_compare options...]
#        bench/machine_states.sh gate [RUNS] [SPACING] [CHANGED_DIR] [options...]
#        (after cmake --workflow --preset release; run under taskset -c CPUS to keep
#        to a few CPUs of a shared machine; COMPARE=path for another tally_compare;
#        KEEP=DIR to keep the exports, BASELINE_RUNS=N for the gate's baseline)
set -euo pipefail
cd "$(dirname "$0")/.."
compare=${COMPARE:-build/release/programs/tally_compare}
[ -x "$compare" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to read the exports" >&2; exit 1; }
mode=${1:-}
shift || true
. bench/exports_dir.sh

# One export's states and figures in a line: its precision, the rounds of each state.
summary() {
  python3 - "$1" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
precision = doc["precision"] or {}
states = doc.get("machine_states")
if states:
    counts = ", ".join(f"{s['state']} {len(s['rounds'])} round{'s' if len(s['rounds']) != 1 else ''} at {s['transfer_seconds'] * 1e9:.0f} ns"
                       for s in states["states"])
else:
    counts = "no state known"
par_c = doc["results"][3]
line = [f"runs {precision.get('runs', doc['settings']['runs'])}"]
if precision:
    line.append(f"widest ±{precision['widest']:.2f}%")
line.append(counts)
line.append(f"tally_par_c {par_c['speedup']:.2f} [{par_c['speedup_ci'][0]:.2f}, {par_c['speedup_ci'][1]:.2f}]")
compared = (doc.get("baseline") or {}).get("states_compared")
if compared:
    line.append(compared)
gate = doc.get("gate")
if gate:
    line.append(f"gate {gate['outcome']}" + (f" ({', '.join(gate['slower'])})" if gate["slower"] else ""))
print("; ".join(line))
PY
}

case "$mode" in
  precision)
    tries=${1:-5}
    shift || true
    reached=0
    for try in $(seq "$tries"); do
      load=$(cut -d' ' -f1 /proc/loadavg)
      start=$(date +%s.%N)
      status=0
      "$compare" --runs 5 --precision 2 --max-runs 40 "$@" \
        --export-json "$work/try_$try.json" >/dev/null 2>"$work/err_$try" || status=$?
      end=$(date +%s.%N)
      [ "$status" -eq 0 ] && reached=$((reached + 1))
      printf 'try %d: load %s, exit %d, %.0f s; %s\n' "$try" "$load" "$status" \
        "$(echo "$end - $start" | bc)" "$(summary "$work/try_$try.json")"
      [ -s "$work/err_$try" ] && sed 's/^/  /' "$work/err_$try"
    done
    echo "--precision 2 reached within 40 runs in $reached of $tries tries"
    ;;
  gate)
    runs=${1:-5}
    spacing=${2:-0}
    changed=${3:-}
    shift 3 || shift $#
    caught=0
    "$compare" "$@" --runs "${BASELINE_RUNS:-10}" --export-json "$work/base.json" >/dev/null
    echo "baseline $(date -u +%H:%M:%S): $(summary "$work/base.json")"
    for run in $(seq "$runs"); do
      [ "$run" -gt 1 ] && sleep "$spacing"
      status=0
      "$compare" "$@" --baseline "$work/base.json" --fail-if-slower 3 \
        --export-json "$work/run_$run.json" >"$work/out_$run" 2>"$work/err_$run" || status=$?
      echo "run $run $(date -u +%H:%M:%S): exit $status; $(summary "$work/run_$run.json")"
      [ -s "$work/err_$run" ] && sed 's/^/  /' "$work/err_$run"
      if [ -n "$changed" ]; then
        status=0
        "$compare" --dir "$changed" "$@" --baseline "$work/base.json" --fail-if-slower 3 \
          --export-json "$work/changed_$run.json" >"$work/out_changed_$run" \
          2>"$work/err_changed_$run" || status=$?
        [ "$status" -eq 3 ] && caught=$((caught + 1))
        echo "changed build $run: exit $status; $(summary "$work/changed_$run.json")"
        [ -s "$work/err_changed_$run" ] && sed 's/^/  /' "$work/err_changed_$run"
      fi
    done
    if [ -n "$changed" ]; then
      echo "the changed build was caught (exit 3) in $caught of $runs runs"
    fi
    ;;
  *)
    echo "usage: $0 precision [TRIES] [options...] | gate [RUNS] [SPACING] [CHANGED_DIR] [options...]" >&2
    exit 2
    ;;
esac
