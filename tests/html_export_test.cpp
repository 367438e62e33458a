// Tests the HTML export of a comparison built here: outside text shown as text, the
// page's parts in the answer-first order, and charts held inline without clashing.
#include "report/html_export.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/variants.hpp"

namespace {

using tally::compare::comparison;
using tally::compare::html_export;
using tally::compare::page_chart;

// The stock five over five rounds, the parallel ones explained by a probe of one step
// of two threads, one verdict decided and one not, one note.
comparison five_programs() {
  comparison done;
  done.used.directory = "/builds/release/programs";
  done.host.cpu = "AMD EPYC";
  done.record.version = "1.0.0";
  done.record.date = "2026-01-31T12:00:00Z";
  done.range_start = 1000001;
  done.range_end = 4000000;
  done.prime_count = 204648;
  tally::compare::probe_findings probe;
  tally::views::probed_step step;
  step.view.threads.resize(2);
  step.view.threads[0].work = 88'700'000;
  step.view.threads[1].work = 115'300'000;
  probe.steps.push_back(step);
  done.probe = probe;
  double median = 0.4;
  for (const auto& variant : tally::program_variants) {
    tally::compare::program_result result;
    result.name = variant.name;
    result.median = median;
    result.median_ci = {median - 0.002, median + 0.003};
    result.seconds = {median, median + 0.01, median - 0.01, median, median + 0.004};
    result.min = median - 0.01;
    result.max = median + 0.01;
    result.speedup = 0.4 / median;
    result.speedup_ci = {result.speedup - 0.05, result.speedup + 0.04};
    result.bound = result.name == "tally_serial" ? 1.0 : 1.77;
    result.threads = result.name == "tally_serial" ? 1 : 2;
    if (result.name != "tally_serial") {
      result.why.emplace();
      result.why->predicted.speedup = 1.7;
      result.why->predicted.uneven_seconds = 0.029;
      result.why->predicted.raise_seconds = 0.007;
      result.why->slowest_raises = 115'690;
      result.why->costs.raise_seconds = 58e-9;
    }
    done.results.push_back(result);
    median = median == 0.4 ? 0.254 : median - 0.0071;
  }
  done.verdicts.push_back({"tally_par_d", "tally_par_a", 1.117, {1.110, 1.126}, true});
  done.verdicts.push_back({"tally_par_b", "tally_par_a", 1.004, {0.998, 1.008}, false});
  done.notes.push_back(
      {"drift", "tally_par_a", "tally_par_a drifted by -4.7% over the run"});
  return done;
}

// What lies between each `open` in `text` and the `close` after it. (std::regex is
// not used: GCC 12 under the sanitizers warns inside it.)
std::vector<std::string> between(const std::string& text, const std::string& open,
                                 const std::string& close) {
  std::vector<std::string> found;
  for (std::size_t at = text.find(open); at != std::string::npos;
       at = text.find(open, at + 1)) {
    const std::size_t from = at + open.size();
    const std::size_t to = text.find(close, from);
    if (to != std::string::npos) {
      found.push_back(text.substr(from, to - from));
    }
  }
  return found;
}

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t found = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++found;
  }
  return found;
}

TEST(HtmlExport, ShowsHostileOutsideTextAsText) {
  const std::string hostile =
      "<script>alert(\"x\")</script>'\x1b[31m\x07</td><img src=x>";
  const std::string shown =
      "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39;?[31m?&lt;/td&gt;&lt;img "
      "src=x&gt;";
  struct place {
    const char* what;
    void (*put)(comparison& done, const std::string& text);
  };
  const place places[] = {
      {"a program's name",
       [](comparison& done, const std::string& text) { done.results[2].name = text; }},
      {"the directory",
       [](comparison& done, const std::string& text) { done.used.directory = text; }},
      {"the CPU model",
       [](comparison& done, const std::string& text) { done.host.cpu = text; }},
      {"a compiler",
       [](comparison& done, const std::string& text) {
         done.results[1].build.compiler = text;
       }},
      {"the run's name",
       [](comparison& done, const std::string& text) { done.used.name = text; }},
      {"a note",
       [](comparison& done, const std::string& text) { done.notes[0].text = text; }},
      {"a verdict's program",
       [](comparison& done, const std::string& text) { done.verdicts[0].faster = text; }},
      {"an argument",
       [](comparison& done, const std::string& text) {
         done.record.command_line = {"tally_compare", text};
       }},
      {"a chart's title", [](comparison&, const std::string&) {}},
  };
  for (const place& at : places) {
    SCOPED_TRACE(at.what);
    comparison done = five_programs();
    at.put(done, hostile);
    const page_chart chart{
        "rounds",
        std::string(at.what) == std::string("a chart's title") ? hostile : "Every run",
        "", "", "gnuplot is not installed"};
    const std::string page = html_export(done, {&chart, 1});
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find('\x1b'), std::string::npos);
    EXPECT_EQ(page.find('\x07'), std::string::npos);
    // An argument is shown quoted, its quotes escaped once more.
    EXPECT_NE(page.find(std::string(at.what) == std::string("an argument")
                            ? "&lt;script&gt;alert(\\&quot;x\\&quot;)"
                            : shown),
              std::string::npos);
  }
}

