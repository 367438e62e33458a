// An allow-list, not a deny-list: a browser parses inline SVG by HTML's rules, not
// XML's, so a drawing is only as safe as what is written back, and what is written
// back is only ever a known element, a known attribute and an escaped text. Values
// a browser reads as CSS (presentation attributes and styles) may call no function
// but colours, transforms and url(#id), and hold no backslash, which CSS would read
// as an escape that spells one.
#include "report/svg_drawing.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "text/display.hpp"
#include "text/formatted.hpp"

namespace tally::report {
namespace {

// Deeper than any chart gnuplot draws, and shallow enough that nothing is strained.
constexpr std::size_t deepest = 64;

// Matched with case, as XML names are, so clippath is refused where clipPath is taken. The
// literals are joined into one, so each but the last must end in a space, or two names would run
// together; the same holds for the lists below.
constexpr std::string_view allowed_elements =
    "svg g defs path line rect circle ellipse polyline polygon text tspan "
    "title desc use symbol clipPath pattern linearGradient radialGradient "
    "stop filter feFlood feComposite feOffset feGaussianBlur feBlend "
    "feMerge feMergeNode";

// The properties a style may set, which are also attributes of their own.
constexpr std::string_view presentation =
    "fill fill-opacity fill-rule stroke stroke-width stroke-linecap "
    "stroke-linejoin stroke-dasharray stroke-dashoffset stroke-miterlimit "
    "stroke-opacity opacity color font-family font-size font-style "
    "font-weight font-stretch font-variant text-anchor dominant-baseline "
    "alignment-baseline baseline-shift text-decoration letter-spacing "
    "word-spacing writing-mode shape-rendering text-rendering "
    "image-rendering color-interpolation-filters visibility display "
    "clip-path clip-rule filter flood-color flood-opacity stop-color "
    "stop-opacity vector-effect paint-order";

// Geometry, filters' and gradients' own attributes, and naming; none is read as CSS.
constexpr std::string_view geometry =
    "x y x1 y1 x2 y2 cx cy r rx ry fx fy width height d points viewBox "
    "preserveAspectRatio transform dx dy rotate textLength lengthAdjust "
    "pathLength offset in in2 operator result filterUnits primitiveUnits "
    "k1 k2 k3 k4 stdDeviation mode gradientUnits gradientTransform "
    "spreadMethod patternUnits patternContentUnits patternTransform "
    "clipPathUnits class version xml:space role";

// The functions a value may call: colours and transforms; url() is checked apart.
constexpr std::string_view allowed_functions =
    "rgb rgba hsl hsla translate rotate scale matrix skewX skewY";

// The only values xmlns and xmlns:xlink may have, compared whole.
constexpr std::string_view svg_namespace = "http://www.w3.org/2000/svg";
constexpr std::string_view xlink_namespace = "http://www.w3.org/1999/xlink";

// Whether `name` is one of the space-separated words of `list`.
bool listed(std::string_view list, std::string_view name) {
  // The last word ends at the list's size, which sets `from` one past it and ends the loop. An
  // empty name is found in no list as long as the words are parted by single spaces with none at
  // the end; check_functions counts on that for a parenthesis with no name before it.
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t end = std::min(list.find(' ', from), list.size());
    if (list.substr(from, end - from) == name) {
      return true;
    }
    from = end + 1;
  }
  return false;
}

// XML's four white-space characters, tested by hand because std::isspace follows the locale and is
// undefined for a negative char, which a byte of UTF-8 can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// XML's names, kept to ASCII: no drawing of ours names anything otherwise.
bool starts_name(char c) { return is_letter(c) || c == '_' || c == ':'; }
bool continues_name(char c) {
  return starts_name(c) || is_digit(c) || c == '-' || c == '.';
}

// An id the page can rename and refer to: it starts with a letter or '_'.
bool plain_id(std::string_view id) {
  // Narrower than XML's names: no colon, and nothing that could end a url(#id) or need escaping,
  // so an id can be put behind a prefix and into a url() as it stands.
  return !id.empty() && (is_letter(id.front()) || id.front() == '_') &&
         std::all_of(id.begin(), id.end(), [](char c) {
           return is_letter(c) || is_digit(c) || c == '_' || c == '-' || c == '.';
         });
}

// Changes ASCII letters only and keeps the length, so a position found in the lowered copy is the
// same position in the original; renamed_urls relies on that.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// Why `text` is no text to show: bytes that are not well-formed UTF-8, or a control
// character (C0 but tab and line ends, DEL, C1). Empty when it is.
std::string unshowable(std::string_view text) {
  // Goes character by character over the raw bytes, before any parsing. A character spelled as a
  // reference, such as &#1;, is plain ASCII here and passes; decode makes the same test on what it
  // stands for.
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t point = 0;
    const std::size_t length = text::character_at(text.substr(at), point);
    if (length == 0) {
      return text::formatted("it is not UTF-8 (at byte %zu)", at);
    }
    if ((point < 0x20 && !is_space(text[at])) || (point >= 0x7f && point <= 0x9f)) {
      return text::formatted("it holds a control character (at byte %zu)", at);
    }
    at += length;
  }
  return "";
}

