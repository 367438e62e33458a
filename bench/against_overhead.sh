#!/usr/bin/env bash
# What --against adds: the five's own seconds by hand, under a default tally_compare
# and on both sides of tally_compare --against the same build, rounds alternating,
# medians per program; and the wall time of the default command against the same
# command with --against.
# Usage: bench/against_overhead.sh [ROUNDS]   (after cmake --workflow --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
programs=build/release/programs
[ -x "$programs/tally_compare" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to read the exports" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=(tally_serial tally_par_a tally_par_b tally_par_c tally_par_d)
for round in $(seq "$rounds"); do
  for name in "${names[@]}"; do
    OMP_PROC_BIND=spread OMP_PLACES=cores "$programs/$name" |
      sed -n 's/^Found [0-9]* primes in \([0-9.]*\) seconds$/\1/p' >>"$work/hand_$name"
  done
  start=$(date +%s.%N)
  "$programs/tally_compare" --export-json "$work/alone_$round.json" >/dev/null
  middle=$(date +%s.%N)
  "$programs/tally_compare" --against "$programs" --export-json "$work/against_$round.json" >/dev/null
  end=$(date +%s.%N)
  echo "$start $middle $end $(cut -d' ' -f1 /proc/loadavg)" >"$work/wall_$round"
done

python3 - "$work" "$rounds" "${names[@]}" <<'PY'
import json, statistics, sys
work, rounds, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def seconds(document):
    return {r["program"]: r["median"] for r in document["results"]}
hand = {n: statistics.median(float(x) for x in open(f"{work}/hand_{n}")) for n in names}
alone, dir_side, against_side, walls = {n: [] for n in names}, {n: [] for n in names}, {n: [] for n in names}, []
for round in range(1, rounds + 1):
    one = json.load(open(f"{work}/alone_{round}.json"))
    two = json.load(open(f"{work}/against_{round}.json"))
    for n, s in seconds(one).items(): alone[n].append(s)
    for n, s in seconds(two).items(): dir_side[n].append(s)
    for n, s in seconds(two["against"]).items(): against_side[n].append(s)
    start, middle, end, load = map(float, open(f"{work}/wall_{round}").read().split())
    walls.append((middle - start, end - middle, load))
print(f"{'program':13} {'by hand':>8} {'default':>8} {'--dir':>8} {'--against':>10}   (ratios to by hand)")
for n in names:
    h = hand[n]
    a, d, g = (statistics.median(v[n]) for v in (alone, dir_side, against_side))
    print(f"{n:13} {h:8.3f} {a / h:8.3f} {d / h:8.3f} {g / h:10.3f}")
for round, (one, two, load) in enumerate(walls, 1):
    print(f"round {round}: load {load:.2f}; default {one:.1f} s, with --against {two:.1f} s: {two / one:.2f} times")
print(f"medians over {rounds} rounds; each round the five by hand, the default command, then --against the same build")
PY
