#!/usr/bin/env bash
# Checks that no include points up the layers: each folder may include only its own
# headers and those of the folders listed for it, which lie below it; that each
# layer's names are in its own namespace; and that no writer in report/ or charts/
# counts rounds for itself. Run from the repository's
# root, or give the root as the first argument. Exit status 1 names every fault.
set -euo pipefail
root=${1:-.}

# The layers, bottom to top, each with the folders it may include.
declare -A may_include=(
  [core]="core"
  [parallel]="core parallel"
  [statistics]="statistics"
  [text]="core text"
  [views]="core text views"
  [probe]="core parallel statistics views probe"
  [process]="core process"
  [inputs]="core text views inputs"
  [analysis]="core statistics text views inputs analysis"
  [runner]="core statistics text views process inputs analysis runner"
  [charts]="core statistics text views process inputs analysis charts"
  [report]="core statistics text views inputs analysis charts report"
  [cli]="core statistics text views process inputs analysis runner report charts cli"
)

status=0
for layer in "${!may_include[@]}"; do
  [ -d "$root/$layer" ] || { echo "check_layers: no folder $layer/" >&2; status=1; continue; }
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$rest")
    if [[ " ${may_include[$layer]} " != *" $target "* ]]; then
      echo "check_layers: ${file#"$root"/}:$line: $layer/ includes $target/, not below it" >&2
      status=1
    fi
  done < <(grep -HnE '^#include "[^/"]+/' "$root/$layer"/*.hpp "$root/$layer"/*.cpp 2>/dev/null || true)
done
# A folder of sources the order does not know is a layer no one placed.
for dir in "$root"/*/; do
  name=$(basename "$dir")
  case $name in programs | tests | bench | build | docs | scripts | cmake) continue ;; esac
  if compgen -G "$dir*.[ch]pp" >/dev/null && [ -z "${may_include[$name]+set}" ]; then
    echo "check_layers: $name/ holds sources but has no place in the layer order" >&2
    status=1
  fi
done
# The analysis decides once whether the rounds allow an interval or a verdict; a writer
# that counts rounds for itself can come to another answer than the others.
while IFS= read -r hit; do
  echo "check_layers: ${hit#"$root"/}: a writer decides from the rounds' count" >&2
  status=1
done < <(grep -HnE 'rounds_decide|fewest_rounds_to_judge' "$root"/report/*.[ch]pp \
  "$root"/charts/*.[ch]pp 2>/dev/null || true)
# Each layer's names live in its own namespace, so that a name says where it lives.
for layer in "${!may_include[@]}"; do
  while IFS= read -r hit; do
    echo "check_layers: ${hit#"$root"/}: not in namespace tally::$layer" >&2
    status=1
  done < <(grep -HnE '^namespace tally(::|\s*\{)' "$root/$layer"/*.hpp "$root/$layer"/*.cpp \
    2>/dev/null | grep -vE ":namespace tally::$layer(::[a-z_]+)* \{" || true)
done
[ $status -eq 0 ] && echo "check_layers: every include points down, every layer in its namespace"
exit $status