// Takes a code point up to 0x10ffff, which decode has checked, so four bytes are enough. U+20AC
// needs three: the lead byte is 0xe0 | 0x2 = 0xe2, then come 0x82 and 0xac from the two lower
// groups of six bits.
void append_utf8(std::string& out, std::uint32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
    return;
  }
  const std::uint32_t length = point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
  // The lead byte holds `length` ones, each continuation byte six bits.
  out += static_cast<char>(((0xff00u >> length) & 0xffu) | (point >> (6 * (length - 1))));
  for (std::uint32_t shift = 6 * (length - 1); shift > 0; shift -= 6) {
    out += static_cast<char>(0x80u | ((point >> (shift - 6)) & 0x3fu));
  }
}

struct attribute {
  std::string name;
  std::string value;  // its references decoded
};

// What the parse found, in document order.
struct event {
  enum class kind { open, close, text } what = kind::text;
  std::string name;  // of an element
  std::vector<attribute> attributes;
  // Such an element has no close event, so whoever waits for one must look at this first.
  bool self_closed = false;
  std::string text;       // decoded
  // The same for an element's open and close events; a text has the depth of the element it stands
  // in.
  std::size_t depth = 0;  // the root is 1
};

struct parse {
  // A view of the caller's bytes, which must outlive the parse; the events hold copies of their
  // own.
  std::string_view in;
  std::size_t at = 0;
  std::string refusal;  // the first reason; once said, parsing stops
  std::vector<event> events;
  // Each id once, as written in the drawing, without the page's prefix.
  std::set<std::string> ids;
  // Compared with `ids` only after the whole drawing is read, since a reference may come before
  // the element it names.
  std::set<std::string> references;  // every #id a link or url() names
};

// Gives false so that a check can refuse and return in one statement. The first reason stays, so a
// later call cannot cover the one that stopped the parse.
bool refuse(parse& p, std::string why) {
  if (p.refusal.empty()) {
    p.refusal = std::move(why);
  }
  return false;
}

// The byte told is where p.at stands, which for a bad reference is the start of the text or the
// value's opening quote, not the reference itself.
bool malformed(parse& p) {
  return refuse(p, text::formatted("it is not well-formed XML (at byte %zu)", p.at));
}

// p.at may equal the input's size, where nothing but an empty text is ahead, but must not pass it:
// substr would throw.
bool ahead(const parse& p, std::string_view text) {
  return p.in.substr(p.at).starts_with(text);
}

void skip_space(parse& p) {
  while (p.at < p.in.size() && is_space(p.in[p.at])) {
    ++p.at;
  }
}

// Gives an empty name and leaves p.at where it was when no name starts there; the callers treat
// that as malformed.
std::string read_name(parse& p) {
  const std::size_t from = p.at;
  if (p.at < p.in.size() && starts_name(p.in[p.at])) {
    ++p.at;
    while (p.at < p.in.size() && continues_name(p.in[p.at])) {
      ++p.at;
    }
  }
  return std::string(p.in.substr(from, p.at - from));
}

