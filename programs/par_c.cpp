// tally_par_c: one candidate at a time to whichever thread is free.
// Its step, as every program's, is in core/variants.hpp.
#include "core/count_run.hpp"
#include "core/program_note.hpp"
#include "parallel/count_steps.hpp"

TALLY_PROGRAM_NOTE("tally_par_c");

int main() {
  return tally::core::run_count_and_report(
      tally::parallel::count_step<tally::core::step_of("tally_par_c")>);
}
