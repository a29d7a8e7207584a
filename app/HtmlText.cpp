#include "app/HtmlText.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/ByteText.h"
#include "platform/CharsetConverter.h"

using pochta::CharsetConverter;
using pochta::EqualsNoCase;
using pochta::StartsWithNoCase;
using pochta::Trim;

namespace {

// RECOVER reads markup as broken as mail brings; NOERROR and NOWARNING
// leave no report on stderr; NONET keeps every reference unfetched. The
// text is UTF-8 by the time it gets here, so a <meta charset> must not
// switch the reading (IGNORE_ENC). No NOBLANKS: a blank text node between
// two inline elements is the space between two words. No HUGE: libxml2's
// own bounds on nesting and text node size stay in force.
constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                              HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD | HTML_PARSE_COMPACT;

void InitLibxmlOnce() {
  // xmlInitParser must not race with itself; it is never undone, as other
  // threads may be reading at any time.
  static const bool initialized = [] {
    xmlInitParser();
    return true;
  }();
  (void)initialized;
}

struct FreeDoc {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

enum class Kind {
  Inline,     // shown as its text
  Dropped,    // never shown
  Block,      // on lines of its own
  Paragraph,  // on lines of its own, an empty line before and after
  Pre,        // a paragraph whose blanks and line breaks stay
  LineBreak,
  Row,
  Cell,
  List,
  OrderedList,
  Item,
  Link,
  Image,
};

struct ElementKind {
  const char* name;
  Kind kind;
};

// libxml2 hands element names in lower case. Unknown elements are inline.
// noscript is shown: no script runs here, so its content is what a reader sees.
constexpr ElementKind kKinds[] = {
    {"head", Kind::Dropped},       {"title", Kind::Dropped},      {"script", Kind::Dropped},
    {"style", Kind::Dropped},      {"template", Kind::Dropped},   {"iframe", Kind::Dropped},
    {"p", Kind::Paragraph},        {"h1", Kind::Paragraph},       {"h2", Kind::Paragraph},
    {"h3", Kind::Paragraph},       {"h4", Kind::Paragraph},       {"h5", Kind::Paragraph},
    {"h6", Kind::Paragraph},       {"blockquote", Kind::Paragraph}, {"hr", Kind::Paragraph},
    {"pre", Kind::Pre},            {"listing", Kind::Pre},        {"xmp", Kind::Pre},
    {"plaintext", Kind::Pre},      {"textarea", Kind::Pre},       {"br", Kind::LineBreak},
    {"tr", Kind::Row},             {"td", Kind::Cell},            {"th", Kind::Cell},
    {"ul", Kind::List},            {"menu", Kind::List},          {"dir", Kind::List},
    {"ol", Kind::OrderedList},     {"li", Kind::Item},            {"a", Kind::Link},
    {"img", Kind::Image},          {"address", Kind::Block},      {"article", Kind::Block},
    {"aside", Kind::Block},        {"body", Kind::Block},         {"caption", Kind::Block},
    {"center", Kind::Block},       {"dd", Kind::Block},           {"details", Kind::Block},
    {"dialog", Kind::Block},       {"div", Kind::Block},          {"dl", Kind::Block},
    {"dt", Kind::Block},           {"fieldset", Kind::Block},     {"figcaption", Kind::Block},
    {"figure", Kind::Block},       {"footer", Kind::Block},       {"form", Kind::Block},
    {"header", Kind::Block},       {"hgroup", Kind::Block},       {"html", Kind::Block},
    {"legend", Kind::Block},       {"main", Kind::Block},         {"nav", Kind::Block},
    {"section", Kind::Block},      {"summary", Kind::Block},      {"table", Kind::Block},
};

std::string_view NameOf(const xmlNode* node) {
  return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

Kind KindOf(const xmlNode* element) {
  const std::string_view name = NameOf(element);
  for (const ElementKind& k : kKinds)
    if (name == k.name) return k.kind;
  return Kind::Inline;
}

const xmlAttr* FindAttribute(const xmlNode* element, std::string_view name) {
  for (const xmlAttr* a = element->properties; a; a = a->next)
    if (a->name && reinterpret_cast<const char*>(a->name) == name) return a;
  return nullptr;
}

std::string Attribute(const xmlNode* element, std::string_view name) {
  std::string value;
  if (const xmlAttr* a = FindAttribute(element, name))
    for (const xmlNode* part = a->children; part; part = part->next)
      if (part->content) value += reinterpret_cast<const char*>(part->content);
  return value;
}

// Hidden by its own markup: preview lines for the inbox list, tracking
// blocks, Outlook-only copies. Style sheets are not read, only the
// element's own style.
bool IsHidden(const xmlNode* element) {
  if (FindAttribute(element, "hidden")) return true;
  std::string style;
  for (const char c : Attribute(element, "style"))
    if (!pochta::IsBlank(c)) style += pochta::LowerAscii(c);
  return style.find("display:none") != std::string::npos;
}

// Blanks that collapse: the ASCII ones a browser collapses, and the
// no-break space, which mail uses for layout more than for words.
std::size_t BlankLength(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') return 1;
  if (c == '\xC2' && at + 1 < text.size() && text[at + 1] == '\xA0') return 2;
  return 0;
}

// "<![if !mso]>" and "<![endif]>" show the content between them to every
// reader but Outlook. libxml2 reads the markers as text, and at some places
// (the document's start, the head) as text that also swallows what follows,
// so they go before it parses. Nothing else in HTML starts "<![if".
std::string WithoutConditionMarkers(std::string_view text) {
  std::string kept;
  for (;;) {
    const std::size_t open = text.find("<![");
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("]>", open + 3);
    if (close == std::string_view::npos) break;
    const std::string_view inside = Trim(text.substr(open + 3, close - open - 3));
    const bool marker = StartsWithNoCase(inside, "if ") || EqualsNoCase(inside, "endif");
    kept += text.substr(0, marker ? open : close + 2);
    text.remove_prefix(close + 2);
  }
  kept += text;
  return kept;
}

// The text as lines. Breaks are owed, not written, until something visible
// follows, so that empty elements leave no empty lines and the text never
// starts or ends with one.
class PlainText {
public:
  // Ordinary text: blank runs become one space, none at a line's start.
  void Text(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      if (const std::size_t blank = BlankLength(text, at)) {
        space_ = true;
        at += blank;
        continue;
      }
      std::size_t end = at + 1;
      while (end < text.size() && !BlankLength(text, end)) ++end;
      StartContent();
      out_.append(text, at, end - at);
      at = end;
    }
  }

  // Text of a pre element, its blanks and line breaks kept (but for blanks
  // at a line's end).
  void Preformatted(std::string_view text) {
    if (text.empty()) return;
    StartContent();
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\r') {
        if (at + 1 < text.size() && text[at + 1] == '\n') continue;
        EndLine();
      } else if (text[at] == '\n') {
        EndLine();
      } else {
        out_ += text[at];
      }
    }
  }

