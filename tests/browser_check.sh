#!/usr/bin/env bash
# The HTML page in a real browser: makes a page from a short real run of the stock
# five with --what-if and --against, loads it in headless Chromium and checks it with
# tests/browser_check.py (no console error, no request out, a screenshot that is not
# blank with each chart drawn, the summary's medians as the JSON export gives them).
# Run from the repository's root after the test preset, which builds the --against
# build; `bash tests/browser_check.sh [BUILD_DIR [KEEP_DIR]]` keeps the page, its JSON
# and the screenshot in KEEP_DIR when given.
set -euo pipefail
build=${1:-build/test}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=${2:-$work}
mkdir -p "$keep"

"$build/programs/tally_compare" --runs 3 --warmup 0 --what-if --what-if-repeats 2 \
  --against "$build/tests/chunk_1000" \
  --export-html "$keep/report.html" --export-json "$keep/report.json" >"$work/report.txt"
python3 tests/browser_check.py "$keep/report.html" "$keep/report.json" "$keep/report.png" \
  rounds speedups ratios threads what-if
