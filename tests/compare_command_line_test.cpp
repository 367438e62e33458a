// Tests how tally_compare reads its command line, and refuses what no run can use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "built_programs.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/refusals.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using tally::testing::child_result;
using tally::testing::expect_refusals;
using tally::testing::read_file;
using tally::testing::refusal;
using tally::testing::usage_line;

using CompareCommandLine = tally::testing::CompareOverStandIns;

// Refusals come first, then one run that must succeed. The pairs sit on either side of a limit or
// a notation: 5001 is one over the most runs, 0.09 just under the shortest timeout, and a number
// too long for any integer type is reported as out of range, not as malformed.
TEST_F(CompareCommandLine, ReadsNumbersAsDecimalsOnly) {
  refusal cases[] = {
      {{"--runs", "abc"}, "--runs: Value abc is not a whole number"},
      {{"--runs", "0x10"}, "--runs: Value 0x10 is not a whole number"},
      {{"--runs", "1.5"}, "--runs: Value 1.5 is not a whole number"},
      {{"--runs", " 5"}, "--runs: Value  5 is not a whole number"},
      {{"--runs", "0"}, "--runs: Value 0 is not between 1 and 5000"},
      {{"--runs", "99999999999999999999"},
       "--runs: Value 99999999999999999999 is not between 1 and 5000"},
      {{"--warmup", "-1"}, "--warmup: Value -1 is not between 0 and 5000"},
      // The drift's slope takes memory as the square of the runs: 3 GB at 20000.
      {{"--max-runs", "5001"}, "--max-runs: Value 5001 is not between 1 and 5000"},
      {{"--timeout", "0x10"}, "--timeout: Value 0x10 is not a decimal number of seconds"},
      {{"--timeout", "1e-300"},
       "--timeout: Value 1e-300 is not a decimal number of seconds"},
      {{"--timeout", "inf"}, "--timeout: Value inf is not a decimal number of seconds"},
      {{"--timeout", "0.09"},
       "--timeout: Value 0.09 is not between 0.1 and 1000000 seconds"},
  };
  // The table holds the bare messages; usage_line turns each into the full text expected, which is
  // why the array is not const.
  for (refusal& c : cases) {
    c.message = usage_line(c.message);
  }
  expect_refusals(cases,
                  [&](const std::vector<std::string>& args) { return compare(args); });

  // Leading zeros are decimal, not octal.
  const fs::path json = dir_ / "settings.json";
  // Read as octal, 010 would be 8, so the 10 checked below tells the two readings apart.
  const child_result result = compare(
      {"--runs", "010", "--warmup", "00", "--timeout", "030.50", "--export-json", json});
  // Stops here on failure, because the export parsed next may not have been written.
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const nlohmann::json document = nlohmann::json::parse(read_file(json));
  EXPECT_EQ(document["settings"]["runs"], 10);
  EXPECT_EQ(document["settings"]["warmup"], 0);
  EXPECT_EQ(document["settings"]["timeout"], 30.5);
}

