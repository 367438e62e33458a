// Tests the HTML export of a comparison built here: outside text shown as text, the
// page's parts in the answer-first order, and charts held inline without clashing.
#include "report/html_export.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/confidence.hpp"
#include "core/variants.hpp"
#include "text/step_text.hpp"

namespace {

using tally::analysis::comparison;
using tally::charts::page_chart;
using tally::report::html_export;

// The stock five over five rounds, the parallel ones explained by a probe of one step
// of two threads, one verdict decided and one not, one note.
comparison five_programs() {
  // Each call builds a new comparison, so a test can overwrite any field without touching the next
  // case. Several tests rely on the figures below to the last digit.
  comparison done;
  done.used.directory = "/builds/release/programs";
  done.host.cpu = "AMD EPYC";
  done.record.version = "1.0.0";
  done.record.date = "2026-01-31T12:00:00Z";
  done.range_start = 1000001;
  done.range_end = 4000000;
  done.prime_count = 204648;
  tally::analysis::probe_findings probe;
  tally::views::probed_step step;
  // The two threads' work adds up to 204.0 million, and that over the busier thread's 115.3
  // million is 1.77, the bound given to the parallel programs below.
  step.view.threads.resize(2);
  step.view.threads[0].work = 88'700'000;
  step.view.threads[1].work = 115'300'000;
  probe.steps.push_back(step);
  done.probe = probe;
  double median = 0.4;
  // The results take the order of program_variants, which the tests count on when they index them:
  // results[0] is tally_serial, results[1] tally_par_a and results[3] tally_par_c.
  for (const auto& variant : tally::core::program_variants) {
    tally::analysis::program_result result;
    result.name = variant.name;
    result.median = median;
    result.median_ci = {median - 0.002, median + 0.003};
    // The five runs agree with the summary fields set by hand: sorted, their middle value is the
    // median, and their ends are the min and max given below.
    result.seconds = {median, median + 0.01, median - 0.01, median, median + 0.004};
    result.min = median - 0.01;
    result.max = median + 0.01;
    // The first program's median is 0.4, so tally_serial's own speed-up is 1 and tally_par_a's is
    // 0.4 / 0.254, about 1.57.
    result.speedup = 0.4 / median;
    result.speedup_ci = {result.speedup - 0.05, result.speedup + 0.04};
    result.bound = result.name == "tally_serial" ? 1.0 : 1.77;
    result.threads = result.name == "tally_serial" ? 1 : 2;
    result.build.step = variant.step;
    // Only the four parallel programs get an explanation. Tests that count rows or cells of the
    // why depend on that four, and code that walks the results must check why before using it.
    if (result.name != "tally_serial") {
      result.why.emplace();
      result.why->variant = variant.step;
      result.why->predicted.speedup = 1.7;
      result.why->predicted.uneven_seconds = 0.029;
      result.why->predicted.raise_seconds = 0.007;
      // The count and the cost agree with the loss set above: 115,690 raises at 58 ns each come to
      // 0.0067 s, which shows as 0.007.
      result.why->slowest_raises = 115'690;
      result.why->costs.raise_seconds = 58e-9;
    }
    done.results.push_back(result);
    // The exact comparison holds because the first median is the very literal 0.4. After it the
    // medians are 0.254, 0.2469, 0.2398 and 0.2327, each parallel program a little faster than the
    // one before.
    median = median == 0.4 ? 0.254 : median - 0.0071;
  }
  // The first verdict's interval, 1.110 to 1.126, lies wholly above 1 and is marked as decided;
  // the second's, 0.998 to 1.008, holds 1 and is not. The page has to show the one as a verdict
  // and not the other.
  done.verdicts.push_back({"tally_par_d", "tally_par_a", 1.117, {1.110, 1.126}, true});
  done.verdicts.push_back({"tally_par_b", "tally_par_a", 1.004, {0.998, 1.008}, false});
  done.notes.push_back(
      {"drift", "tally_par_a", "tally_par_a drifted by -4.7% over the run"});
  // This runs last because it takes the comparison as a whole, with its results and verdicts
  // already in place.
  tally::analysis::decide_by_rounds(done);
  return done;
}

// What lies between each `open` in `text` and the `close` after it. (std::regex is
// not used: GCC 12 under the sanitizers warns inside it.)
std::vector<std::string> between(const std::string& text, const std::string& open,
                                 const std::string& close) {
  // The pieces come back in page order without their delimiters. An opening with no close after it
  // adds nothing, so a cut-off element shows up as a shorter list and not as a piece running to
  // the end of the page.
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

// The search moves on by one character, not by the needle's length, so overlapping matches each
// count: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t found = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++found;
  }
  return found;
}