  // 1: what follows starts a line; 2: an empty line stands before it.
  void Break(int lines) { breaks_ = std::max(breaks_, lines); }

  // <br>: one line break more than owed, up to one empty line; only a pre
  // shows more of them in a row.
  void LineBreak() { breaks_ = std::min(std::max(breaks_, NewlinesAtEnd()) + 1, 2); }

  // A table cell after another in the same row. A tab, not a drawn bar:
  // most mail tables are layout, which then reads as spaced text, and a
  // data table still lines up at the tab stops of the window and a file.
  void CellGap() { ++gaps_; }

  // What the next line starts with, if anything is written on it.
  void Mark(std::string mark) { mark_ = std::move(mark); }
  void DropMark() { mark_.clear(); }

  std::string Finish() {
    while (!out_.empty() && pochta::IsBlank(out_.back())) out_.pop_back();
    return std::move(out_);
  }

private:
  int NewlinesAtEnd() const {
    int count = 0;
    for (auto c = out_.rbegin(); c != out_.rend() && *c == '\n' && count < 2; ++c) ++count;
    return count;
  }

  // Never a line break before the first text: a pre's blanks alone are none.
  void EndLine() {
    while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\t')) out_.pop_back();
    if (!out_.empty()) out_ += '\n';
  }

  // Pays what is owed before visible text: breaks first, then the mark at
  // a line's start, or else the cell gap or space inside a line.
  void StartContent() {
    if (!out_.empty())
      for (int have = NewlinesAtEnd(); have < breaks_; ++have) EndLine();
    breaks_ = 0;
    if (out_.empty() || out_.back() == '\n') {
      out_ += mark_;
      mark_.clear();
    } else if (gaps_ > 0) {
      out_.append(static_cast<std::size_t>(gaps_), '\t');
    } else if (space_) {
      out_ += ' ';
    }
    space_ = false;
    gaps_ = 0;
  }

