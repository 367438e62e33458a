#!/usr/bin/env bash
# How often the gate cries wolf and how often it catches a change, as the docs'
# measurements were taken. RUNS times, SPACING seconds apart: a paired gate of
# COPY_DIR (the same five as STOCK_DIR, copied) against STOCK_DIR, then one of
# CHANGED_DIR (a build whose step is slower) against STOCK_DIR, both at
# --fail-if-slower PERCENT (default 1). Then the stock runs read back: each one's
# export set against the next one's with --compare, the gate across two separate runs at
# 1% and at 3%, the threshold none of them would have failed, and how often two default
# runs of one build gave the same verdicts.
# Usage: bench/paired_gate.sh STOCK_DIR COPY_DIR CHANGED_DIR [RUNS] [SPACING] [options...]
#        (after cmake --workflow --preset release; run under taskset -c CPUS to keep to
#        a few CPUs of a shared machine, one measurement at a time; COMPARE=path for
#        another tally_compare; KEEP=DIR to keep the exports; PERCENT=N)
set -euo pipefail
cd "$(dirname "$0")/.."
compare=${COMPARE:-build/release/programs/tally_compare}
[ -x "$compare" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to read the exports" >&2; exit 1; }
[ $# -ge 3 ] || { sed -n '2,14p' "$0" >&2; exit 2; }
stock=$1
copy=$2
changed=$3
runs=${4:-20}
spacing=${5:-60}
shift $(($# < 5 ? $# : 5))
percent=${PERCENT:-1}
. bench/exports_dir.sh

# The gate's outcome of one export, and tally_par_d's pair, in a line.
pair_summary() {
  python3 - "$1" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
gate = doc.get("gate") or {}
pairs = {p["program"]: p for p in doc["pairs"]}
d = pairs["tally_par_d"]
ci = d["ci"] or [float("nan")] * 2
worst = max((p for p in doc["pairs"] if p["ci"]), key=lambda p: p["ci"][0])
print(f"gate {gate.get('outcome')}; tally_par_d {100 * (d['ratio'] - 1):+.2f}% "
      f"[{100 * (ci[0] - 1):+.2f}%, {100 * (ci[1] - 1):+.2f}%] {d['verdict']}; nearest "
      f"{worst['program']} low {100 * (worst['ci'][0] - 1):+.2f}%")
PY
}

aa_failed=0
ab_caught=0
for run in $(seq "$runs"); do
  for kind in aa ab; do
    against=$copy
    [ "$kind" = ab ] && against=$changed
    load=$(cut -d' ' -f1 /proc/loadavg)
    status=0
    "$compare" --dir "$stock" --against "$against" --fail-if-slower "$percent" \
      --export-json "$work/$kind-$run.json" "$@" >"$work/$kind-$run.txt" \
      2>"$work/$kind-$run.err" || status=$?
    case "$kind:$status" in
      aa:3) aa_failed=$((aa_failed + 1)) ;;
      ab:3) ab_caught=$((ab_caught + 1)) ;;
      *:0) ;;
      *) echo "run $run $kind: exit status $status" >&2; cat "$work/$kind-$run.err" >&2; exit 1 ;;
    esac
    echo "$(date -u +%H:%M:%S) run $run $kind: exit $status, load $load; $(pair_summary "$work/$kind-$run.json")"
  done
  [ "$run" -lt "$runs" ] && sleep "$spacing"
done
echo "paired at ${percent}%: the copy failed $aa_failed of $runs, the change was caught in $ab_caught of $runs"

# The same stock runs as separate sessions: each against the next.
for gate in 1 3; do
  failed=0
  for run in $(seq $((runs - 1))); do
    status=0
    "$compare" --compare "$work/aa-$run.json" "$work/aa-$((run + 1)).json" \
      --fail-if-slower "$gate" --export-json "$work/across-$gate-$run.json" \
      >/dev/null 2>"$work/across-$gate-$run.err" || status=$?
    [ "$status" -eq 3 ] && failed=$((failed + 1))
    [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { cat "$work/across-$gate-$run.err" >&2; exit 1; }
  done
  echo "across separate runs at ${gate}%: $failed of $((runs - 1)) failed"
done
python3 - "$work" "$runs" <<'PY'
import json, sys
work, runs = sys.argv[1], int(sys.argv[2])
# The threshold a speed-up's change must fall past, whole interval and all, to fail:
# the largest a gate could have had and still failed one of the pairs.
worst = 0.0
for run in range(1, runs):
    doc = json.load(open(f"{work}/across-1-{run}.json"))
    for change in doc["baseline"]["programs"]:
        ci = change.get("speedup_ci")
        if ci:
            worst = max(worst, -ci[1])
print(f"across separate runs, a threshold of {worst:.2f}% or more would have failed none")
def verdicts(run):
    doc = json.load(open(f"{work}/aa-{run}.json"))
    found = set()
    for v in doc["verdicts"]:
        if "faster" in v and "tally_par_b" not in (v["faster"], v["slower"]):
            found.add((v["faster"], v["slower"]))
    return found
pairs = [(run, run + 1) for run in range(1, runs, 2)]
agree = sum(verdicts(a) == verdicts(b) for a, b in pairs)
print(f"default verdicts alike in {agree} of {len(pairs)} pairs of runs")
for a, b in pairs:
    print(f"  runs {a} and {b}: {sorted(verdicts(a))} / {sorted(verdicts(b))}")
PY