// One piece of text is put in one place at a time, so a failure names the place whose escaping
// differs.
TEST(HtmlExport, ShowsHostileOutsideTextAsText) {
  // It holds what HTML gives a meaning to, both kinds of quotes, a closing tag that could end a
  // table cell early, and two control characters. The markup must come out as entities, and each
  // control character as a question mark.
  const std::string hostile =
      "<script>alert(\"x\")</script>'\x1b[31m\x07</td><img src=x>";
  const std::string shown =
      "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39;?[31m?&lt;/td&gt;&lt;img "
      "src=x&gt;";
  struct place {
    const char* what;
    // A plain function pointer is enough, since none of the lambdas below captures anything; each
    // gets the comparison and the text as arguments.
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
  // The comparison is built anew for each place, so text put in by an earlier case cannot satisfy
  // or upset a later one.
  for (const place& at : places) {
    SCOPED_TRACE(at.what);
    comparison done = five_programs();
    at.put(done, hostile);
    // A chart is not part of the comparison, so its title is set here and the last place's
    // function does nothing. The labels are compared as std::string because two char pointers
    // would be compared by address. With no drawing given, the title also has to survive in the
    // sentence that stands in for the chart.
    const page_chart chart{
        "rounds",
        std::string(at.what) == std::string("a chart's title") ? hostile : "Every run",
        "", "", "gnuplot is not installed"};
    const std::string page = html_export(done, {&chart, 1});
    // The page has no script or image of its own, so a single raw tag can only have come from the
    // text put in.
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
  // All three drawings carry the same id on purpose, and the ids searched for below are the page's
  // own, made from each chart's name.
  const std::vector<page_chart> charts = {
      {"rounds", "Every run", "Each line is a program.", "<svg><g id=\"a\"/></svg>", ""},
      {"speedups", "Speed-ups", "Each bar is a program.", "<svg><g id=\"a\"/></svg>", ""},
      {"threads", "Threads", "Each lane is a thread.", "<svg><g id=\"a\"/></svg>", ""},
  };
  const std::string page = html_export(five_programs(), charts);
  // The header, the table, the verdicts, the why in brief, the charts, the detail
  // (the threads chart in it), the notes.
  std::size_t last = 0;
  // Each part must begin after the one before it. A part not found ends the test at once: npos is
  // the largest position there is, so it would pass the order check and then make each later part
  // seem out of place.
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
  // These are the medians of five_programs to three decimals, in the order of its results: 0.2469
  // shows as 0.247 and 0.2327 as 0.233.
  EXPECT_EQ(between(page, "<td class=\"median\">", "</td>"),
            (std::vector<std::string>{"0.400", "0.254", "0.247", "0.240", "0.233"}));
  // The names are looked for within this one table, since they appear elsewhere on the page as
  // well. If the table is not there, at() throws and the test fails rather than reading past an
  // empty list.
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
  EXPECT_NE(page.find("<li><code>tally_par_a</code> (static, critical): loses 0.007 s to "
                      "115\u202f690 critical sections</li>"),
            std::string::npos);
  // A cheap check that the markup balances. The opening is counted with a following ">" or space,
  // so that an element whose longer name begins with the same letters is not taken for this one.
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
  // Only the start of the policy is checked: whatever else it allows, its default is to load
  // nothing.
  EXPECT_NE(page.find("content=\"default-src 'none';"), std::string::npos);
}

// The noise floor, or in its place the one line saying there is none and why.
TEST(HtmlExport, SaysTheNoiseFloorOrWhyThereIsNone) {
  struct floor_case {
    const char* what;
    bool exists;
    const char* line;
  };
  // The floor's figures are percentages already, so 0.39 shows as +0.39% and is not multiplied by
  // a hundred.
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
    // The first case sets only the figures and relies on five_programs leaving a floor that
    // exists.
    done.floor.difference = 0.39;
    done.floor.ci = {0.0, 0.8};
    if (!c.exists) {
      // The whole floor is cleared first, so the figures set just above cannot linger beside the
      // reason for having none.
      done.floor = {};
      done.floor.exists = false;
      done.floor.absence =
          "tally_par_a and tally_par_b are not one build here (their steps differ), so "
          "the verdicts rest on their intervals alone";
    }
    const std::string page = html_export(done, {});
    EXPECT_EQ(count(page, c.line), 1u) << page;
    // Without its first letter the phrase matches both "Noise floor" and "No noise floor", so a
    // count of one shows that the page says one or the other, never both.
    EXPECT_EQ(count(page, "oise floor"), 1u);
  }
}

// A chart as gnuplot draws it: every id and every reference to one, by a link or a
// url(), made the chart's own, and written again with its texts escaped.
TEST(HtmlExport, GivesEachChartItsOwnIds) {
  // The drawing mixes what the export has to tell apart: ids in single and in double quotes,
  // references by link and by url(), a colour that starts with "#" like a reference, and a text
  // that spells out an id.
  const std::string drawn =
      "<?xml version=\"1.0\" encoding=\"utf-8\"  standalone=\"no\"?>\n"
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
      "<svg \n width=\"90\" viewBox=\"0 0 90 50\"\n"
      " xmlns=\"http://www.w3.org/2000/svg\"\n"
      " xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n>\n"
      "<title>Gnuplot</title><desc>Produced by GNUPLOT</desc>\n<!-- a comment -->"
      "<defs><path id='gpPt0' d='M0 0'/><filter id='textbox'/></defs>\n"
      "<g id=\"gnuplot_canvas\"><use xlink:href='#gpPt0' x='1'/>"
      "<rect filter='url(#textbox)' style='stroke:url(#textbox); fill:rgb(1,2,3)'/>"
      "<text fill=\"#ff0000\">#gpPt0 &amp; 1 &lt; 2 &#215; 3</text>"
      "<g id=\"gnuplot_plot_1\"><title>median</title></g></g>\n</svg>\n";
  // The same drawing goes in twice, so any id left as drawn would appear twice on the page.
  const std::vector<page_chart> charts = {{"rounds", "Rounds", "", drawn, ""},
                                          {"speedups", "Speed-ups", "", drawn, ""}};
  const std::string page = html_export(five_programs(), charts);
  // This takes in every id on the page, not just the charts'. A set drops duplicates, so the two
  // sizes are equal only when no id is used twice.
  std::vector<std::string> ids = between(page, " id=\"", "\"");
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  for (const char* chart : {"chart-rounds", "chart-speedups"}) {
    SCOPED_TRACE(chart);
    const std::string prefix(chart);
    // Each piece must appear exactly once per chart, written out again: attributes in double
    // quotes, ids and references carrying the chart's prefix, and a role and a label tied to the
    // caption added to the root. An id and its references must change together, or the drawing
    // would lose its markers and filters.
    for (const std::string& renamed :
         {"<svg role=\"img\" aria-labelledby=\"" + prefix +
              "-caption\" width=\"90\" viewBox=\"0 0 90 50\" "
              "xmlns=\"http://www.w3.org/2000/svg\" "
              "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n\n<defs>",
          "<path id=\"" + prefix + "-gpPt0\" d=\"M0 0\"/>",
          "<use xlink:href=\"#" + prefix + "-gpPt0\" x=\"1\"/>",
          "<rect filter=\"url(#" + prefix + "-textbox)\" style=\"stroke:url(#" + prefix +
              "-textbox); fill:rgb(1,2,3)\"/>",
          "<g id=\"" + prefix + "-gnuplot_canvas\">",
          "<g id=\"" + prefix +
              "-gnuplot_plot_1\"><title>median</title></g></g>\n</svg>"}) {
      EXPECT_EQ(count(page, renamed), 1u) << renamed;
    }
  }
  // A colour and a text are no ids; the text is escaped again; gnuplot's own title,
  // the declaration, the doctype and the comment are not the page's.
  EXPECT_EQ(count(page, "<text fill=\"#ff0000\">#gpPt0 &amp; 1 &lt; 2 \u00d7 3</text>"),
            2u);
  // The search minds capitals, so the lower-case gnuplot in the renamed ids does not count; the
  // two capitalised forms come only from the drawing's own title and description.
  for (const char* left_out : {"<?xml", "DOCTYPE svg", "Gnuplot", "GNUPLOT", "comment"}) {
    EXPECT_EQ(page.find(left_out), std::string::npos) << left_out;
  }
}

TEST(HtmlExport, SaysWhereAChartWouldBeAndWhyItIsNot) {
  struct chart_case {
    const char* what;
    std::string svg;
    std::string not_drawn;
    std::string said;  // what the page says in the chart's place
  };
  // The two cases take different ways to the same sentence: a reason given with the chart is
  // repeated as it is, while a drawing that turns out not to be SVG gets a reason from the export
  // itself.
  const chart_case cases[] = {
      {"no gnuplot", "",
       "gnuplot is not installed (on Debian: sudo apt-get install gnuplot-nox)",
       "gnuplot is not installed (on Debian: sudo apt-get install gnuplot-nox)"},
      {"no drawing", "PNG", "", "the drawing was left out: it is not SVG"},
  };
  for (const chart_case& c : cases) {
    SCOPED_TRACE(c.what);
    const page_chart chart{"speedups", "Speed-ups", "", c.svg, c.not_drawn};
    const std::string page = html_export(five_programs(), {&chart, 1});
    // The title from the chart and the reason are both set into the sentence, which adds the full
    // stop itself; a reason that ended in one would show two.
    EXPECT_EQ(count(page,
                    "<p class=\"missing\">The chart of Speed-ups would be here; "
                    "it was not drawn: " +
                        c.said + ".</p>"),
              1u)
        << page.substr(page.find("chart-speedups"), 300);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
    // The tables are there whatever the charts.
    EXPECT_NE(page.find("id=\"summary-table\""), std::string::npos);
  }
}

// A drawing that holds anything but a drawing is left out whole, and the page says
// why in its place: what follows it, what it runs, fetches, embeds or declares.
TEST(HtmlExport, LeavesOutADrawingThatHoldsMoreThanADrawing) {
  // Each case adds one thing to an otherwise plain drawing, so the reason given must be for that
  // thing. The reason is the text as the page shows it, already escaped: "&lt;img&gt;" for an img
  // element.
  struct hostile_case {
    const char* what;
    std::string inside;  // within the root, or after it when it starts "</svg>"
    std::string said;
  };
  // Some cases spell a forbidden thing another way: "&#106;" is the letter j in XML, and "\72" is
  // the letter r in CSS, so both must be caught though neither holds the plain word. Reasons that
  // end in "(at byte " stop there, so the test does not depend on the exact offset.
  const hostile_case cases[] = {
      {"a refresh after the drawing",
       "</svg><meta http-equiv=\"refresh\" content=\"0;url=http://example.com/\">",
       "it holds more after its drawing"},
      {"an image after the drawing", "</svg><img src=http://example.com/x.png>",
       "it holds more after its drawing"},
      {"a second drawing after it", "</svg><svg><g/></svg>",
       "it holds more after its drawing"},
      {"an image after a comment", "<!-- --><img src=\"http://example.com/x.png\">",
       "it holds &lt;img&gt;"},
      {"a script", "<script>alert('example.com')</script>", "it holds &lt;script&gt;"},
      {"a foreign object",
       "<foreignObject><body xmlns=\"http://www.w3.org/1999/xhtml\"><img "
       "src=\"http://example.com/x.png\"/></body></foreignObject>",
       "it holds &lt;foreignObject&gt;"},
      {"a style element", "<style>@import url(http://example.com/s.css);</style>",
       "it holds &lt;style&gt;"},
      {"an image", "<image href=\"http://example.com/x.png\"/>",
       "it holds &lt;image&gt;"},
      {"a link", "<a href=\"http://example.com/\"><text>x</text></a>",
       "it holds &lt;a&gt;"},
      {"a handler", "<g onload=\"fetch('http://example.com/')\"/>",
       "it holds an event handler, onload"},
      {"a handler in capitals", "<rect ONCLICK=\"fetch('http://example.com/')\"/>",
       "it holds an event handler, ONCLICK"},
      {"a javascript: link", "<use href=\"javascript:fetch('http://example.com/')\"/>",
       "it links to something other than a part of itself"},
      {"a javascript: link spelt in references",
       "<use xlink:href=\"&#106;avascript:fetch('http://example.com/')\"/>",
       "it links to something other than a part of itself"},
      {"a link out", "<use href=\"http://example.com/x.svg#a\"/>",
       "it links to something other than a part of itself"},
      {"a link to the page", "<use href=\"#summary-table\"/>",
       "it refers to #summary-table, which it does not hold"},
      {"a fetched fill", "<rect fill=\"url(http://example.com/p)\"/>",
       "it links to something other than a part of itself"},
      {"a fetched style", "<rect style=\"fill:url(http://example.com/p)\"/>",
       "it links to something other than a part of itself"},
      {"an escaped url() in a style",
       "<rect style=\"fill:u\\72l(http://example.com/p)\"/>",
       "it holds a value that is not a plain presentation"},
      {"a style of the page", "<rect style=\"position:fixed; top:0\"/>",
       "it holds a style of more than its presentation"},
      {"a fetched image function", "<rect fill=\"image('http://example.com/p')\"/>",
       "it holds a value that calls image()"},
      {"another attribute", "<rect xml:base=\"http://example.com/\"/>",
       "it holds an attribute xml:base"},
      {"CDATA", "<text><![CDATA[</text><img src=\"http://example.com/x.png\">]]></text>",
       "it holds CDATA"},
      {"an entity declaration",
       "<!DOCTYPE x [<!ENTITY e \"<img src='http://example.com/x.png'>\">]>",
       "it declares entities of its own"},
      {"an undeclared entity", "<text>&e;</text>",
       "it holds an entity that is not XML&#39;s own"},
      {"a processing instruction", "<?xml-stylesheet href=\"http://example.com/s.css\"?>",
       "it holds a processing instruction"},
      {"an unclosed element", "<g></svg>", "it is not well-formed XML (at byte "},
      {"another namespace", "<g xmlns=\"http://www.w3.org/1999/xhtml\"/>",
       "it declares a namespace other than SVG&#39;s own"},
      {"a control character", "<text>\x1b[2Jexample.com</text>",
       "it holds a control character (at byte "},
      {"bytes that are not UTF-8", "<text>\xff example.com</text>",
       "it is not UTF-8 (at byte "},
  };
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The root is closed here unless the case closes it itself by starting with "</svg>"; in that
    // case what follows lies outside the drawing. Closing it twice would add a fault of its own
    // and blur which one was found.
    const std::string drawn = "<?xml version=\"1.0\"?>\n<svg width=\"9\"><g id=\"a\"/>" +
                              c.inside +
                              (c.inside.starts_with("</svg>") ? "" : "</svg>") + "\n";
    const page_chart chart{"speedups", "Speed-ups", "", drawn, ""};
    const std::string page = html_export(five_programs(), {&chart, 1});
    // The closing tag is not part of the match, unlike in the test above, because a reason may go
    // on with a byte offset after the words checked.
    EXPECT_EQ(count(page,
                    "<p class=\"missing\">The chart of Speed-ups would be here; "
                    "it was not drawn: the drawing was left out: " +
                        c.said),
              1u)
        << page.substr(page.find("chart-speedups"), 300);
    // The address serves as a marker: nearly every case carries it, so finding it anywhere would
    // mean a part of the drawing got through. The sentence in the chart's place must therefore not
    // quote it either.
    for (const char* held :
         {"<svg", "example.com", "<img", "<meta http-equiv=\"refresh"}) {
      EXPECT_EQ(page.find(held), std::string::npos) << held;
    }
  }
}