  std::string out_;
  int breaks_ = 0;
  int gaps_ = 0;
  bool space_ = false;
  std::string mark_;
};

struct ListLevel {
  bool ordered = false;
  long long next = 1;
};

struct OpenElement {
  const xmlNode* element;
  Kind kind;
};

bool IsAllBlank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t blank = BlankLength(text, at);
    if (!blank) return false;
    at += blank;
  }
  return true;
}

// A link's target when its text does not already say it: mail links mostly
// hide a long address behind a word, and in plain text the word alone leads
// nowhere ("Unsubscribe").
std::string LinkTarget(const xmlNode* link, std::string_view shown) {
  const std::string href = Attribute(link, "href");
  std::string target;
  for (const char c : Trim(href))
    if (c != '\n' && c != '\r' && c != '\t') target += c;
  if (target.empty() || target.front() == '#' || StartsWithNoCase(target, "javascript:")) return {};
  auto bare = [](std::string_view url) {
    for (const std::string_view scheme : {"mailto:", "http://", "https://"})
      if (StartsWithNoCase(url, scheme)) url.remove_prefix(scheme.size());
    if (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return url;
  };
  if (EqualsNoCase(bare(Trim(shown)), bare(target))) return {};
  return target;
}

class TextWalk {
public:
  std::string Run(const xmlDoc* doc) {
    const xmlNode* next = doc->children;
    // Iterative, so that no nesting depth reaches the call stack.
    for (;;) {
      if (next) {
        const xmlNode* node = next;
        next = node->next;
        if (node->type == XML_ELEMENT_NODE) {
          const Kind kind = KindOf(node);
          if (kind == Kind::Dropped || IsHidden(node)) continue;
          open_.push_back({node, kind});
          Enter(node, kind);
          next = node->children;
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
          Text(node);
        }
        continue;
      }
      if (open_.empty()) break;
      const OpenElement closed = open_.back();
      open_.pop_back();
      Leave(closed);
      next = closed.element->next;
    }
    return text_.Finish();
  }

private:
  void Text(const xmlNode* node) {
    if (!node->content) return;
    std::string_view text = reinterpret_cast<const char*>(node->content);
    KeepLinkText(text);
    if (preDepth_ > 0) {
      // As in a browser, a line break right after <pre> is not shown.
      if (preStarts_ && text.starts_with("\r\n")) text.remove_prefix(2);
      if (preStarts_ && text.starts_with('\n')) text.remove_prefix(1);
      preStarts_ = false;
      text_.Preformatted(text);
    } else {
      text_.Text(text);
    }
  }

  void Enter(const xmlNode* element, Kind kind) {
    switch (kind) {
      case Kind::Block:
      case Kind::Row:
        text_.Break(1);
        break;
      case Kind::Paragraph:
        text_.Break(2);
        break;
      case Kind::Pre:
        text_.Break(2);
        ++preDepth_;
        preStarts_ = true;
        break;
      case Kind::LineBreak:
        text_.LineBreak();
        break;
      case Kind::Cell:
        text_.CellGap();
        break;
      case Kind::List:
      case Kind::OrderedList: {
        text_.Break(1);
        ListLevel level{kind == Kind::OrderedList, 1};
        if (const auto start = pochta::ParseDecimal(Trim(Attribute(element, "start")))) level.next = *start;
        lists_.push_back(level);
        break;
      }
      case Kind::Item:
        text_.Break(1);
        text_.Mark(ItemMark());
        break;
      case Kind::Image: {
        const std::string alt = Attribute(element, "alt");
        KeepLinkText(alt);
        text_.Text(alt);
        break;
      }
      case Kind::Link:
        links_.emplace_back();
        break;
      case Kind::Inline:
      case Kind::Dropped:
        break;
    }
  }

  void Leave(const OpenElement& closed) {
    switch (closed.kind) {
      case Kind::Block:
      case Kind::Row:
        text_.Break(1);
        break;
      case Kind::Paragraph:
        text_.Break(2);
        break;
      case Kind::Pre:
        --preDepth_;
        preStarts_ = false;
        text_.Break(2);
        break;
      case Kind::List:
      case Kind::OrderedList:
        lists_.pop_back();
        text_.Break(1);
        break;
      case Kind::Item:
        text_.DropMark();
        text_.Break(1);
        break;
      case Kind::Link: {
        const std::string shown = std::move(links_.back());
        links_.pop_back();
        KeepLinkText(shown);
        if (IsAllBlank(shown)) break;
        const std::string target = LinkTarget(closed.element, shown);
        if (!target.empty()) text_.Text(" <" + target + ">");
        break;
      }
      case Kind::Inline:
      case Kind::Dropped:
      case Kind::LineBreak:
      case Kind::Cell:
      case Kind::Image:
        break;
    }
  }

  // Enough of a link's text to tell whether it shows anything and whether
  // it is its own address; a link around a whole mail costs no copy of it.
  void KeepLinkText(std::string_view text) {
    constexpr std::size_t kKept = 8192;
    if (links_.empty() || links_.back().size() >= kKept) return;
    links_.back() += text.substr(0, kKept - links_.back().size());
  }

  // "- " in an unordered list, "3. " in an ordered one, indented two
  // blanks for each list around it.
  std::string ItemMark() {
    if (lists_.empty()) return "- ";
    std::string mark((lists_.size() - 1) * 2, ' ');
    ListLevel& list = lists_.back();
    if (!list.ordered) return mark + "- ";
    mark += std::to_string(list.next) + ". ";
    ++list.next;
    return mark;
  }

  PlainText text_;
  std::vector<OpenElement> open_;
  std::vector<ListLevel> lists_;
  std::vector<std::string> links_;  // the text of each open link so far
  int preDepth_ = 0;
  bool preStarts_ = false;
};

}  // namespace

std::string HtmlToText(std::string_view html) {
  if (Trim(html).empty()) return {};
  // libxml2 would pass malformed bytes on into the text; the mark is what
  // every other text of ours shows for them.
  std::string valid;
  if (!pochta::IsValidUtf8(html)) {
    valid = CharsetConverter("UTF-8", "UTF-8").Convert(html).text;
    html = valid;
  }
  std::string unmarked;
  if (html.find("<![") != std::string_view::npos) {
    unmarked = WithoutConditionMarkers(html);
    html = unmarked;
  }
  InitLibxmlOnce();
  const int size = static_cast<int>(std::min<std::size_t>(html.size(), INT_MAX));
  const std::unique_ptr<xmlDoc, FreeDoc> doc(htmlReadMemory(html.data(), size, nullptr, "UTF-8", kParseOptions));
  if (!doc) return {};
  return TextWalk().Run(doc.get());
}
