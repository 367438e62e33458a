// tally_par_d: two threads taking chunks of 100 candidates, each raise one atomic add.
#include "core/count_run.hpp"
#include "parallel/count_steps.hpp"

int main() { return tally::run_count_and_report(tally::parallel::chunked_atomic_count); }