// The words a newcomer reads first: each speed-up against its limit, and whose each
// compiler and run-time are, for each build.
TEST(HtmlExport, SaysWhoseEachCompilerIsAndWhatEachSpeedUpIsAgainst) {
  comparison done = five_programs();
  for (tally::analysis::program_result& result : done.results) {
    result.build.compiler = "GCC 12.2.0";
    // An empty run-time is what the page turns into "no OpenMP run-time" for the serial program.
    result.build.openmp_runtime = result.name == "tally_serial" ? "" : "libgomp.so.1";
  }
  // The copy is taken after the compilers are filled in and before against is set, so it has the
  // same builds and no --against of its own.
  auto other = std::make_shared<comparison>(done);
  // Only tally_par_c differs in the second build. Programs with the same compiler and run-time
  // share one entry, in the order each pair first appears, so tally_par_c leaves the group and
  // comes after tally_par_d.
  other->results[3].build.compiler = "clang 16.0.6";
  done.against = other;
  const std::string page = html_export(done, {});
  const std::vector<std::string> compilers = between(page, "<dt>compilers", "</dd>");
  // The pieces start in the middle of the term because the search string ends at "compilers"; what
  // follows it shows which of the two builds the entry is for.
  EXPECT_EQ(
      compilers,
      (std::vector<std::string>{
          " and run-times, --dir</dt><dd><code>tally_serial</code>: GCC 12.2.0, no "
          "OpenMP run-time; <code>tally_par_a</code>, <code>tally_par_b</code>, "
          "<code>tally_par_c</code>, <code>tally_par_d</code>: GCC 12.2.0, "
          "libgomp.so.1",
          " and run-times, --against</dt><dd><code>tally_serial</code>: GCC 12.2.0, "
          "no OpenMP run-time; <code>tally_par_a</code>, <code>tally_par_b</code>, "
          "<code>tally_par_d</code>: GCC 12.2.0, libgomp.so.1; "
          "<code>tally_par_c</code>: clang 16.0.6, libgomp.so.1"}));
  EXPECT_EQ(count(page,
                  "<p>Each parallel program's speed-up against the limit its schedule "
                  "allows, and its largest losses against an even share of the work, in "
                  "seconds of its step, from tally_probe.</p>"),
            1u);
}

