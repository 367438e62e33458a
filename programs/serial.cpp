// tally_serial: counts the primes of the fixed range on one thread.
#include "core/candidates.hpp"
#include "core/count_run.hpp"

int main() { return tally::run_count_and_report(tally::serial_count); }