// `raw` with its references decoded into `out`: XML's five entities and character
// references only, since no entity can have been declared.
bool decode(parse& p, std::string_view raw, std::string& out) {
  // Appends to `out` and reads each reference once: "&amp;lt;" becomes the text "&lt;", not "<",
  // because what has been written out is not read again.
  for (std::size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] != '&') {
      out += raw[at];
      continue;
    }
    const std::size_t end = raw.find(';', at);
    if (end == std::string_view::npos) {
      return malformed(p);
    }
    const std::string_view name = raw.substr(at + 1, end - at - 1);
    // On the semicolon, so the loop's own step goes on to the character after it.
    at = end;
    constexpr std::array<std::pair<std::string_view, char>, 5> named = {
        {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
    const auto found =
        std::find_if(named.begin(), named.end(),
                     [name](const auto& entry) { return entry.first == name; });
    if (found != named.end()) {
      out += found->second;
      continue;
    }
    const bool hex = name.starts_with("#x");
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (!name.starts_with("#") || digits.empty() || digits.size() > 8) {
      return refuse(p, "it holds an entity that is not XML's own");
    }
    std::uint32_t point = 0;
    for (const char c : digits) {
      const bool decimal = is_digit(c);
      const bool letter = hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
      if (!decimal && !letter) {
        return malformed(p);
      }
      // Setting bit 0x20 turns a capital into its small letter, so 'F' and 'f' both give 15.
      const std::uint32_t digit = decimal
                                      ? static_cast<std::uint32_t>(c - '0')
                                      : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
      // With eight digits at most this cannot overflow: eight hexadecimal ones reach 0xffffffff
      // and no more. "#x2F" gives 2 × 16 + 15 = 47, a slash.
      point = point * (hex ? 16u : 10u) + digit;
    }
    // Surrogates, U+FFFE and U+FFFF are no characters in XML, and past 0x10ffff there is no code
    // point to write as UTF-8.
    if (point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff) || point == 0xfffe ||
        point == 0xffff) {
      return malformed(p);
    }
    // The raw bytes have passed unshowable already; this catches the control characters that only
    // a reference spells.
    if ((point < 0x20 && point != '\t' && point != '\n' && point != '\r') ||
        (point >= 0x7f && point <= 0x9f)) {
      return refuse(p, "it holds a control character");
    }
    append_utf8(out, point);
  }
  return true;
}

// Checks every function `value` calls, and takes each url(#id) as a reference.
bool check_functions(parse& p, const std::string& value) {
  // Goes from one opening parenthesis to the next and reads the name backwards from it. In
  // "url(#hatch)" the parenthesis is at 3, the name is "url", the target "#hatch", and "hatch" is
  // kept as a reference. A space before the parenthesis leaves the name empty, which is refused.
  for (std::size_t open = value.find('('); open != std::string::npos;
       open = value.find('(', open + 1)) {
    std::size_t from = open;
    while (from > 0 && (is_letter(value[from - 1]) || value[from - 1] == '-')) {
      --from;
    }
    const std::string function = value.substr(from, open - from);
    // In any case, as CSS reads function names; the other functions must be spelled as in their
    // list.
    if (lower(function) == "url") {
      const std::size_t close = value.find(')', open);
      const std::string target =
          close == std::string::npos ? "" : value.substr(open + 1, close - open - 1);
      // A quoted target, url('#a'), is refused too, as it starts with the quote. renamed_urls
      // needs the '#' right after the parenthesis to find what it must rename.
      if (!target.starts_with("#") || !plain_id(std::string_view(target).substr(1))) {
        return refuse(p, "it links to something other than a part of itself");
      }
      p.references.insert(target.substr(1));
    } else if (!listed(allowed_functions, function)) {
      return refuse(p, "it holds a value that calls " + function + "()");
    }
  }
  return true;
}

