// tally_par_d: chunks to whichever thread is free, each raise one atomic add.
// Its step, as every program's, is in core/variants.hpp.
#include "core/count_run.hpp"
#include "core/program_note.hpp"
#include "parallel/count_steps.hpp"

TALLY_PROGRAM_NOTE("tally_par_d");

int main() {
  return tally::core::run_count_and_report(
      tally::parallel::count_step<tally::core::step_of("tally_par_d")>);
}
