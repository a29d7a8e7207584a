#include "app/MessageText.h"

#include <string>

#include "coders/JapaneseText.h"
#include "message/MimeSyntax.h"
#include "platform/ByteText.h"
#include "platform/CodePage.h"

TextToShow ShownLines(const pochta::StringList& lines, std::string_view contentType) {
  const std::string charset = pochta::ParameterValue(contentType, "charset");
  const int page = pochta::SystemCodePage();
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
