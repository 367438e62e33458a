// tally_par_a: two threads, one fixed block each, raises in the critical section.
#include "core/count_run.hpp"
#include "parallel/count_steps.hpp"

int main() { return tally::run_count_and_report(tally::parallel::static_critical_count); }
