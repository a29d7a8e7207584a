#pragma once
// Shared routines of the mail stack: text splitting and searching, internet
// dates and zone offsets, temporary files and a few facts about the system.
// Positions count from 1; 0 means not found.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/Stream.h"  // TIdReadMemoryStream
#include "platform/Thread.h"  // OnMainThread

namespace pochta {
class StringList;
}

// Returns `text` up to the first `delimiter`; with `deleteFromText`, `text` is
// left holding what follows it. A missing (or empty) delimiter returns all of
// `text` and, when deleting, leaves it empty.
std::string SplitOff(std::string& text, std::string_view delimiter, bool deleteFromText = true,
                     bool caseSensitive = true);

// Position of the first occurrence of `sought` in `text`; 0 for an empty
// `sought`. Under a double-byte system code page (looked up once, on first
// use) a match never starts halfway through a character.
std::size_t FindText(std::string_view sought, std::string_view text);
// The same search for a given code page; FindText uses the system's.
std::size_t FindTextInCodePage(std::string_view sought, std::string_view text, int codePage);
// Position of the first character of `text` that is one of `set`, with the
// same care for double-byte characters as FindText.
std::size_t FindFirstOf(std::string_view set, std::string_view text);
// Bytes of the system code page character at index `i` (from 0): 2 for a
// lead byte followed by a byte that can trail it, else 1.
std::size_t CharLengthAt(std::string_view text, std::size_t i);

// Index (from 0) of the first entry equal to `text`; -1 when none.
int IndexInTexts(std::string_view text, std::span<const std::string_view> texts, bool caseSensitive = true);
int IndexInTexts(std::string_view text, std::initializer_list<std::string_view> texts, bool caseSensitive = true);

// Position of `sought` within the first `size` bytes at `memory`; 0 when
// absent, when `sought` is empty or longer than the block.
std::size_t FindInMemory(std::string_view sought, const void* memory, std::size_t size);

// Empties `list` and appends the trimmed, non-empty items of `text` cut at
// the commas that stand outside a double-quoted stretch.
void SplitCommaList(pochta::StringList& list, std::string_view text);

// $TMPDIR or /tmp, read once, with a trailing '/'.
const std::string& TempFolder();
// Creates a new empty file (mode 0600) with a unique name starting "Poch" in
// `folder`, or in TempFolder() when `folder` is empty, and returns its full
// name. Raises EIdException with the system's reason when it cannot.
// Whoever writes into it opens that file (FileMode::OpenWrite) and never
// makes it again by name: in a shared folder, another could have put a file
// or a link at the name in between.
std::string NewTempFileName(const std::string& folder = {});

// 0 simplified Chinese, 1 other Chinese, 2 Japanese, 3 Korean, 4 anything else.
int SystemLanguageGroup();
// The charset label for lines of text in that code page (MimeCharsetOfText),
// "" when every byte is ASCII and the text needs none.
std::string CharsetOfLines(const pochta::StringList& lines, int codePage);
int LanguageGroupOf(std::string_view language, std::string_view territory);

// Internet (RFC 822) dates. A zone offset is a fraction of a day, positive east of Greenwich.
std::string FormatInternetDate(pochta::DateTime value, bool useGMT = false);
pochta::DateTime ParseInternetDate(std::string_view text);
// Parses the leading date and time off `text`, leaving only what follows (the
// zone) there; 0 when they cannot be parsed.
pochta::DateTime ReadDateTimePart(std::string& text);
std::string FormatZoneOffset(pochta::DateTime offset, bool useGMT = false);
// "+hhmm", "-hhmm" or a zone name (UT, GMT, EST to PDT; a military letter
// counts as -0000); 0 for anything else.
pochta::DateTime ParseZoneOffset(std::string_view text);
// The local zone's offset now, from the system's zone rules (TZ honoured).
// Raises EIdFailedToRetreiveTimeZoneInfo when the system cannot tell.
pochta::DateTime LocalUtcOffset();
// 1 (Sunday) to 7, 1 (January) to 12; 0 for anything else.
int DayNumber(std::string_view text);
int MonthNumber(std::string_view text);
