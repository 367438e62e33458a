#!/usr/bin/env bash
# How close the model comes on steps it was never shaped on: N steps none of the five
# run, drawn at random from every schedule, raise, chunk from 1 to 10^6 and team the
# usable CPUs allow, each built as the four parallel programs' step from this tree's
# HEAD with core/variants.hpp alone changed, run with tally_compare --export-json, and
# each program's measured speed-up set against the prediction for it.
# The steps are drawn and printed before the first build, so no result can shape them.
# Exits non-zero only when a build, a run or the reading of an export fails, never
# because the model missed.
# Usage: bench/held_out_accuracy.sh [--builds N] [--seed S] [--runs R]
#        (N builds, one drawn step each, 20 unless given; S repeats a draw, one from
#        the clock unless given; R is tally_compare's --runs, 10 unless given;
#        KEEP=DIR to keep the exports)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bench/held_out_accuracy.sh [--builds N] [--seed S] [--runs R]" >&2
  exit 2
}
builds=20
seed=""
runs=10
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --builds) builds=$2 ;;
    --seed) seed=$2 ;;
    --runs) runs=$2 ;;
    *) usage ;;
  esac
  shift 2
done
# Bounds as tally_compare takes --runs; a seed of up to 18 digits fits every Python.
[[ $builds =~ ^[1-9][0-9]{0,3}$ ]] || { echo "--builds: 1 to 9999" >&2; exit 2; }
if ! [[ $runs =~ ^[1-9][0-9]{0,3}$ ]] || [ "$runs" -gt 5000 ]; then
  echo "--runs: 1 to 5000" >&2
  exit 2
fi
[ -n "$seed" ] || seed=$(date +%s)
[[ $seed =~ ^[0-9]{1,18}$ ]] || { echo "--seed: a whole number of up to 18 digits" >&2; exit 2; }
for command in git cmake tar python3 setsid; do
  command -v "$command" >/dev/null || { echo "needs $command" >&2; exit 1; }
done

if [ -n "${KEEP:-}" ]; then
  mkdir -p -- "$KEEP"
  KEEP=$(cd -- "$KEEP" && pwd)