// A value a browser may read as CSS: no escape, no rule, nothing but colours,
// transforms and links within the drawing.
bool check_css_value(parse& p, const std::string& value) {
  // Called on decoded values, so a character given as a reference is met here as itself.
  if (value.find_first_of("\\@{}<>") != std::string::npos) {
    return refuse(p, "it holds a value that is not a plain presentation");
  }
  return check_functions(p, value);
}

// Splits at each semicolon without regard to quotes, then holds each property to the list and each
// value to check_css_value. "fill:red; stroke-width:2" gives two declarations; the space before
// the second property is taken out before it is looked up.
bool check_style(parse& p, const std::string& style) {
  std::size_t from = 0;
  while (from < style.size()) {
    const std::size_t end = std::min(style.find(';', from), style.size());
    const std::string declaration = style.substr(from, end - from);
    from = end + 1;
    // What a closing semicolon or two in a row leave behind: nothing to check.
    if (std::all_of(declaration.begin(), declaration.end(), is_space)) {
      continue;
    }
    const std::size_t colon = declaration.find(':');
    std::string property = declaration.substr(0, colon);
    property.erase(std::remove_if(property.begin(), property.end(), is_space),
                   property.end());
    // A missing colon must be caught before the value is taken: npos + 1 is 0, and the whole
    // declaration would be checked as its own value.
    if (colon == std::string::npos || !listed(presentation, property)) {
      return refuse(p, "it holds a style of more than its presentation");
    }
    if (!check_css_value(p, declaration.substr(colon + 1))) {
      return false;
    }
  }
  return true;
}

// Whatever passes here is written to the page, so each branch either checks the value or refuses,
// and a name no branch knows ends at the refusal below. On the way it gathers the ids and
// references that page_drawing_of compares later.
bool check_attribute(parse& p, const attribute& said) {
  const std::string& name = said.name;
  const std::string& value = said.value;
  // Neither list holds such a name, so the last line would refuse it as well; tested first, it
  // gets a reason of its own.
  if (lower(name).starts_with("on")) {
    return refuse(p, "it holds an event handler, " + name);
  }
  if (name == "href" || name == "xlink:href") {
    // The test for '#' comes first because substr(1) would throw on an empty value.
    if (!value.starts_with("#") || !plain_id(std::string_view(value).substr(1))) {
      return refuse(p, "it links to something other than a part of itself");
    }
    p.references.insert(value.substr(1));
    return true;
  }
  if (name == "xmlns" || name == "xmlns:xlink") {
    return value == (name == "xmlns" ? svg_namespace : xlink_namespace) ||
           refuse(p, "it declares a namespace other than SVG's own");
  }
  if (name == "id") {
    if (!plain_id(value)) {
      return refuse(p, "it holds an id that is not a plain name");
    }
    // A second element of the same id would make a reference to it ambiguous, before and after the
    // prefix is added.
    if (!p.ids.insert(value).second) {
      return refuse(p, "it holds the id " + value + " twice");
    }
    return true;
  }
  if (name == "style") {
    return check_style(p, value);
  }
  if (listed(presentation, name)) {
    return check_css_value(p, value);
  }
  // Not CSS, but a transform here calls functions, so they are checked all the same, and a
  // url(#id) counts as a reference because `written` renames it in these values too.
  if (listed(geometry, name)) {
    return value.find('\\') == std::string::npos
               ? check_functions(p, value)
               : refuse(p, "it holds a value that is not a plain presentation");
  }
  return refuse(p, "it holds an attribute " + name);
}

// A comment, dropped; p.at on its "<!--".
bool skip_comment(parse& p) {
  // XML allows no "--" inside a comment, so the first one after the opening must be the start of
  // "-->"; anything else is malformed.
  const std::size_t end = p.in.find("--", p.at + 4);
  if (end == std::string_view::npos || p.in.substr(end, 3) != "-->") {
    return malformed(p);
  }
  p.at = end + 3;
  return true;
}

