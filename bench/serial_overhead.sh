#!/usr/bin/env bash
# tally_serial against the same steps written as plain C (gcc -O2): the ratio of
# the medians of their own reported seconds, the runs interleaved in one go.
# Usage: bench/serial_overhead.sh [RUNS]   (after cmake --workflow --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
serial=build/release/programs/tally_serial
[ -x "$serial" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/plain_serial" bench/plain_serial.c -lm

seconds() { "$1" | sed -n 's/^Found [0-9]* primes in \([0-9.]*\) seconds$/\1/p'; }
for _ in $(seq "$runs"); do
  seconds "$serial" >>"$work/tally"
  seconds "$work/plain_serial" >>"$work/plain"
done
median() { sort -n "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
tally=$(median "$work/tally")
plain=$(median "$work/plain")
echo "tally_serial median ${tally} s, plain C median ${plain} s over ${runs} interleaved runs"
awk -v t="$tally" -v p="$plain" 'BEGIN {printf "tally_serial / plain C = %.3f\n", t / p}'
