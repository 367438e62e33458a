// The probe's run: the instrumented steps, the constructs' costs or the sweep, as one
// JSON document on standard output for tally_compare to read.
#pragma once

namespace tally::probe {

// With no argument: each parallel step run plain and instrumented on the fixed range,
// then the costs of hand-outs, critical sections and atomic updates. With
// `--team-start` alone: only the cost of the process's first parallel region, for
// a fresh process each time. With `--round-costs` alone: the constructs' costs in the
// programs' own loops on a slice, and the time of a cache line's transfer between the
// team's threads, quick enough for every round. With `--sweep`: every step of the
// what-if sweep the usable CPUs allow (no more than `--usable CPUS` when given), timed
// over the fixed range `--repeats N` times
// (sweep_default_repetitions), each seen once thread by thread, and the constructs'
// costs at each team's size; with `--progress` also, on standard error, a line after
// each run saying how far it is. Returns the exit status for `main`: 0
// after the document was written, 1 when it could not be (a line on standard error says
// why), 2 for any other argument.
int run_probe(int argc, char** argv);

}  // namespace tally::probe