TEST(HtmlExport, PutsTheAnswerFirstAndEveryFigureInATable) {
  const std::vector<page_chart> charts = {
      {"rounds", "Every run", "Each line is a program.", "<svg><g id=\"a\"/></svg>", ""},
      {"speedups", "Speed-ups", "Each bar is a program.", "<svg><g id=\"a\"/></svg>", ""},
      {"threads", "Threads", "Each lane is a thread.", "<svg><g id=\"a\"/></svg>", ""},
  };
  const std::string page = html_export(five_programs(), charts);
  // The header, the table, the verdicts, the why in brief, the charts, the detail
  // (the threads chart in it), the notes.
  std::size_t last = 0;
  for (const char* part :
       {"<header>", "id=\"summary-table\"", "id=\"verdicts-table\"", "id=\"why-brief\"",
        "id=\"chart-rounds\"", "id=\"chart-speedups\"", "id=\"why\"",
        "id=\"threads-table\"", "id=\"chart-threads\"", "id=\"notes\""}) {
    SCOPED_TRACE(part);
    const std::size_t at = page.find(part);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, last);
    last = at;
  }
  EXPECT_EQ(between(page, "<td class=\"median\">", "</td>"),
            (std::vector<std::string>{"0.400", "0.254", "0.247", "0.240", "0.233"}));
  const std::string summary = between(page, "id=\"summary-table\"", "</table>").at(0);
  EXPECT_EQ(between(summary, "<th scope=\"row\"><code>", "</code>"),
            (std::vector<std::string>{"tally_serial", "tally_par_a", "tally_par_b",
                                      "tally_par_c", "tally_par_d"}));
  // Only the verdict that decided; the one that did not is no verdict.
  EXPECT_NE(page.find("<code>tally_par_d</code> faster than <code>tally_par_a</code>"),
            std::string::npos);
  EXPECT_EQ(page.find("<code>tally_par_b</code> faster than"), std::string::npos);
  // Each thread a row of its own: two per explained program.
  EXPECT_EQ(count(page, "<td>115.3</td>"), 4u);
  // Each parallel program's line of why, as the default report says it.
  EXPECT_NE(page.find("<li><code>tally_par_a</code>  1.57 of bound 1.77 (uneven shares): "
                      "critical sections 0.007 s</li>"),
            std::string::npos);
  for (const char* element : {"table", "section", "figure", "tr", "ul", "dl"}) {
    SCOPED_TRACE(element);
    const std::string open = std::string("<") + element;
    EXPECT_EQ(count(page, open + ">") + count(page, open + " "),
              count(page, std::string("</") + element + ">"));
  }
  // Nothing the page could fetch or run, and a policy that forbids both.
  for (const char* fetching : {"src=", "href=\"http", "<link", "<script"}) {
    EXPECT_EQ(count(page, fetching), 0u) << fetching;
  }
  EXPECT_NE(page.find("content=\"default-src 'none';"), std::string::npos);
}

// The noise floor, or in its place the one line saying there is none and why.
TEST(HtmlExport, SaysTheNoiseFloorOrWhyThereIsNone) {
  struct floor_case {
    const char* what;
    bool exists;
    const char* line;
  };
  const floor_case cases[] = {
      {"one build", true,
       "<p>Noise floor: <code>tally_par_b</code> against <code>tally_par_a</code>, one "
       "build under two names: +0.39% [+0.00%, +0.80%]. A difference within it is the "
       "machine's.</p>"},
      {"two builds", false,
       "<p>No noise floor: tally_par_a and tally_par_b are not one build here (their "
       "steps differ), so the verdicts rest on their intervals alone.</p>"},
  };
  for (const floor_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done = five_programs();
    done.floor.difference = 0.39;
    done.floor.ci = {0.0, 0.8};
    if (!c.exists) {
      done.floor = {};
      done.floor.exists = false;
      done.floor.absence =
          "tally_par_a and tally_par_b are not one build here (their steps differ), so "
          "the verdicts rest on their intervals alone";
    }
    const std::string page = html_export(done, {});
    EXPECT_EQ(count(page, c.line), 1u) << page;
    EXPECT_EQ(count(page, "oise floor"), 1u);
  }
}

