// Tests that a run's fields made from the model are those its JSON export gives when
// read back, and that a run set against its own export finds nothing that differs.
#include "analysis/run_fields.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "analysis/baseline_change.hpp"
#include "core/variants.hpp"
#include "inputs/baseline_file.hpp"
#include "report/report.hpp"
#include "tests/support/comparison_builder.hpp"
#include "tests/support/stock_builds.hpp"

namespace {

using tally::analysis::comparison;
using tally::inputs::exported_field;

// A run of the five as a stock tree builds them, on a machine of four CPUs.
comparison stock_run() {
  comparison done;
  done.used.directory = "/opt/tally/build";
  // This setting appears again in openmp_environment below, among the run's other OpenMP settings,
  // while the withheld OMP_NUM_THREADS is in neither list, so the three lists can be told apart
  // when read back.
  done.used.passed_environment = {"OMP_WAIT_POLICY=passive"};
  done.openmp_environment = {"OMP_PLACES=cores", "OMP_PROC_BIND=spread",
                             "OMP_WAIT_POLICY=passive"};
  done.withheld_environment = {"OMP_NUM_THREADS"};
  done.host.cores = 4;
  done.host.cpu = "Example CPU 3000";
  done.host.start.allowed_cpus = {0, 1, 2, 3};
  // Four places of one CPU each, with the two threads on places 0 and 2, which is how a spread
  // binding would lay two threads over four places.
  done.host.start.places = {{0}, {1}, {2}, {3}};
  done.host.start.thread_places = {{0}, {2}};
  done.host.start.placement = tally::inputs::binding::spread;
  done.host.start.load_average = 0.5;
  done.host.end.load_average = 1.25;
  done.host.start.governors = {"performance"};
  // The end differs from the start in both load and governors, so a field taken from the wrong end
  // of the run would not match.
  done.host.end.governors = {"performance", "powersave"};
  done.host.start.frequencies_mhz = {2400.0, 2450.5};
  done.host.start.kernel = "Linux 6.1.0";
  // Results are added in the order of program_variants, and the second test relies on it:
  // results[3] there must be the program that program_variants[3] names.
  for (const tally::core::program_variant& listed : tally::core::program_variants) {
    tally::analysis::program_result result =
        tally::testing::stock_result(listed.name, {0.4, 0.41, 0.39});
    result.build.compiler = "GCC 12.2.0";
    // The serial program gets an empty runtime, so the stock run covers both a named runtime and
    // none.
    result.build.openmp_runtime = result.name == "tally_serial" ? "" : "libgomp.so.1";
    done.results.push_back(result);
  }
  return done;
}

// A case is a label and a change made to a fresh stock run. The change is a plain function
// pointer, so the lambdas in the table must capture nothing.
struct run_case {
  const char* what;
  void (*change)(comparison&);
};

const run_case run_cases[] = {
    {"a stock run", [](comparison&) {}},
    {"a named run under a precision, its quota read and no governor shown",
     [](comparison& done) {
       done.used.name = "nightly";
       done.used.precision_percent = 2.5;
       done.used.timeout_seconds = 0.25;
       done.used.placement = tally::inputs::binding::none;
       done.host.start.cpu_quota = 1.5;
       done.host.start.thread_places.clear();
       done.host.start.governors.clear();
       // stock_run fills the governors of both ends, so both are cleared: leaving either would
       // still give a governor to show.
       done.host.end.governors.clear();
       done.host.start.frequencies_mhz = {1800.0};
     }},
    {"programs whose files say nothing of their builds",
     [](comparison& done) {
       for (tally::analysis::program_result& result : done.results) {
         result.build = {};
         result.threads = 0;
       }
     }},
    // A directory or a setting may hold any bytes; the export writes U+FFFD for each
    // that is not UTF-8.
    {"names that are not UTF-8",
     [](comparison& done) {
       // The bytes ff and fe occur nowhere in UTF-8, c3 a9 is a valid two-byte letter that must
       // survive, and e2 82 is a three-byte sequence cut short by the end of the string.
       done.used.directory = "/tmp/\xff\xfe caf\xc3\xa9/\xe2\x82";
       // A continuation byte with no lead, then an overlong form of the slash, which UTF-8
       // forbids.
       done.used.name = "run \x80\xc0\xaf";
       // The first value holds an encoded surrogate, which is not valid UTF-8. The second is valid
       // but holds a quote, a backslash and a line end, which JSON must escape.
       done.used.passed_environment = {"OMP_DISPLAY_ENV=\xed\xa0\x80", "A=\"\\\n"};
       done.results[2].build.compiler = "GCC \xf0\x9f";
     }},
    {"a timeout JSON cannot hold",
     [](comparison& done) {
       // JSON has no number for infinity, so the field made from the model must agree with
       // whatever the export puts in its place.
       done.used.timeout_seconds = std::numeric_limits<double>::infinity();
     }},
};

void expect_same_fields(const std::vector<exported_field>& made,
                        const std::vector<exported_field>& read) {
  // Guards the indexing below. A failed ASSERT returns from this helper only, so the caller goes
  // on to its next case.
  ASSERT_EQ(made.size(), read.size());
  for (std::size_t at = 0; at < made.size(); ++at) {
    SCOPED_TRACE(read[at].key);
    EXPECT_EQ(made[at].key, read[at].key);
    EXPECT_TRUE(made[at].value == read[at].value);
    EXPECT_EQ(made[at].shown, read[at].shown);
  }
}

TEST(RunFields, AreThoseTheRunsExportGivesReadBack) {
  for (const run_case& c : run_cases) {
    SCOPED_TRACE(c.what);
    comparison done = stock_run();
    c.change(done);
    const std::vector<exported_field> read =
        tally::inputs::exported_fields(tally::report::json_export(done));
    // Two empty lists would compare as equal, so an export from which nothing is read must fail
    // here.
    ASSERT_FALSE(read.empty());
    expect_same_fields(tally::analysis::run_fields(done), read);
  }
}

// The earlier run as reading `done`'s own export would give it.
tally::inputs::earlier_run saved_export_of(const comparison& done) {
  tally::inputs::earlier_run earlier;
  earlier.path = "earlier.json";
  for (const tally::analysis::program_result& result : done.results) {
    // Names, times and thread counts are copied straight from the model; only the fields go
    // through the export's text.
    earlier.results.push_back({result.name, result.seconds, result.threads});
  }
  earlier.fields = tally::inputs::exported_fields(tally::report::json_export(done));
  return earlier;
}

TEST(RunFields, SetAgainstItsOwnExportARunDiffersOnlyWhereItWasMadeOtherwise) {
  for (const run_case& c : run_cases) {
    SCOPED_TRACE(c.what);
    comparison done = stock_run();
    c.change(done);
    const tally::inputs::earlier_run earlier = saved_export_of(done);
    tally::analysis::set_against_baseline(done, earlier, -1.0);
    ASSERT_TRUE(done.baseline);
    EXPECT_TRUE(done.baseline->differences.empty());

    // The copy is changed after the export was taken, so `earlier` still describes the run before
    // the two changes below.
    comparison other = done;
    other.used.runs += 1;
    // This runtime differs from the stock libgomp.so.1 and from the empty one of the case that
    // clears the builds, so the change shows in every case.
    other.results[3].build.openmp_runtime = "libomp.so.5";
    tally::analysis::set_against_baseline(other, earlier, -1.0);
    std::vector<std::string> keys;
    for (const tally::analysis::field_difference& differing :
         other.baseline->changed_fields) {
      keys.push_back(differing.now.key);
    }
    // Vectors compare in order, so this also fixes that the setting comes before the program's
    // field, and that nothing else is listed.
    const std::vector<std::string> expected = {
        "settings.runs",
        std::string(tally::core::program_variants[3].name) + ".openmp_runtime"};
    EXPECT_EQ(keys, expected);
  }
}

}  // namespace
