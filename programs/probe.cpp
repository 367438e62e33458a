// tally_probe: the parallel steps thread by thread and the constructs' costs, as JSON.
#include "probe/probe_run.hpp"

int main(int argc, char** argv) { return tally::probe::run_probe(argc, argv); }
