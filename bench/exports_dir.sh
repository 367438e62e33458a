# Sourced by the benches that export runs: sets `work`, the directory for the exports,
# KEEP=DIR when given, to read a run again afterwards, else a temporary one removed on
# exit.
if [ -n "${KEEP:-}" ]; then
  mkdir -p "$KEEP"
  work=$KEEP
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