// Each mistake in words of our own that name the option, never CLI11's own text.
TEST_F(CompareCommandLine, SaysWhatIsWrongWithAnOptionNamingIt) {
  const std::string dir = dir_.string();
  // Messages use the long name even when the short flag was given, so -r with --runs counts as one
  // option given twice. The 81-byte name is one over the limit. The literal with \x9b is split
  // before 2J because a hex escape takes in every hex digit that follows, and the 2 would become
  // part of it; the two bytes c2 9b are the UTF-8 form of a single control character.
  refusal cases[] = {
      {{"--dir", dir, "--dir", dir}, "--dir is given more than once; it takes one DIR"},
      {{"-r", "3", "--runs", "4"}, "--runs is given more than once; it takes one N"},
      {{"--runs"}, "--runs needs a value: N"},
      {{"-M"}, "--max-runs needs a value: N"},
      {{"--name="}, "--name needs a value: LABEL"},
      {{"--frobnicate", "3"}, "unknown option \"--frobnicate\""},
      {{"--frob=3"}, "unknown option \"--frob\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"extra"}, "unexpected argument \"extra\": tally_compare takes options only"},
      {{"--what-if=maybe"}, "--what-if is a switch and takes no value"},
      // Values CLI11 would take for true, and any at all for the help and the version.
      {{"--what-if=yes"}, "--what-if is a switch and takes no value"},
      {{"--help=1"}, "--help is a switch and takes no value"},
      {{"--version=2"}, "--version is a switch and takes no value"},
      {{"--what-if-repeats", "3"}, "--what-if-repeats needs --what-if"},
      {{"--against-name", "other"}, "--against-name needs --against"},
      {{"--confirm"}, "--confirm needs --fail-if-slower"},
      {{"--same-build", "a.json", "b.json"}, "--same-build needs --fail-if-slower"},
      {{"--fail-if-slower", "3", "--same-build", "a.json"},
       "--same-build needs 2 or more values: FILE.json..."},
      {{"--against", dir, "--fail-if-slower", "3", "--same-build", "a.json", "b.json"},
       "--same-build allows for the machine's move between separate runs, so it needs "
       "--baseline or --compare"},
      {{"--baseline", "a.json", "--fail-if-slower", "3", "--confirm"},
       "--confirm runs the rounds of --against's pairs again, so it needs --against"},
      {{"--bind", "tight"}, "--bind: \"tight\" is not spread, close or none"},
      {{"--fail-if-slower", "-3"},
       "--fail-if-slower: Value -3 is negative, where it takes 0 to 1000000 percent"},
      {{"--precision", "-0.5"},
       "--precision: Value -0.5 is negative, where it takes 0.01 to 100 percent"},
      {{"--name", ""}, "--name: the name is empty"},
      {{"--name", std::string(81, 'n')}, "--name: the name is longer than 80 bytes"},
      // A name is shown as it is, so it must be text that cannot drive a terminal.
      {{"--name", "a\x1b]0;title\x07"},
       "--name: the name is not UTF-8 text without control characters"},
      {{"--name",
        "a\xc2\x9b"
        "2J"},
       "--name: the name is not UTF-8 text without control characters"},
      {{"--name", "a\xff"},
       "--name: the name is not UTF-8 text without control characters"},
      // A right-to-left override would show "RTL\u202eevil" as "RTLlive".
      {{"--name", "RTL\u202eevil"},
       "--name: the name is not UTF-8 text without control characters"},
      {{"--against", dir, "--against-name", "a\u2066b"},
       "--against-name: the name is not UTF-8 text without control characters"},
      // A name is no more the next option than a path is: the gate would go unsaid.
      {{"--name", "--what-if"},
       "--name: \"--what-if\" starts with -, as an option does; a name may not"},
      {{"--against", dir, "--against-name", "-w0"},
       "--against-name: \"-w0\" starts with -, as an option does; a name may not"},
      // What the arguments hold reaches the terminal only as text.
      {{"--\x1b[2J"}, "unknown option \"--?[2J\""},
  };
  for (refusal& c : cases) {
    c.message = usage_line(c.message);
  }
  expect_refusals(cases, [&](const std::vector<std::string>& args) {
    return compare(args, {"FAKE_TALLY_FAULT=*:exit"});
  });
}

