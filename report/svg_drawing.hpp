// An SVG drawing from outside (gnuplot's) made fit for a page: parsed strictly and
// written anew from only what is known to be harmless.
#pragma once

#include <string>
#include <string_view>

namespace tally::report {

// A drawing as a page may hold it, or why it may not.
struct page_drawing {
  std::string svg;      // starts "<svg", ends "</svg>"; empty when refused
  std::string refusal;  // one line; empty when accepted
};

// `drawn` read as XML: an optional XML declaration, an optional doctype without an
// internal subset, and comments, then one root `svg` element and after it nothing but
// comments and white space. Every element must be one a drawing is made of (svg, g,
// defs, path, line, rect, circle, ellipse, polyline, polygon, text, tspan, title,
// desc, use, symbol, clipPath, pattern, the gradients and the few filters gnuplot
// uses), every attribute one of its geometry or presentation, a `style` only of
// presentation properties, and every link (`href`, `xlink:href`, `url(...)`) a `#id`
// the drawing itself defines; the only entities are XML's five and character
// references. Anything else (another element or attribute, a handler, CDATA, a
// processing instruction, an entity declaration, bytes that are not UTF-8, a
// control character) refuses the whole drawing, with why.
//
// Accepted, it is written again from what was parsed: comments, the declaration, the
// doctype and the root's own title and desc (the page's caption names the drawing)
// left out, every text and value escaped, and every id, and every reference to one,
// renamed `prefix`-id so that several drawings on one page keep their own. `prefix`
// is letters, digits, '-' and '_'.
page_drawing page_drawing_of(std::string_view drawn, std::string_view prefix);

// `text` with the five characters markup gives meaning to (& < > " ') as references,
// fit for a page's text and its attributes' quoted values alike.
std::string markup_escaped(std::string_view text);

}  // namespace tally::report