fi
# The name holds a space on purpose: every path below must survive one.
work=$(mktemp -d "${TMPDIR:-/tmp}/tally held out.XXXXXX")
child=""
cleanup() {
  if [ -n "$child" ]; then
    kill -TERM -- "-$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a command in a session of its own, its output to the file `$1`, so that a signal
# to this script ends it and everything it started before the tree is removed.
run_apart() {
  local log=$1
  shift
  setsid "$@" >"$log" 2>&1 </dev/null &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}

# Says what failed, with the end of its output when given, and stops with status 1.
fail() {
  echo "held_out_accuracy: $1" >&2
  [ -z "${2:-}" ] || tail -n 20 "$2" >&2
  exit 1
}

src="$work/source"
mkdir -p "$src"
git archive --format=tar HEAD | tar -x -C "$src"
cp -- "$src/core/variants.hpp" "$work/variants.hpp"
commit=$(git rev-parse --short HEAD)

# One helper for the three jobs Python does here: the draw, the table's change and
# the reading of an export, so that the table is parsed by one pattern.
cat >"$work/held_out.py" <<'PY'
import json, math, os, random, re, sys

ENTRY = re.compile(r'\{"(tally_\w+)",\s*\{schedule_kind::(\w+),\s*(-?\d+),\s*'
                   r'raise_kind::(\w+),\s*(-?\d+)\}\}')
RAISES = {"critical": "critical section", "atomic": "atomic update"}


def entries(text):
    found = [(m, (m.group(2), int(m.group(3)), m.group(4), int(m.group(5))))
             for m in ENTRY.finditer(text)]
    if not any(step[0] == "serial" for _, step in found) or \
       not any(step[0] != "serial" for _, step in found):
        sys.exit("core/variants.hpp: no serial and parallel entries in the form "
                 '{"name", {schedule_kind::..., chunk, raise_kind::..., team}}')
    return found


def draw(variants, builds, seed):
    # Every draw from rng.random() alone, whose sequence for a seed Python keeps.
    rng = random.Random(seed)
    usable = len(os.sched_getaffinity(0))
    used = {step for _, step in entries(open(variants).read())}
    drawn = []
    tries = 0
    while len(drawn) < builds:
        tries += 1
        if tries > 1000 * builds:
            sys.exit(f"only {len(drawn)} distinct steps the five do not run on "
                     f"{usable} CPUs")
        schedule = "static_blocks" if rng.random() < 0.5 else "dynamic"
        # Log-spread: each decade of chunks as likely as the next.
        chunk = min(10**6, max(1, round(10 ** (6 * rng.random()))))
        raise_ = "critical" if rng.random() < 0.5 else "atomic"
        team = 1 + min(usable - 1, int(usable * rng.random()))
        step = (schedule, chunk if schedule == "dynamic" else 0, raise_, team)
        if step not in used and step not in drawn:
            drawn.append(step)
    print(usable)
    for step in drawn:
        print(*step)


def change(pristine, target, schedule, chunk, raise_, team):
    text = open(pristine).read()
    changed = 0

    def replace(m):
        nonlocal changed
        if m.group(2) == "serial":
            return m.group(0)
        changed += 1
        return (f'{{"{m.group(1)}", {{schedule_kind::{schedule}, {chunk}, '
                f'raise_kind::{raise_}, {team}}}}}')

    entries(text)
    open(target, "w").write(ENTRY.sub(replace, text))
    print(changed)


def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and \
        math.isfinite(value)


def interval(value):
    if isinstance(value, list) and len(value) == 2 and all(map(number, value)):
        return value
    return None


def read(export, schedule, chunk, raise_, team, rows_file):
    try:
        doc = json.load(open(export))
        results = doc["results"]
        if not isinstance(results, list) or not all(isinstance(r, dict) for r in results):
            raise TypeError("results is not a list of objects")
        notes = [note["kind"] for note in doc.get("notes") or []]
    except (OSError, ValueError, KeyError, TypeError) as error:
        sys.exit(f"{export}: not an export: {error!r}")
    shown = "static" if schedule == "static_blocks" else f"dynamic,{chunk}"
    rows = []
    for result in results[1:]:
        name = result.get("program")
        built = (result.get("threads"), result.get("schedule"), result.get("raise"))
        if built != (team, shown, RAISES[raise_]):
            sys.exit(f"{export}: {name} says it runs {built}, not the step built")
        measured = result.get("speedup")
        if not number(measured) or measured <= 0:
            sys.exit(f"{export}: {name} has no measured speed-up")
        # A prediction is told only as a finite number; null, absent or anything
        # else is the model saying it cannot tell.
        predicted = result.get("predicted_speedup")
        told = number(predicted) and predicted > 0 and not result.get("not_explained")
        # A figure the model gives as a range it cannot tell within is a miss too.
        open_seconds = result.get("prediction_open_seconds")
        left_open = number(open_seconds) and open_seconds > 0
        rows.append({
            "step": f"{shown} {raise_}", "team": team, "program": name,
            "measured": measured, "measured_ci": interval(result.get("speedup_ci")),
            "predicted": predicted if told else None,
            "predicted_ci": interval(result.get("predicted_ci")) if told else None,
            "inside": result.get("measured_in_prediction") if told else None,
            "open": bool(told and left_open),
            "not_explained": result.get("not_explained")})
    if not rows:
        sys.exit(f"{export}: no parallel program")
    with open(rows_file, "a") as out:
        for row in rows:
            out.write(json.dumps(row) + "\n")
    # The notes' kinds, which say when other work held the CPUs the figures ran on.
    kinds = list(dict.fromkeys(str(kind) for kind in notes))
    print("notes: " + ", ".join(kinds) if kinds else "no notes")


def figure(value, ci):
    low_high = f" [{ci[0]:.2f}, {ci[1]:.2f}]" if ci else " [–]"
    return f"{value:.2f}{low_high}"


def report(rows_file, start_load, end_load, usable):
    rows = [json.loads(line) for line in open(rows_file)]
    table = [("step", "team", "program", "measured [interval]",
              "predicted [interval]", "error")]
    errors = []
    for row in rows:
        if row["predicted"] is None:
            predicted, error = "cannot tell", "–"
        elif row.get("open"):
            predicted = "cannot tell, " + figure(row["predicted"], row["predicted_ci"])
            error = f"({(row['predicted'] / row['measured'] - 1.0) * 100.0:+.1f}%)"
        else:
            percent = (row["predicted"] / row["measured"] - 1.0) * 100.0
            errors.append((abs(percent), percent, row))
            predicted = figure(row["predicted"], row["predicted_ci"])
            error = f"{percent:+.1f}%"
        table.append((row["step"], str(row["team"]), row["program"],
                      figure(row["measured"], row["measured_ci"]), predicted, error))
    widths = [max(len(line[column]) for line in table) for column in range(6)]
    for line in table:
        print("  ".join(cell.ljust(width) if column < 3 else cell.rjust(width)
                        for column, (cell, width) in enumerate(zip(line, widths))))
    print()
    total = len(rows)
    untold = total - len(errors)
    for limit in (3.0, 5.0):
        within = sum(1 for size, _, _ in errors if size <= limit)
        print(f"within {limit:.0f}%: {within} of {total}")
    if untold:
        print(f"cannot tell: {untold} of {total}, each counted as a miss")
        for row in rows:
            if row["predicted"] is None and row["not_explained"]:
                print(f"  {row['program']} on {row['step']}, {row['team']}: "
                      f"{row['not_explained']}")
    if errors:
        _, percent, row = max(errors, key=lambda entry: entry[0])
        print(f"worst: {percent:+.1f}%, {row['program']} on {row['step']} "
              f"with a team of {row['team']}")
    judged = [row["inside"] for row in rows if row["inside"] is not None]
    if judged:
        print(f"measured inside the predicted interval: {sum(judged)} of {len(judged)}")
    print(f"load average {start_load} at start, {end_load} at end, "
          f"on {usable} usable CPUs")


if __name__ == "__main__":
    job, arguments = sys.argv[1], sys.argv[2:]
    if job == "draw":
        draw(arguments[0], int(arguments[1]), int(arguments[2]))
    elif job == "change":
        change(arguments[0], arguments[1], arguments[2], int(arguments[3]),
               arguments[4], int(arguments[5]))
    elif job == "read":
        read(arguments[0], arguments[1], int(arguments[2]), arguments[3],
             int(arguments[4]), arguments[5])
    else:
        report(arguments[0], arguments[1], arguments[2], arguments[3])
PY
helper() { python3 "$work/held_out.py" "$@"; }

helper draw "$work/variants.hpp" "$builds" "$seed" >"$work/drawn" || fail "could not draw the steps"
usable=$(head -n 1 "$work/drawn")
mapfile -t steps < <(tail -n +2 "$work/drawn")
start_load=$(cut -d' ' -f1 /proc/loadavg)
echo "held-out steps of commit $commit, seed $seed, $usable usable CPUs, --runs $runs:"
for at in "${!steps[@]}"; do
  read -r schedule chunk raise team <<<"${steps[$at]}"
  [ "$schedule" = static_blocks ] && shown=static || shown="dynamic,$chunk"
  echo "  $((at + 1)). $shown $raise, team of $team"
done
echo

cd "$src"
run_apart "$work/configure.log" cmake --preset release || fail "configure failed" "$work/configure.log"
: >"$work/rows"
# A step whose build, run or export fails is named with its output's end and the next
# step goes on, so that one refusal does not lose the rest; the status is then 1.
failed=0
step_failed() {
  echo "build $1 of ${#steps[@]}: $2" >&2
  [ -z "${3:-}" ] || tail -n 20 "$3" >&2
  failed=$((failed + 1))
}
for at in "${!steps[@]}"; do
  read -r schedule chunk raise team <<<"${steps[$at]}"
  number=$((at + 1))
  changed=$(helper change "$work/variants.hpp" core/variants.hpp "$schedule" "$chunk" "$raise" "$team") ||
    fail "could not change core/variants.hpp"
  [ "$changed" -ge 1 ] || fail "core/variants.hpp: no parallel program changed"
  began=$SECONDS
  if ! run_apart "$work/build.log" cmake --build --preset release; then
    step_failed "$number" "the build failed" "$work/build.log"
    continue
  fi
  built=$SECONDS
  exported="$work/export $number.json"
  if ! run_apart "$work/run.log" build/release/programs/tally_compare --runs "$runs" \
    --export-json "$exported"; then
    step_failed "$number" "tally_compare failed" "$work/run.log"
    continue
  fi
  if ! notes=$(helper read "$exported" "$schedule" "$chunk" "$raise" "$team" "$work/rows"); then
    step_failed "$number" "its export could not be read"
    continue
  fi
  if [ -n "${KEEP:-}" ]; then
    cp -- "$exported" "$KEEP/" || fail "could not keep the export in $KEEP"
  fi
  echo "build $number of ${#steps[@]}: built in $((built - began)) s, run in $((SECONDS - built)) s," \
    "load average $(cut -d' ' -f1 /proc/loadavg); $notes"
done
echo

end_load=$(cut -d' ' -f1 /proc/loadavg)
if [ -s "$work/rows" ]; then
  helper report "$work/rows" "$start_load" "$end_load" "$usable" || fail "could not write the table"
fi
if [ "$failed" -eq "${#steps[@]}" ]; then
  fail "every build failed to build, run or be read"
elif [ "$failed" -gt 0 ]; then
  fail "$failed of ${#steps[@]} builds failed to build, run or be read; the table holds the rest"
fi