// The prolog's declaration, doctype and comments; p.at at the root's '<' after it.
bool read_prolog(parse& p) {
  // Only at the very first byte, where XML allows the declaration; one further on is refused as a
  // processing instruction. The space tells it from longer names such as xml-stylesheet.
  if (ahead(p, "<?xml") && p.in.size() > 5 && is_space(p.in[5])) {
    const std::size_t end = p.in.find("?>");
    // The search starts at 1 to pass the declaration's own '<'. Another angle bracket before "?>"
    // means that the "?>" found belongs to something later.
    if (end == std::string_view::npos ||
        p.in.substr(0, end).find_first_of("<>", 1) != std::string_view::npos) {
      return malformed(p);
    }
    p.at = end + 2;
  }
  // Lets one doctype through; a second falls to the branch for any other "<!" and is refused.
  bool doctype_seen = false;
  for (;;) {
    skip_space(p);
    if (ahead(p, "<!--")) {
      if (!skip_comment(p)) {
        return false;
      }
    } else if (ahead(p, "<!DOCTYPE") && !doctype_seen) {
      // Quoted identifiers only: an internal subset could declare entities.
      doctype_seen = true;
      // Nine is the length of "<!DOCTYPE". A quoted identifier is jumped over whole, so that a '>'
      // or '[' inside it neither ends the doctype nor refuses it.
      for (p.at += 9; p.at < p.in.size() && p.in[p.at] != '>'; ++p.at) {
        const char c = p.in[p.at];
        if (c == '[' || c == '<') {
          return refuse(p, "it declares entities of its own");
        }
        if (c == '"' || c == '\'') {
          const std::size_t close = p.in.find(c, p.at + 1);
          if (close == std::string_view::npos) {
            return malformed(p);
          }
          p.at = close;
        }
      }
      if (p.at >= p.in.size()) {
        return malformed(p);
      }
      ++p.at;
    } else if (ahead(p, "<!")) {
      return refuse(p, "it declares entities of its own");
    } else if (ahead(p, "<?")) {
      return refuse(p, "it holds a processing instruction");
    } else {
      break;
    }
  }
  const std::size_t root = p.at;
  // The character after the name is looked at as well, so that an element whose name only begins
  // with svg is not taken for the root.
  if (!ahead(p, "<svg") || root + 4 >= p.in.size() ||
      !(is_space(p.in[root + 4]) || p.in[root + 4] == '>' || p.in[root + 4] == '/')) {
    return refuse(p, "it is not SVG");
  }
  return true;
}

// An element's start tag, p.at on its '<'.
bool read_start(parse& p, std::vector<std::string>& open) {
  // Reads the tag up to its '>' and adds its event only once every attribute has passed. An
  // element left open goes on `open`, which read_end checks the closing tags against.
  ++p.at;
  event element;
  element.what = event::kind::open;
  element.name = read_name(p);
  if (element.name.empty()) {
    return malformed(p);
  }
  if (!listed(allowed_elements, element.name)) {
    return refuse(p, "it holds <" + element.name + ">");
  }
  for (;;) {
    const std::size_t before = p.at;
    skip_space(p);
    if (ahead(p, ">") || ahead(p, "/>")) {
      element.self_closed = ahead(p, "/>");
      p.at += element.self_closed ? 2 : 1;
      break;
    }
    // No space was skipped and the tag does not end: two attributes run together, as in
    // x="1"y="2", which XML does not allow.
    if (p.at == before) {
      return malformed(p);
    }
    attribute said;
    said.name = read_name(p);
    skip_space(p);
    if (said.name.empty() || !ahead(p, "=")) {
      return malformed(p);
    }
    ++p.at;
    skip_space(p);
    if (p.at >= p.in.size() || (p.in[p.at] != '"' && p.in[p.at] != '\'')) {
      return malformed(p);
    }
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside.
    const std::size_t close = p.in.find(p.in[p.at], p.at + 1);
    if (close == std::string_view::npos) {
      return malformed(p);
    }
    const std::string_view raw = p.in.substr(p.at + 1, close - p.at - 1);
    // Tested before decoding, because XML forbids only the bare character here; a value may still
    // spell it as &lt;.
    if (raw.find('<') != std::string_view::npos) {
      return malformed(p);
    }
    // Decoded before it is checked, so the checks see what a browser would: "&#x75;rl(" is met as
    // "url(".
    if (!decode(p, raw, said.value)) {
      return false;
    }
    p.at = close + 1;
    if (std::any_of(
            element.attributes.begin(), element.attributes.end(),
            [&said](const attribute& other) { return other.name == said.name; })) {
      return malformed(p);
    }
    if (!check_attribute(p, said)) {
      return false;
    }
    element.attributes.push_back(std::move(said));
  }
  // Its ancestors are those still open, so the root gets 1.
  element.depth = open.size() + 1;
  if (element.depth > deepest) {
    return refuse(p, text::formatted("it nests deeper than %zu elements", deepest));
  }
  // Copied before the event is moved from below. A self-closed element is never put on the list,
  // so a drawing that is one "<svg/>" ends read_root's loop at once.
  if (!element.self_closed) {
    open.push_back(element.name);
  }
  p.events.push_back(std::move(element));
  return true;
}