// hyperfine's spellings: -r for the runs, -w for the warm-ups, -M for the most runs.
TEST_F(CompareCommandLine, TakesTheShortFlagsOfTheCommandTimingTools) {
  const fs::path json = dir_ / "settings.json";
  // -w0 has its value joined to the flag, the others have theirs as the next argument; both forms
  // must be read.
  const child_result result = compare(
      {"-r", "6", "-w0", "--precision", "50", "-M", "7", "--export-json", json.string()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const nlohmann::json settings = nlohmann::json::parse(read_file(json))["settings"];
  EXPECT_EQ(settings["runs"], 6);
  EXPECT_EQ(settings["warmup"], 0);
  EXPECT_EQ(settings["max_runs"], 7);
}

// Two outputs clash when they lead to the same file, however the paths are spelt: through a dot, a
// symbolic link or a parent directory. The message gives the path as the user wrote it for the
// first option named, not the resolved one, and names the options in a fixed order: --export-html
// before --export-json is still reported with --export-json first.
TEST_F(CompareCommandLine, RefusesAnEmptyPathAndOnePathForTwoOutputs) {
  // Known contents, so that the check after the refusals can tell whether the file was opened for
  // writing.
  std::ofstream(dir_ / "a.json") << "old\n";
  fs::create_symlink("a.json", dir_ / "link.json");
  // This link dangles, since new.json is never made. The clash has to be found from where the path
  // leads, as there is no existing file to compare.
  fs::create_symlink("new.json", dir_ / "to_new.json");
  // Needed for sub/../new.json to resolve, as the system looks up each directory on the way.
  fs::create_directory(dir_ / "sub");
  const std::string a = (dir_ / "a.json").string();
  refusal cases[] = {
      {{"--export-json", ""}, "--export-json: the path is empty"},
      {{"--export-csv", ""}, "--export-csv: the path is empty"},
      {{"--export-markdown", ""}, "--export-markdown: the path is empty"},
      {{"--plot", ""}, "--plot: the path is empty"},
      {{"--export-html", ""}, "--export-html: the path is empty"},
      {{"--export-html", a, "--export-json", a},
       "--export-json and --export-html name the same file: " + a},
      {{"--export-json", a, "--export-csv", a},
       "--export-json and --export-csv name the same file: " + a},
      {{"--export-csv", a, "--export-markdown", (dir_ / "." / "a.json").string()},
       "--export-csv and --export-markdown name the same file: " + a},
      {{"--export-json", (dir_ / "link.json").string(), "--export-markdown", a},
       "--export-json and --export-markdown name the same file: " +
           (dir_ / "link.json").string()},
      {{"--export-json", (dir_ / "to_new.json").string(), "--export-csv",
        (dir_ / "sub" / ".." / "new.json").string()},
       "--export-json and --export-csv name the same file: " +
           (dir_ / "to_new.json").string()},
      {{"--export-csv", (dir_ / "c.svg").string(), "--plot", (dir_ / "c.svg").string()},
       "--export-csv and --plot name the same file: " + (dir_ / "c.svg").string()},
  };
  for (refusal& c : cases) {
    c.message = usage_line(c.message);
  }
  expect_refusals(
      cases, [&](const std::vector<std::string>& args) { return compare(args); },
      "tally_compare: ",
      [&] {
        // A refusal must come before any output is touched: the old file is unchanged and no new
        // one has appeared, not even through the dangling link.
        EXPECT_EQ(read_file(dir_ / "a.json"), "old\n");
        EXPECT_FALSE(fs::exists(dir_ / "c.svg"));
        EXPECT_FALSE(fs::exists(dir_ / "new.json"));
      });
}

// tally_compare run from this test's directory, as a shell in it would run it.
child_result compare_from(const fs::path& directory,
                          const std::vector<std::string>& args) {
  // With sh -c, the first argument after the script becomes $0 and the rest become $@. So $0 is
  // the directory to enter and $@ is tally_compare with its arguments, quoted so that spaces and
  // empty arguments survive. The exec puts tally_compare in the shell's place, and the exit status
  // is its own.
  std::vector<std::string> command = {"-c", "cd \"$0\" && exec \"$@\"", directory,
                                      tally::testing::tally_compare_path};
  command.insert(command.end(), args.begin(), args.end());
  return tally::testing::run_child("/bin/sh", command);
}

// A path option takes the next argument whatever it is: one that starts with a dash is
// an option, and taking it would drop it unsaid (a gate, say).
TEST_F(CompareCommandLine, RefusesAPathThatStartsWithADash) {
  // Leaves a real earlier run in a.json, so that in the cases naming it the path with a dash is
  // the thing left to refuse.
  ASSERT_EQ(
      compare({"--runs", "5", "--export-json", (dir_ / "a.json").string()}).exit_status,
      0);
  // Builds the expected refusal; for --plot and --x.svg it ends by suggesting "./--x.svg".
  const auto named = [](const char* option, const char* path) {
    return usage_line(std::string(option) + ": \"" + path +
                      "\" starts with -, as an option does; a " +
                      "file so named is \"./" + path + "\"");
  };
  // In each case the option named takes the following argument as its path, so --baseline --runs 3
  // is a complaint about --baseline, not about the stray 3.
  const refusal cases[] = {
      {{"--baseline", "a.json", "--export-json", "--fail-if-slower", "5"},
       named("--export-json", "--fail-if-slower")},
      {{"--compare", "a.json", "a.json", "--export-csv", "--fail-if-slower"},
       named("--export-csv", "--fail-if-slower")},
      {{"--export-markdown", "-r", "3"}, named("--export-markdown", "-r")},
      {{"--plot", "--x.svg"}, named("--plot", "--x.svg")},
      {{"--baseline", "--runs", "3"}, named("--baseline", "--runs")},
      {{"--dir", "--runs", "3"}, named("--dir", "--runs")},
      {{"--against", "-x"}, named("--against", "-x")},
  };
  expect_refusals(
      cases,
      [&](const std::vector<std::string>& given) {
        // The dot is the test's directory, which compare_from has entered. In the --dir case the
        // option is thereby given twice, and the dash is still what must be reported.
        std::vector<std::string> args = {"--dir", "."};
        args.insert(args.end(), given.begin(), given.end());
        return compare_from(dir_, args);
      },
      "tally_compare: ",
      [&] {
        // If an option had been taken for a path, the output would have appeared under that name
        // here, in the directory the command ran in.
        for (const char* taken : {"--fail-if-slower", "-r", "--x.svg"}) {
          EXPECT_FALSE(fs::exists(dir_ / taken)) << taken;
        }
      });
  // Such a file is named as ./-name; - alone is standard output.
  const child_result dotted =
      compare_from(dir_, {"--dir", ".", "--runs", "1", "--export-csv", "./-x.csv",
                          "--export-json", "-", "--name", "-"});
  ASSERT_EQ(dotted.exit_status, 0) << dotted.err;
  EXPECT_TRUE(read_file(dir_ / "-x.csv").starts_with("program,"))
      << read_file(dir_ / "-x.csv");
  // With the JSON on standard output, nothing may be written before or after it: the parse below
  // takes the whole output as one document and throws on anything extra.
  ASSERT_TRUE(dotted.out.starts_with("{")) << dotted.out;
  // A name of - alone is no option either.
  EXPECT_EQ(nlohmann::json::parse(dotted.out)["settings"]["name"], "-");
}

// A path is outside text: what it holds reaches the terminal by the display rule,
// named all the same, wherever it is said.
TEST_F(CompareCommandLine, ShowsEveryPathByTheDisplayRule) {
  // The name holds an escape character and a newline, both legal in a file name. The run has to
  // succeed in writing it, because later cases read it back as an earlier run.
  const fs::path evil = dir_ / "e\x1b[31mvil\nname.json";
  ASSERT_EQ(compare({"--runs", "5", "--export-json", evil.string()}).exit_status, 0);
  const fs::path later = dir_ / "later.json";
  ASSERT_EQ(compare({"--runs", "5", "--export-json", later.string()}).exit_status, 0);
  // Left empty on purpose: the case that uses it must fail to find tally_serial and then print
  // this path in the error.
  const fs::path escaped_dir = dir_ / "d\x1b[31mx";
  fs::create_directory(escaped_dir);
  // Each of the two control characters becomes one question mark, and the printable rest of the
  // escape sequence, [31m, stays.
  const std::string shown = "e?[31mvil?name.json";
  struct path_case {
    std::vector<std::string> args;
    int status;
    std::string said;  // in the report or on standard error
  };
  // The same path is followed through the report, a refusal and errors met during a run. Status 0
  // is a finished comparison, 2 a refused command line or unreadable baseline, and 1 a failure to
  // start a program or write an export.
  const path_case cases[] = {
      {{"--compare", evil, later},
       0,
       "against the earlier run in " + dir_.string() + "/" + shown},
      {{"--compare", later, evil}, 0, dir_.string() + "/" + shown + " against"},
      {{"--dir", dir_, "--runs", "1", "--baseline", evil},
       0,
       "against the earlier run in " + dir_.string() + "/" + shown},
      {{"--dir", dir_, "--runs", "1", "--baseline", evil.string() + ".gone"},
       2,
       "tally_compare: --baseline " + dir_.string() + "/" + shown + ".gone: cannot read"},
      {{"--dir", dir_, "--runs", "1", "--export-json", "/proc/e\x1b[31mx.json"},
       1,
       "tally_compare: cannot write /proc/e?[31mx.json: "},
      {{"--dir", escaped_dir, "--runs", "1"},
       1,
       "tally_compare: tally_serial: cannot run " + dir_.string() +
           "/d?[31mx/tally_serial"},
      {{"--dir", dir_, "--export-json", evil, "--export-csv", evil},
       2,
       "tally_compare: --export-json and --export-csv name the same file: " +
           dir_.string() + "/" + shown},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Run directly and not through compare, so that the arguments are exactly the case's own; the
    // --compare cases name no --dir.
    const child_result result = tally::testing::run_child(
        tally::testing::tally_compare_path, c.args, {"TMPDIR=" + dir_.string()});
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    const std::string all = result.out + result.err;
    // Both streams are searched, so the raw character may not slip out in a place other than the
    // expected message.
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    // Output has newlines of its own, so the one from the name is looked for together with the
    // letters around it.
    EXPECT_EQ(all.find("vil\nname"), std::string::npos) << all;
    EXPECT_TRUE(tally::testing::says(all, c.said)) << all;
  }
}

TEST_F(CompareCommandLine, RefusesAnEnvSettingThatIsNotOneOrClashes) {
  const auto placement = [](const char* name) {
    return std::string(name) + " is the placement: set it with --bind";
  };
  // The cases without a message leave that member empty. Among them are a setting with no equals
  // sign, one with no name, names that begin with a digit or hold a space, a variable set twice,
  // and B=2, which lacks an --env of its own.
  const refusal cases[] = {
      {{"--env", "OMP_THREAD_LIMIT"}},
      {{"--env", "=1"}},
      {{"--env", "1OMP=2"}},
      {{"--env", "OMP THREADS=2"}},
      {{"--env", "OMP_PROC_BIND=close"}},
      {{"--env", "OMP_PLACES=threads"}},
      // Each run-time's other ways of placing the threads.
      {{"--env", "GOMP_CPU_AFFINITY=0 2"}, placement("GOMP_CPU_AFFINITY")},
      {{"--env", "KMP_AFFINITY=compact"}, placement("KMP_AFFINITY")},
      {{"--env", "KMP_HW_SUBSET=1c"}, placement("KMP_HW_SUBSET")},
      {{"--env", "KMP_PLACE_THREADS=1c"}, placement("KMP_PLACE_THREADS")},
      {{"--env", "KMP_TOPOLOGY_METHOD=flat"}, placement("KMP_TOPOLOGY_METHOD")},
      {{"--env", "KMP_CPUINFO_FILE=/dev/null"}, placement("KMP_CPUINFO_FILE")},
      {{"--env", "A=1", "--env", "A=2"}},
      {{"--env", "A=1", "B=2"}},
      // A setting is outside text: what it holds cannot reach the terminal raw.
      {{"--env", "\x1b]0;PWNED\x07"}},
  };
  expect_refusals(cases);
}

// A path can fail to be a directory in different ways, and the user is told which, not merely that
// it is wrong.
TEST_F(CompareCommandLine, SaysWhyADirIsNoDirectory) {
  const fs::path loop = dir_ / "loop";
  // A link to itself can never be resolved, so the system gives up with its error for too many
  // links.
  fs::create_symlink(loop, loop);
  const fs::path file = dir_ / "file";
  std::ofstream(file) << "a file\n";
  const auto refused = [](const fs::path& path, const char* reason) {
    return refusal{{"--dir", path},
                   usage_line("--dir: " + path.string() + ": " + reason)};
  };
  // The first and last reasons are the system's own error texts. A plain file can be looked up
  // without error, and its reason is worded in lower case, unlike the system's.
  const refusal cases[] = {
      refused(loop, "Too many levels of symbolic links"),
      refused(file, "not a directory"),
      refused(dir_ / "missing", "No such file or directory"),
  };
  expect_refusals(cases);
}

// Without --dir the program finds its directory through /proc/self/exe, so hiding /proc takes away
// its only clue. The mount is private to the child and ends with it.
TEST_F(CompareCommandLine, AsksForDirWhenItCannotFindItsOwnDirectory) {
  if (tally::testing::built_with_sanitizers) {
    GTEST_SKIP() << "the sanitizers' run-times cannot work without /proc";
  }
  // /proc hidden under an empty file system, in a mount namespace of the test's own.
  const child_result result = tally::testing::run_child(
      "/usr/bin/unshare",
      {"--mount", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"",
       tally::testing::tally_compare_path, "--runs", "1"});
  // Making the namespace or the mount needs rights the test may not have. Those tools start their
  // errors with their own names, which tells a failed setup from a failure of tally_compare, whose
  // messages start with its name.
  if (result.err.starts_with("unshare:") || result.err.starts_with("mount:")) {
    GTEST_SKIP() << "no mount namespace here: " << result.err;
  }
  EXPECT_EQ(result.exit_status, 2);
  // Compared whole, so the message must be the only thing on standard error and must carry the
  // system's reason as well as the way out, --dir.
  EXPECT_EQ(result.err,
            "tally_compare: cannot find its own directory, where the programs are "
            "(/proc/self/exe: No such file or directory): name it with --dir (see "
            "tally_compare --help)\n");
  EXPECT_EQ(result.out, "");
}

}  // namespace
