#!/usr/bin/env bash
# What --export-html adds to a default run: the report is written before any export,
# so the time from the report's last byte to tally_compare's exit is what the exports
# (and the exit itself) take. Pairs of default runs, one with --export-html and one
# without, alternating, each on the same CPUs; the median of each and of their
# difference, with the page's size.
# Usage: bench/html_export_cost.sh [PAIRS [CPUS]]   (after cmake --workflow --preset release)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-5}
cpus=${2:-0-3}
programs=build/release/programs
[ -x "$programs/tally_compare" ] || { echo "build first: cmake --workflow --preset release" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to time the runs" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$programs/tally_compare" "$work" "$pairs" "$cpus" <<'PY'
import os, statistics, subprocess, sys, time

compare, work, pairs, cpus = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def after_report(extra):
    """Seconds from the report's last byte on standard output to the exit."""
    child = subprocess.Popen(["taskset", "-c", cpus, compare] + extra,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    last = None
    while chunk := os.read(child.stdout.fileno(), 1 << 16):
        last = time.monotonic()
    status = child.wait()
    ended = time.monotonic()
    if status != 0 or last is None:
        sys.exit(f"tally_compare {' '.join(extra)} failed with status {status}")
    return ended - last

page = os.path.join(work, "report.html")
with_page, without = [], []
for pair in range(pairs):
    with_page.append(after_report(["--export-html", page]))
    without.append(after_report([]))
    print(f"pair {pair + 1}: with the page {with_page[-1]:.3f} s, without {without[-1]:.3f} s",
          file=sys.stderr)
differences = [a - b for a, b in zip(with_page, without)]
print(f"after the report, median of {pairs} default runs each on CPUs {cpus}: "
      f"with --export-html {statistics.median(with_page):.3f} s, without "
      f"{statistics.median(without):.3f} s; the page adds {statistics.median(differences):.3f} s "
      f"(most {max(differences):.3f} s); page {os.path.getsize(page) / 1024:.0f} KiB")
PY
