#!/usr/bin/env bash
# Whether tally_compare disturbs what it measures: the programs' own seconds when
# run by hand and when run by tally_compare, alternating, medians per program.
# Usage: bench/runner_overhead.sh [ROUNDS]   (after cmake --workflow --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
programs=build/release/programs
[ -x "$programs/tally_compare" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=(tally_serial tally_par_a tally_par_b tally_par_c tally_par_d)
for _ in $(seq "$rounds"); do
  for name in "${names[@]}"; do
    OMP_PROC_BIND=spread OMP_PLACES=cores "$programs/$name" |
      sed -n 's/^Found [0-9]* primes in \([0-9.]*\) seconds$/\1/p' >>"$work/hand_$name"
  done
  "$programs/tally_compare" --runs 1 --warmup 0 --bind spread --export-csv "$work/round.csv" >/dev/null
  awk -F, -v dir="$work" 'NR > 1 {print $4 >> (dir "/runner_" $1)}' "$work/round.csv"
done

median() { sort -n "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '%-13s %10s %12s %8s\n' program "by hand" "by runner" ratio
for name in "${names[@]}"; do
  hand=$(median "$work/hand_$name")
  runner=$(median "$work/runner_$name")
  awk -v n="$name" -v h="$hand" -v r="$runner" 'BEGIN {printf "%-13s %10.3f %12.3f %8.3f\n", n, h, r, r / h}'
done
echo "medians of $rounds rounds, each round the five by hand then the five under tally_compare"