bool read_end(parse& p, std::vector<std::string>& open) {
  p.at += 2;
  const std::string name = read_name(p);
  skip_space(p);
  // The list is tested for being empty before back() is called on it. A missing name is caught
  // here too, since no open element has an empty one.
  if (open.empty() || name != open.back() || !ahead(p, ">")) {
    return malformed(p);
  }
  ++p.at;
  // Made before the pop, while the list's size is still this element's depth.
  p.events.push_back({event::kind::close, name, {}, false, "", open.size()});
  open.pop_back();
  return true;
}

// The root element and everything in it, then what may follow it.
bool read_root(parse& p) {
  // The names of the elements not yet closed, the innermost last. Nesting lives in this list and
  // not in recursion, so depth costs no stack.
  std::vector<std::string> open;
  // The list is empty on the way in, so the test comes last: read_prolog has left p.at on the
  // root's tag, the first pass opens it, and the loop ends when it closes.
  do {
    // The input ran out with an element still open.
    if (p.at >= p.in.size()) {
      return malformed(p);
    }
    // The branches below run from the longer openings to the shorter: "<!--" and "<![CDATA[" must
    // be tried before "<!", which would match both, and a start tag is what remains.
    if (p.in[p.at] != '<') {
      const std::size_t end = std::min(p.in.find('<', p.at), p.in.size());
      event text;
      text.depth = open.size();
      if (!decode(p, p.in.substr(p.at, end - p.at), text.text)) {
        return false;
      }
      p.events.push_back(std::move(text));
      p.at = end;
    } else if (ahead(p, "<!--")) {
      if (!skip_comment(p)) {
        return false;
      }
    } else if (ahead(p, "<![CDATA[")) {
      return refuse(p, "it holds CDATA");
    } else if (ahead(p, "<!")) {
      return refuse(p, "it declares entities of its own");
    } else if (ahead(p, "<?")) {
      return refuse(p, "it holds a processing instruction");
    } else if (ahead(p, "</")) {
      if (!read_end(p, open)) {
        return false;
      }
    } else if (!read_start(p, open)) {
      return false;
    }
  } while (!open.empty());
  // Spaces and comments may follow the root, and nothing else, not even an instruction XML would
  // allow there.
  for (;;) {
    skip_space(p);
    if (p.at == p.in.size()) {
      return true;
    }
    if (!ahead(p, "<!--")) {
      return refuse(p, "it holds more after its drawing");
    }
    if (!skip_comment(p)) {
      return false;
    }
  }
}

