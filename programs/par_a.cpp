// tally_par_a: the static split with raises in the critical section.
// Its step, as every program's, is in core/variants.hpp.
#include "core/count_run.hpp"
#include "core/program_note.hpp"
#include "parallel/count_steps.hpp"

TALLY_PROGRAM_NOTE("tally_par_a");

int main() {
  return tally::core::run_count_and_report(
      tally::parallel::count_step<tally::core::step_of("tally_par_a")>);
}
