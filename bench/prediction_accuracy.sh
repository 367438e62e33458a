#!/usr/bin/env bash
# How close each prediction comes to its measurement, run after run: N default runs
# of tally_compare, each parallel program's predicted speed-up against its measured
# one, in percent, with the costs and the transfer of each run and the seconds beyond
# the programs' own; then the probe and the per-round timings alone, timed as the
# runner runs them after a default run (one full probe, seven --team-start for each
# team, one --round-costs per recorded round).
# When the rounds fell into states of the machine, each state's prediction against its
# own measured speed-up too, and the worst such error over the runs.
# Usage: bench/prediction_accuracy.sh [RUNS] [tally_compare options...]
#        (after cmake --workflow --preset release; --dir DIR for another build's five;
#        KEEP=DIR to keep the exports)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shift || true
compare=build/release/programs/tally_compare
[ -x "$compare" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to read the exports" >&2; exit 1; }

. bench/exports_dir.sh
for run in $(seq "$runs"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(date +%s.%N)
  "$compare" "$@" --export-json "$work/run_$run.json" >/dev/null
  end=$(date +%s.%N)
  echo "$load $start $end" >"$work/meta_$run"
done

# The probe's commands alone, three times, under the default placement: the probe of
# the build compared (--dir), each of its teams' starts.
read -r directory recorded teams < <(python3 -c '
import json, sys
doc = json.load(open(sys.argv[1]))
teams = [str(team["threads"]) for team in doc["team_costs"] or []]
print(doc["settings"]["directory"], doc["settings"]["runs"], ",".join(teams))' "$work/run_1.json")
probe=$directory/tally_probe
for repetition in 1 2 3; do
  start=$(date +%s.%N)
  OMP_PROC_BIND=spread OMP_PLACES=cores "$probe" >/dev/null
  for team in ${teams//,/ }; do
    for _ in 1 2 3 4 5 6 7; do
      OMP_PROC_BIND=spread OMP_PLACES=cores "$probe" --team-start "$team" >/dev/null
    done
  done
  for _ in $(seq "$recorded"); do OMP_PROC_BIND=spread OMP_PLACES=cores "$probe" --round-costs >/dev/null; done
  end=$(date +%s.%N)
  echo "$start $end" >"$work/probe_$repetition"
done

python3 - "$work" "$runs" <<'PY'
import json, sys
work, runs = sys.argv[1], int(sys.argv[2])
worst = 0.0
worst_state = None
for run in range(1, runs + 1):
    doc = json.load(open(f"{work}/run_{run}.json"))
    load, start, end = open(f"{work}/meta_{run}").read().split()
    results = doc["results"]
    # The recorded runs' own wall time, and the warm-ups' at their medians.
    programs_seconds = sum(sum(r["wall_runs"]) + doc["settings"]["warmup"] * r["wall"]
                           for r in results)
    line = [f"run {run}: load {load}"]
    for r in results[1:]:
        if r["predicted_speedup"] is None:
            line.append(f"{r['program']} not explained")
            continue
        error = (r["predicted_speedup"] / r["speedup"] - 1.0) * 100.0
        worst = max(worst, abs(error))
        inside = {True: "in", False: "out", None: "-"}[r["measured_in_prediction"]]
        line.append(f"{r['program']} {r['speedup']:.2f} vs {r['predicted_speedup']:.2f} "
                    f"({error:+.1f}%, {inside})")
    costs = (doc["round_costs"] or {}).get("costs") or {}
    transfer = (costs.get("transfer_seconds") or {}).get("median")
    extra = float(end) - float(start) - programs_seconds
    line.append(f"transfer {transfer * 1e9:.0f} ns" if transfer else "no round costs")
    line.append(f"beyond the programs' own wall time {extra:.1f} s")
    print("; ".join(line))
    states = (doc.get("machine_states") or {}).get("states") or []
    for state in states if len(states) > 1 else []:
        errors = []
        for figures in state["programs"][1:]:
            if figures["predicted"] is None or not figures["speedup"]:
                continue
            error = (figures["predicted"] / figures["speedup"] - 1.0) * 100.0
            if len(state["rounds"]) >= 5:
                worst_state = max(worst_state or 0.0, abs(error))
            errors.append(f"{figures['program']} {figures['speedup']:.2f} vs "
                          f"{figures['predicted']:.2f} ({error:+.1f}%)")
        print(f"  {state['state']}, {len(state['rounds'])} rounds at "
              f"{state['transfer_seconds'] * 1e9:.0f} ns: " + "; ".join(errors))
print(f"worst prediction error over {runs} runs: {worst:.1f}%")
if worst_state is not None:
    print(f"worst prediction error within a state of five rounds or more: {worst_state:.1f}%")
alone = sorted(float(e) - float(s) for s, e in (open(f"{work}/probe_{r}").read().split() for r in (1, 2, 3)))
print(f"the probe and the per-round timings alone: {alone[1]:.2f} s (median of 3; {alone[0]:.2f} to {alone[2]:.2f} s)")
PY
