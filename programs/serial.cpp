// tally_serial: counts the primes of the fixed range on one thread.
#include "core/candidates.hpp"
#include "core/count_run.hpp"
#include "core/program_note.hpp"

TALLY_PROGRAM_NOTE("tally_serial");

int main() { return tally::core::run_count_and_report(tally::core::serial_count); }
