// The run's steps with its clock and streams passed in, so tests can drive them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/candidates.hpp"
#include "core/count_run.hpp"

namespace tally::core {

// `read_ticks()` gives whole milliseconds from a fixed zero point; `out` gets the
// four lines; `err` gets the one-line message if `out` fails; `program_name`
// starts that message. Returns the exit status, as `run_count_and_report`.
template <typename ReadTicks>
int run_count_and_report_on(count_step_fn count_step, ReadTicks read_ticks,
                            std::FILE* out, std::FILE* err, const char* program_name) {
  std::int32_t range_start = 0;
  std::int32_t range_end = 0;
  std::int32_t prime_count = 0;
  init_range(range_start, range_end, prime_count);

  // The first failure's errno names the reason; later ones only repeat it.
  int write_errno = 0;
  bool write_failed = false;
  const auto note_write = [&](bool ok) {
    if (!ok && !write_failed) {
      write_failed = true;
      write_errno = errno;
    }
  };

  note_write(std::fprintf(out, range_line_format, range_start, range_end) >= 0);
  const std::int32_t count_start_ticks = read_ticks();
  count_step(range_start, range_end, prime_count);
  const std::int32_t count_end_ticks = read_ticks();
  const double count_seconds =
      static_cast<double>(count_end_ticks - count_start_ticks) / ticks_per_second;
  note_write(std::fprintf(out, result_line_format, prime_count, count_seconds) >= 0);

  // Buffered output fails only when it is flushed: flush here, while the failure
  // can still change the exit status.
  errno = 0;
  note_write(std::fflush(out) == 0);
  note_write(std::ferror(out) == 0);
  if (!write_failed) {
    return 0;
  }
  if (write_errno != 0) {
    std::fprintf(err, "%s: write error: %s\n", program_name, std::strerror(write_errno));
  } else {
    std::fprintf(err, "%s: write error\n", program_name);
  }
  return 1;
}

}  // namespace tally::core
