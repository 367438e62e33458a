# tally::warnings: the warning set every target of the project is built with.
add_library(tally_warnings INTERFACE)
add_library(tally::warnings ALIAS tally_warnings)

target_compile_options(tally_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  # 32-bit counts and bounds: a silent narrowing or sign change is a wrong count.
  -Wconversion -Wsign-conversion
  # Locals of the test and the loop share short names; shadowing hides mistakes.
  -Wshadow
  -Wdouble-promotion
  -Wold-style-cast
  -Wnon-virtual-dtor
  -Wcast-align
  -Wnull-dereference
  $<$<BOOL:${TALLY_WERROR}>:-Werror>)