// `value` with every url(#id) naming `prefix`-id.
std::string renamed_urls(const std::string& value, const std::string& prefix) {
  // With the prefix "p1", "url(#a)" becomes "url(#p1-a)": the text up to and with the '#' is
  // copied, then the prefix and a hyphen, and the rest follows. Searched in lower case, as
  // check_functions accepts url in any case.
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = lower(value).find("url(#"); at != std::string::npos;
       at = lower(value).find("url(#", at + 1)) {
    out += value.substr(from, at + 5 - from) + prefix + "-";
    from = at + 5;
  }
  return out + value.substr(from);
}

// Builds the markup anew from the events instead of copying the input, so the prolog and the
// comments are gone and every text and value is escaped again. Every id, link and url() gets the
// same prefix, which keeps them pointing at each other and apart from the page's own ids.
std::string written(const parse& p, const std::string& prefix) {
  std::string svg;
  // A first guess at the size; escapes and prefixes can make the result longer.
  svg.reserve(p.in.size());
  // Inside the root's own title or desc, which are left out, until it closes.
  bool leaving_out = false;
  for (const event& said : p.events) {
    // Depth 2 is the root's own child; a title or desc deeper down is kept.
    if (said.depth == 2 && said.what == event::kind::open &&
        (said.name == "title" || said.name == "desc")) {
      // A self-closed one has no close event to wait for, and would otherwise take the rest of the
      // drawing with it.
      leaving_out = !said.self_closed;
      continue;
    }
    if (leaving_out) {
      // Elements inside the title lie at depth 3 or more, so a close at depth 2 is the title's
      // own. It is left out as well, and writing starts again with the event after it.
      leaving_out = !(said.what == event::kind::close && said.depth == 2);
      continue;
    }
    switch (said.what) {
      case event::kind::text:
        svg += markup_escaped(said.text);
        break;
      case event::kind::close:
        svg += "</" + said.name + ">";
        break;
      case event::kind::open:
        svg += "<" + said.name;
        for (const attribute& with : said.attributes) {
          // These three hold an id itself and not a url(), so they take the prefix directly: id
          // "a" becomes "p1-a", and the link "#a" becomes "#p1-a".
          const bool names_one =
              with.name == "id" || with.name == "href" || with.name == "xlink:href";
          const std::string value = !names_one ? renamed_urls(with.value, prefix)
                                    : with.name == "id"
                                        ? prefix + "-" + with.value
                                        : "#" + prefix + "-" + with.value.substr(1);
          // Put in double quotes whichever kind the input used; markup_escaped turns any double
          // quote inside the value into a reference.
          svg += " " + with.name + "=\"" + markup_escaped(value) + "\"";
        }
        svg += said.self_closed ? "/>" : ">";
        break;
    }
  }
  return svg;
}

}  // namespace

// Checks the bytes, then parses the whole drawing, then compares the references, and writes only
// when nothing was refused. The result holds either the markup or the reason, the other being
// empty. `prefix` goes into ids and url() without a check, so it must itself be a plain id.
page_drawing page_drawing_of(std::string_view drawn, std::string_view prefix) {
  parse p;
  p.in = drawn;
  p.refusal = unshowable(drawn);
  if (p.refusal.empty() && read_prolog(p) && read_root(p)) {
    // The set is sorted, so with several missing the first by name is the one told.
    for (const std::string& reference : p.references) {
      if (!p.ids.contains(reference)) {
        refuse(p, "it refers to #" + reference + ", which it does not hold");
        break;
      }
    }
  }
  if (!p.refusal.empty()) {
    return {"", p.refusal};
  }
  return {written(p, std::string(prefix)), ""};
}

// Serves both element text and quoted attribute values. It can go byte by byte because the five
// characters are ASCII and no byte of a longer UTF-8 character equals one.
std::string markup_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The place found here picks the reference below, so both must keep the same order: '<' is at
    // 1 and gives "&lt;".
    const std::size_t special = std::string_view("&<>\"'").find(c);
    constexpr std::array<std::string_view, 5> references = {"&amp;", "&lt;", "&gt;",
                                                            "&quot;", "&#39;"};
    if (special == std::string_view::npos) {
      out += c;
    } else {
      out += references[special];
    }
  }
  return out;
}

}  // namespace tally::report
