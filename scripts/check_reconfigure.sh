#!/usr/bin/env bash
# A configure of a built tree must leave it built: configures PRESET again and fails
# when the build that follows compiles or links anything. Run from the repository's
# root after `cmake --workflow --preset PRESET`; `bash scripts/check_reconfigure.sh
# [PRESET]`, test by default.
set -euo pipefail
preset=${1:-test}
cmake --preset "$preset" >/dev/null
built=$(cmake --build --preset "$preset")
# Make and Ninja both name each object they compile and each target they link.
if work=$(grep -E 'Building|Linking' <<<"$built"); then
  printf 'a second configure of the %s preset rebuilt %d files:\n%s\n' "$preset" \
    "$(wc -l <<<"$work")" "$work" >&2
  exit 1
fi
echo "a second configure of the $preset preset rebuilt nothing"
