#!/usr/bin/env bash
# The five of this tree's HEAD with tally_par_d alone made slower by a fixed amount of
# work: DIVISIONS dependent integer divisions after each prime it finds (27 unless
# given, about 3% of its seconds on a 15-CPU x86-64 machine). The work is the same in
# every round and every state of the machine, unlike a change of chunk, whose
# hand-outs cost more with the cache line far; so a gate's catch rate measures the
# gate, not the machine. Its count and its output are the stock ones; its tally_probe
# times the stock step, so its "why" is the stock tally_par_d's.
# Usage: bench/slower_build.sh OUT_DIR [DIVISIONS]
#        (OUT_DIR must not exist; it receives the five and tally_probe)
set -euo pipefail
[ $# -ge 1 ] && [ $# -le 2 ] || { sed -n '2,11p' "$0" >&2; exit 2; }
# From where it was called, before the tree becomes the working directory.
out=$(realpath -m -- "$1")
cd "$(dirname "$0")/.."
divisions=${2:-27}
[[ $divisions =~ ^[1-9][0-9]{0,3}$ ]] || { echo "DIVISIONS: 1 to 9999" >&2; exit 2; }
[ ! -e "$out" ] || { echo "$out exists: give a new directory" >&2; exit 2; }
for command in git cmake tar; do
  command -v "$command" >/dev/null || { echo "needs $command" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
git archive HEAD | tar -x -C "$work"
cat >"$work/programs/par_d.cpp" <<EOF
// tally_par_d with $divisions dependent divisions after each prime it finds.
#include "core/count_run.hpp"
#include "core/program_note.hpp"
#include "parallel/count_steps.hpp"

TALLY_PROGRAM_NOTE("tally_par_d");

namespace {
std::int32_t slower_test(std::int32_t candidate) {
  const std::int32_t found = tally::core::is_prime(candidate);
  if (found != 1) {
    return found;
  }
  // Each quotient picks the next divisor: the divisions cannot overlap or be folded
  // away.
  std::int32_t chain = candidate;
  for (std::int32_t k = 0; k < $divisions; ++k) {
    chain = candidate / ((chain & 7) + 3);
  }
  return chain < 0 ? 2 : 1;
}
}  // namespace

int main() {
  return tally::core::run_count_and_report(
      tally::parallel::count_with<slower_test, tally::core::step_of("tally_par_d")>);
}
EOF
cmake -S "$work" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DTALLY_TESTS=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" --target tally_serial tally_par_a tally_par_b \
  tally_par_c tally_par_d tally_probe >/dev/null
mkdir -p -- "$out"
for program in tally_serial tally_par_a tally_par_b tally_par_c tally_par_d tally_probe; do
  cp -- "$work/build/programs/$program" "$out/"
done
echo "built in $out: tally_par_d with $divisions divisions after each prime it finds"
