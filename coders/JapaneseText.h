#pragma once
// Japanese text between the system's Shift_JIS (code page 932) and the
// ISO-2022-JP that mail headers carry.

#include <cstddef>
#include <string>
#include <string_view>

// Half-width katakana become full-width, taking a following voicing mark
// with them; bytes that are no character, user-defined characters and a
// lead byte without its pair are dropped. Ends in single-byte mode.
std::string ShiftJisToJis(std::string_view text);
// Follows the ESC $ B and ESC ( B switches and skips other escapes; half a
// double-byte character at the end is dropped.
std::string JisToShiftJis(std::string_view text);

// Text a message labels with a charset, into a code page, appended to
// `out` (ConvertFromCharset in CharsetConverter.h); ISO-2022-JP into
// Shift_JIS maps by arithmetic, as ShiftJisToJis maps back, so that even a
// code no table assigns survives. Returns how many characters became the mark.
std::size_t ConvertMailText(std::string_view text, std::string_view charset, int codePage, std::string& out);
