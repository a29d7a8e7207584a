#pragma once
// Received text as the commands show and save it. The message keeps the
// bytes it was sent; what the user sees is in the system code page, read
// from the charset the text's Content-Type names, and an HTML text is shown
// as the text it renders to.

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/StringList.h"

// Most received text shows byte for byte as it came (ASCII, or UTF-8 on a
// UTF-8 system): then no copy is made, and Lines() are the text's own,
// valid while the text is.
struct TextToShow {
  const pochta::StringList& Lines() const { return converted ? *converted : *unchanged; }

  const pochta::StringList* unchanged = nullptr;
  std::optional<pochta::StringList> converted;
  std::size_t replaced = 0;  // characters that became the replacement mark
};

// The lines of a text whose Content-Type is `contentType` (empty for a
// message without one: its bytes tell, as ConvertFromCharset says).
TextToShow ShownLines(const pochta::StringList& lines, std::string_view contentType);

// A Content-Type of HTML text.
bool IsHtmlText(std::string_view contentType);
