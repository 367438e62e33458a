#!/usr/bin/env bash
# Tests the layer check: the tree as it is passes, and the same tree with one include
# planted upwards fails, naming it.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bash "$source_dir/scripts/check_layers.sh" "$source_dir" >/dev/null

for dir in "$source_dir"/*/; do
  name=$(basename "$dir")
  case $name in build | .git) continue ;; esac
  cp -r "$dir" "$scratch/$name"
done
# The check on `$scratch` must fail, saying `expected` (a grep pattern) of it; `what`
# names the fault planted.
expect_refused() {
  local what=$1 expected=$2
  if bash "$source_dir/scripts/check_layers.sh" "$scratch" 2>"$scratch/err"; then
    echo "$what passed the check" >&2
    exit 1
  fi
  grep -q "$expected" "$scratch/err" || {
    cat "$scratch/err" >&2
    exit 1
  }
}

echo '#include "report/report.hpp"' >>"$scratch/analysis/prediction.cpp"
expect_refused "an include from analysis/ up to report/" \
  "analysis/prediction.cpp:.*: analysis/ includes report/, not below it"

# A writer that counts rounds itself fails too, named.
cp "$source_dir/report/csv_export.cpp" "$scratch/report/csv_export.cpp"
cp "$source_dir/analysis/prediction.cpp" "$scratch/analysis/prediction.cpp"
echo 'bool decided(std::size_t rounds) { return rounds_decide(rounds); }' \
  >>"$scratch/report/csv_export.cpp"
expect_refused "a writer deciding from the rounds' count" \
  "report/csv_export.cpp:.*: a writer decides from the rounds' count"

# A name declared in another layer's namespace fails, named.
cp "$source_dir/report/csv_export.cpp" "$scratch/report/csv_export.cpp"
printf 'namespace tally::analysis {\nint stray = 0;\n}\n' >>"$scratch/report/csv_export.cpp"
expect_refused "a report/ name in tally::analysis" \
  "report/csv_export.cpp:.*: not in namespace tally::report"

