#!/usr/bin/env bash
# How far the what-if sweep can be trusted, run after run: each measured two-thread
# step against the five programs that run the same step, measured in the same run;
# the model's error in every cell measured on its own team's costs, the cells beyond
# 5% that the report names and those it does not; and the sweep's own seconds.
# Usage: bench/what_if_accuracy.sh [RUNS] [tally_compare options...]
#        (after cmake --workflow --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
compare=build/release/programs/tally_compare
[ -x "$compare" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to read the exports" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in $(seq "$runs"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(date +%s.%N)
  "$compare" "$@" >/dev/null
  middle=$(date +%s.%N)
  "$compare" "$@" --what-if --export-json "$work/run_$run.json" >/dev/null
  end=$(date +%s.%N)
  echo "$load $start $middle $end" >"$work/meta_$run"
done

python3 - "$work" "$runs" <<'PY'
import json, sys
work, runs = sys.argv[1], int(sys.argv[2])
for run in range(1, runs + 1):
    doc = json.load(open(f"{work}/run_{run}.json"))
    load, start, middle, end = map(float, open(f"{work}/meta_{run}").read().split())
    swept = doc["what_if_measured"]
    if swept is None or swept["failure"]:
        print(f"run {run}: no sweep: {swept and swept['failure']}")
        continue
    cells = {(c["schedule"], c["raise"], c["threads"]): c for c in swept["cells"]}
    line = [f"run {run}: load {load:.2f}"]
    for program in doc["results"][1:]:
        cell = cells.get((program["schedule"], program["raise"], program["threads"]))
        if cell is None or not cell["measured"]:
            line.append(f"{program['program']} no measured cell")
            continue
        gap = (cell["speedup"] / program["speedup"] - 1.0) * 100.0
        seconds = sorted(cell["seconds"])[len(cell["seconds"]) // 2]
        faster = (program["median"] / seconds - 1.0) * 100.0
        line.append(f"{program['program']} {program['speedup']:.2f}, sweep {cell['speedup']:.2f} "
                    f"({gap:+.1f}%; its seconds {faster:+.1f}% faster)")
    print("; ".join(line))
    # The two speed-ups have different references: tally_serial's runs, and the
    # sweep's one-thread step in its own process.
    serial = doc["results"][0]["median"]
    print(f"  references: tally_serial {serial:.3f} s, the sweep's one-thread step "
          f"{swept['reference_seconds']:.3f} s ({(serial / swept['reference_seconds'] - 1) * 100:+.1f}%)")
    measured = [c for c in swept["cells"] if c["measured"]]
    beyond = [c for c in measured if abs(c["error_percent"]) > 5.0]
    unnamed = [c for c in beyond if c["miss"] is None]
    worst = max(measured, key=lambda c: abs(c["error_percent"]))
    print(f"  model within 5% in {len(measured) - len(beyond)} of {len(measured)} measured cells; "
          f"worst {worst['schedule']} {worst['raise']} on {worst['threads']}: {worst['error_percent']:+.1f}%; "
          f"beyond 5% and not named: {len(unnamed)}")
    plain, with_sweep = middle - start, end - middle
    print(f"  default {plain:.1f} s, with --what-if {with_sweep:.1f} s: the sweep about {with_sweep - plain:.1f} s")
PY
echo "each run: the default command, then the same with --what-if; the sweep's own time is the difference"
