// tally_compare: the five programs side by side.
#include "cli/command_line.hpp"

int main(int argc, char** argv) { return tally::cli::run_command_line(argc, argv); }