// Each build's teams as its own programs say them: beside a build of another team,
// each team is named for the build it is of.
TEST(HtmlExport, NamesEachBuildsOwnTeams) {
  struct team_case {
    const char* what;
    std::int32_t mine;
    std::int32_t theirs;  // 0: no --against
  };
  // The last case puts the larger team on this side, so a page that showed one build's team for
  // both, or swapped the two, would fail in at least one of them.
  const team_case cases[] = {
      {"alone", 2, 0}, {"beside a team of 8", 2, 8}, {"a team of 4 beside 2", 4, 2}};
  for (const team_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done = five_programs();
    for (tally::analysis::program_result& result : done.results) {
      // The serial program keeps its one thread in both builds and must not appear among the
      // teams.
      result.threads = result.name == "tally_serial" ? 1 : c.mine;
      result.threads_seen = result.threads;
    }
    if (c.theirs > 0) {
      // The copy keeps all but the thread counts, so any difference between the two entries comes
      // from the teams alone.
      auto other = std::make_shared<comparison>(done);
      for (tally::analysis::program_result& result : other->results) {
        result.threads = result.name == "tally_serial" ? 1 : c.theirs;
        result.threads_seen = result.threads;
      }
      done.against = other;
    }
    const std::string page = html_export(done, {});
    // This writes the text expected for one build: the four parallel programs joined by "; ", each
    // with as many threads seen at work as its team has.
    const auto teams_of = [](std::int32_t team) {
      std::string teams;
      for (const char* name :
           {"tally_par_a", "tally_par_b", "tally_par_c", "tally_par_d"}) {
        teams += (teams.empty() ? "" : "; ") + std::string(name) + ": a team of " +
                 std::to_string(team) + ", " + std::to_string(team) + " seen at work";
      }
      return teams + " (threads placed spread)";
    };
    std::vector<std::string> expected;
    // Alone, the entry does not name a build; beside another, each is marked with the option it
    // came from, --dir first.
    if (c.theirs == 0) {
      expected.push_back("</dt><dd>" + teams_of(c.mine));
    } else {
      expected.push_back(", --dir</dt><dd>" + teams_of(c.mine));
      expected.push_back(", --against</dt><dd>" + teams_of(c.theirs));
    }
    EXPECT_EQ(between(page, "<dt>teams and CPUs seen", "</dd>"), expected);
  }
}