TEST(HtmlExport, GivesEachChartItsOwnIds) {
  // As gnuplot draws every chart: the same ids, referred to by links and url().
  const std::string drawn =
      "<?xml version=\"1.0\"?>\n<svg width=\"90\" viewBox=\"0 0 90 50\">\n"
      "<title>Gnuplot</title><desc>Produced by GNUPLOT</desc>\n"
      "<defs><path id='gpPt0' d='M0 0'/><filter id='textbox'/></defs>\n"
      "<g id=\"gnuplot_canvas\"><use xlink:href='#gpPt0' x='1'/>"
      "<rect filter='url(#textbox)'/><text fill=\"#ff0000\">#gpPt0 is a name</text>"
      "<g valid='x'/></g>\n</svg>\n";
  const std::vector<page_chart> charts = {{"rounds", "Rounds", "", drawn, ""},
                                          {"speedups", "Speed-ups", "", drawn, ""}};
  const std::string page = html_export(five_programs(), charts);
  std::vector<std::string> ids = between(page, " id=\"", "\"");
  for (const std::string& id : between(page, " id='", "'")) {
    ids.push_back(id);
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  for (const char* chart : {"chart-rounds", "chart-speedups"}) {
    SCOPED_TRACE(chart);
    for (const std::string& renamed :
         {std::string("id='") + chart + "-gpPt0'",
          "href='#" + std::string(chart) + "-gpPt0'",
          "url(#" + std::string(chart) + "-textbox)",
          "id=\"" + std::string(chart) + "-gnuplot_canvas\"",
          "aria-labelledby=\"" + std::string(chart) + "-caption\""}) {
      EXPECT_NE(page.find(renamed), std::string::npos) << renamed;
    }
  }
  // A colour is no id; gnuplot's own title is not the page's.
  EXPECT_EQ(count(page, "fill=\"#ff0000\""), 2u);
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  EXPECT_EQ(page.find("Gnuplot"), std::string::npos);
  EXPECT_EQ(page.find("valid='chart-"), std::string::npos);
}

TEST(HtmlExport, SaysWhereAChartWouldBeAndWhyItIsNot) {
  struct chart_case {
    const char* what;
    std::string svg;
    std::string not_drawn;
    std::string said;  // what the page says in the chart's place
  };
  const chart_case cases[] = {
      {"no gnuplot", "",
       "gnuplot is not installed (on Debian: sudo apt-get install "
       "gnuplot-nox)",
       "gnuplot is not installed (on Debian: sudo apt-get install gnuplot-nox)"},
      {"a script", "<svg><script>alert(1)</script></svg>", "",
       "the drawing was left out: it holds &lt;script"},
      {"a handler", "<svg><g onload =\"alert(1)\"/></svg>", "",
       "the drawing was left out: it holds an event handler"},
      {"a link out", "<svg><use href=\"http://example.com/x.svg#a\"/></svg>", "",
       "the drawing was left out: it links out of itself"},
      {"a fetched fill", "<svg><rect fill=\"url(http://example.com/p)\"/></svg>", "",
       "the drawing was left out: it links out of itself"},
      {"a style for the page", "<svg><style>body{display:none}</style></svg>", "",
       "the drawing was left out: it holds &lt;style"},
      {"no drawing", "PNG", "", "the drawing is not SVG"},
  };
  for (const chart_case& c : cases) {
    SCOPED_TRACE(c.what);
    const page_chart chart{"speedups", "Speed-ups", "", c.svg, c.not_drawn};
    const std::string page = html_export(five_programs(), {&chart, 1});
    EXPECT_NE(
        page.find("<p class=\"missing\">The chart of Speed-ups would be here; it was "
                  "not drawn: " +
                  c.said),
        std::string::npos)
        << page.substr(page.find("chart-speedups"), 300);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
    EXPECT_EQ(page.find("example.com"), std::string::npos);
    // The tables are there whatever the charts.
    EXPECT_NE(page.find("id=\"summary-table\""), std::string::npos);
  }
}

// The page's header counts in the singular for one alone: one usable CPU, threads
// seen on one CPU.
TEST(HtmlExport, SaysACountOfOneInTheSingular) {
  struct count_case {
    const char* what;
    std::vector<std::int32_t> allowed_cpus;
    std::vector<std::int32_t> cpus_seen;
    const char* usable;
    const char* seen;
  };
  const count_case cases[] = {
      {"one", {3}, {4}, "AMD EPYC; 1 usable CPU</dd>", "2 seen at work on CPU 4;"},
      {"two",
       {2, 3},
       {2, 3},
       "AMD EPYC; 2 usable CPUs</dd>",
       "2 seen at work on CPUs 2-3;"},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done = five_programs();
    done.host.start.allowed_cpus = c.allowed_cpus;
    for (tally::compare::program_result& result : done.results) {
      result.threads_seen = 2;
      result.cpus_seen = c.cpus_seen;
    }
    const std::string page = html_export(done, {});
    EXPECT_NE(page.find(c.usable), std::string::npos) << page;
    EXPECT_NE(page.find(c.seen), std::string::npos) << page;
  }
}

}  // namespace
