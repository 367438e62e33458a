// tally_par_b: built as tally_par_a, so that two runs of one build can be compared.
#include "core/count_run.hpp"
#include "parallel/count_steps.hpp"

int main() { return tally::run_count_and_report(tally::parallel::static_critical_count); }
