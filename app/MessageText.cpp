/*
 * Converts received text lines into the system code page for showing, and counts the characters
 * that became a replacement mark. ShownLines takes the charset parameter from the Content-Type.
 * HTML goes through HtmlShown, which joins the lines, converts them to UTF-8, renders them to text
 * and converts the result to the system page. Other text is converted line by line, and it is
 * copied only from the first line that comes out different.
 */
#include "app/MessageText.h"

#include <cstddef>
#include <string>
#include <vector>

#include "app/HtmlText.h"
#include "coders/JapaneseText.h"
#include "message/MimeSyntax.h"
#include "platform/ByteText.h"
#include "platform/CharsetConverter.h"
#include "platform/CodePage.h"

namespace {
// The text the markup renders to, through UTF-8, which the HTML reader speaks.
TextToShow HtmlShown(const pochta::StringList& lines, const std::string& charset, int page) {
  std::string html;
  // Each line gets a '\n' so the renderer still sees the breaks between the lines.
  for (const std::string& line : lines.Lines()) html.append(line).append("\n");
  std::string utf8;
  TextToShow shown;
  shown.replaced = ConvertMailText(html, charset, 65001, utf8);
  std::string text;
  shown.replaced += pochta::ConvertFromCharsetAppending(HtmlToText(utf8), "UTF-8", page, text);
  // HTML always yields a copy: unchanged stays null, so Lines() reads converted.
  shown.converted.emplace().SetText(text);
  return shown;
}
}  // namespace

TextToShow ShownLines(const pochta::StringList& lines, std::string_view contentType) {
  const std::string charset = pochta::ParameterValue(contentType, "charset");
  const int page = pochta::SystemCodePage();
  if (IsHtmlText(contentType)) return HtmlShown(lines, charset, page);
  TextToShow shown;
  shown.unchanged = &lines;
  // Lines are converted into one buffer until one comes out different;
  // only from there on is the text copied.
  const std::vector<std::string>& source = lines.Lines();
  std::string line;
  std::size_t same = 0;
  for (; same < source.size(); ++same) {
    line.clear();
    shown.replaced += ConvertMailText(source[same], charset, page, line);
    if (line != source[same]) break;
  }
  if (same == source.size()) return shown;
  std::vector<std::string>& converted = shown.converted.emplace().Lines();
  converted.reserve(source.size());
  converted.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(same));
  converted.push_back(std::move(line));
  for (std::size_t i = same + 1; i < source.size(); ++i) {
    std::string to;
    shown.replaced += ConvertMailText(source[i], charset, page, to);
    converted.push_back(std::move(to));
  }
  return shown;
}

bool IsHtmlText(std::string_view contentType) {
  // Parameters and surrounding spaces are dropped, so "TEXT/HTML; charset=utf-8" counts as HTML.
  const std::string_view type = pochta::Trim(contentType.substr(0, contentType.find(';')));
  return pochta::EqualsNoCase(type, "text/html");
}