// A loss or change that rounds to none is 0.000 wherever the page shows it, and a
// real one keeps its sign.
TEST(HtmlExport, ShowsAZeroWithoutASign) {
  struct zero_case {
    double seconds;
    const char* cell;
  };
  // To three decimals, -0.0004 becomes -0.000 and must lose its sign, while -0.004 is a real
  // change and keeps it. The sign has to be judged on the rounded text, not on the number.
  const zero_case cases[] = {
      {-0.0, "<td>0.000</td>"},    {-1e-9, "<td>0.000</td>"},
      {-0.0004, "<td>0.000</td>"}, {-0.004, "<td>-0.004</td>"},
      {0.0123, "<td>0.012</td>"},
  };
  for (const zero_case& c : cases) {
    SCOPED_TRACE(c.cell);
    comparison done = five_programs();
    for (tally::analysis::program_result& result : done.results) {
      // Three of the losses take the case's value; the critical sections' loss stays at 0.007 s,
      // so it never adds to the count of twelve below.
      if (result.why) {
        result.why->predicted.uneven_seconds = c.seconds;
        result.why->predicted.handout_seconds = c.seconds;
        result.why->predicted.team_start_seconds = c.seconds;
      }
    }
    // The same number is put in the floor as a percentage, which shows two decimals. There -0.004
    // rounds to nothing, so it must show without a sign though it keeps one as a loss in seconds.
    done.floor.exists = true;
    done.floor.difference = c.seconds;
    done.floor.ci = {c.seconds, 0.5};
    const std::string page = html_export(done, {});
    const std::string table = between(page, "id=\"predicted-table\"", "</table>").at(0);
    // Three losses of each of the four explained programs.
    EXPECT_EQ(count(table, c.cell), 12u) << table;
    for (const char* negative_zero : {"-0.000", "-0.00%"}) {
      EXPECT_EQ(page.find(negative_zero), std::string::npos) << negative_zero;
    }
  }
}

