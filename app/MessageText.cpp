#include "app/MessageText.h"

#include <algorithm>
#include <string>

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
  for (const std::string& line : lines.Lines()) html.append(line).append("\n");
  std::string utf8;
  TextToShow shown;
  shown.replaced = ConvertMailText(html, charset, 65001, utf8);
  std::string text;
  shown.replaced += pochta::ConvertFromCharsetAppending(HtmlToText(utf8), "UTF-8", page, text);
  for (std::size_t start = 0; !text.empty() && start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    shown.lines.Add(text.substr(start, end - start));
    start = end + 1;
  }
  return shown;
}
}  // namespace

TextToShow ShownLines(const pochta::StringList& lines, std::string_view contentType) {
  const std::string charset = pochta::ParameterValue(contentType, "charset");
  const int page = pochta::SystemCodePage();
  if (IsHtmlText(contentType)) return HtmlShown(lines, charset, page);
  TextToShow shown;
  shown.lines.Lines().reserve(lines.Lines().size());
  for (const std::string& line : lines.Lines()) {
    std::string converted;
    shown.replaced += ConvertMailText(line, charset, page, converted);
    shown.lines.Add(std::move(converted));
  }
  return shown;
}

bool IsHtmlText(std::string_view contentType) {
  const std::string_view type = pochta::Trim(contentType.substr(0, contentType.find(';')));
  return pochta::EqualsNoCase(type, "text/html");
}
