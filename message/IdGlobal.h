#pragma once
// Shared routines of the mail stack: text splitting and searching, and (as
// they are added) internet dates, temporary files and system facts.

#include <string>
#include <string_view>

#include "platform/Stream.h"

// The part of `text` before the first `delimiter`; with `deleteFromText` the
// text keeps only what follows it. Without the delimiter the result is the
// whole text and, with delete, the text becomes empty. An empty delimiter is
// never found.
std::string SplitOff(std::string& text, std::string_view delimiter, bool deleteFromText = true,
                     bool caseSensitive = true);