// The what-if's best on each team as the model has it: where the model alone cannot
// rank its two best, the page names no best and says which two it cannot tell.
TEST(HtmlExport, GivesEachTeamsBestAsTheModelHasIt) {
  using tally::analysis::what_if_best;
  using tally::analysis::what_if_cell;
  // Dynamic hand-out and atomic raises are the same for both steps, so only the chunk tells them
  // apart in the text.
  const auto step = [](std::int32_t chunk, std::int32_t threads) {
    return tally::core::step_variant{tally::core::schedule_kind::dynamic, chunk,
                                     tally::core::raise_kind::atomic, threads};
  };
  // The name comes from step_text, so the expected lines follow its wording and this test checks
  // only the sentence around it.
  const auto named = [](const what_if_cell& cell) {
    return "<code>" + tally::text::step_text(cell.step) + "</code>";
  };
  struct best_case {
    const char* what;
    what_if_best best;
    std::string line;  // after "On 8 threads"; %A and %B stand for the two steps
  };
  // best and runner_up are positions in the list of cells, so 0 is the cell that %A names and 1
  // the one %B names. Whether the two can be told apart is set by hand here, not worked out from
  // the figures.
  what_if_best untold;
  untold.best = 0;
  untold.runner_up = 1;
  untold.told = false;
  // Each state builds on the one before by copying it, so a change to an early one carries through
  // to the rest.
  what_if_best told = untold;
  told.told = true;
  what_if_best ahead = told;
  ahead.measured = true;
  ahead.verdict = {1.04, {1.02, 1.06}, true};
  what_if_best close = ahead;
  close.verdict = {1.004, {0.998, 1.01}, false};
  // A measured best shows 5.00, its own speed-up, where the model's is 5.10. Only the cases
  // resting on the model give the reason, that 8 threads are more than the 4 CPUs. A runner-up is
  // named when it was measured or cannot be told apart, so the second case has no %B.
  const best_case cases[] = {
      {"the model cannot tell", untold,
       ", by the model alone (more threads than the 4 usable CPUs): no best: the model "
       "cannot tell %A, 5.10 (5.30 with the costs it cannot tell at their most), from "
       "%B, 5.05 (5.20)"},
      {"the model can tell", told,
       ", by the model alone (more threads than the 4 usable CPUs): %A, 5.10"},
      {"measured ahead", ahead,
       ": %A, 5.00 measured, faster than %B (1.040 [1.020, 1.060] of its seconds)"},
      {"measured, not told apart", close,
       ": %A, 5.00 measured; cannot tell it from %B (1.004 [0.998, 1.010] of its "
       "seconds)"},
  };
  for (const best_case& c : cases) {
    SCOPED_TRACE(c.what);
    comparison done = five_programs();
    tally::analysis::what_if_measurement swept;
    swept.usable_cpus = 4;
    swept.repetitions = 5;
    swept.judged = true;
    // The cells go in with chunk 10 first, matching the positions in best. The measured speed-up
    // is set 0.1 below the modelled one, so the line shows which of the two it used.
    for (const auto& [chunk, modelled] : {std::pair{10, 5.10}, std::pair{100, 5.05}}) {
      what_if_cell cell;
      cell.step = step(chunk, 8);
      cell.measured = c.best.measured;
      cell.speedup.value = modelled - 0.1;
      cell.predicted.speedup = modelled;
      cell.predicted_at_most = chunk == 10 ? 5.30 : 5.20;
      swept.cells.push_back(cell);
    }
    what_if_best best = c.best;
    best.threads = 8;
    swept.best.push_back(best);
    done.what_if_measured = swept;
    const std::string page = html_export(done, {});
    std::string line = "On 8 threads" + c.line;
    // The marks are filled in from the local copy of the cells, which the comparison was given by
    // value. A mark that a case does not use is simply skipped.
    for (const auto& [mark, cell] :
         {std::pair{"%A", &swept.cells[0]}, std::pair{"%B", &swept.cells[1]}}) {
      if (const std::size_t at = line.find(mark); at != std::string::npos) {
        line.replace(at, 2, named(*cell));
      }
    }
    // The opening text includes the heading and the start of the list, so only the first item is
    // matched, and a list of one item gives one line.
    EXPECT_EQ(between(page, "<p>The best on each team:</p>\n<ul>\n<li>", "</li>"),
              std::vector<std::string>{line});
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
  // Each case checks two independent counts: the allowed CPUs give the usable number, and the CPUs
  // seen give the list. Neighbouring numbers close up into a range, so 2 and 3 show as "2-3".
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
    for (tally::analysis::program_result& result : done.results) {
      // Two threads are seen in both cases, so only the CPUs' count can change the wording: two
      // threads may well share one CPU.
      result.threads_seen = 2;
      result.cpus_seen = c.cpus_seen;
    }
    const std::string page = html_export(done, {});
    EXPECT_NE(page.find(c.usable), std::string::npos) << page;
    EXPECT_NE(page.find(c.seen), std::string::npos) << page;
  }
}

}  // namespace
