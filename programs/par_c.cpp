// tally_par_c: two threads taking one candidate at a time, raises in the critical
// section.
#include "core/count_run.hpp"
#include "parallel/count_steps.hpp"

int main() {
  return tally::run_count_and_report(tally::parallel::dynamic_critical_count);
}
