#pragma once
// Japanese text between the system's Shift_JIS (code page 932) and the
// ISO-2022-JP that mail headers carry.

#include <string>
#include <string_view>

// Half-width katakana become full-width, taking a following voicing mark
// with them; bytes that are no character, user-defined characters and a
// lead byte without its pair are dropped. Ends in single-byte mode.
std::string ShiftJisToJis(std::string_view text);
// Follows the ESC $ B and ESC ( B switches and skips other escapes; half a
// double-byte character at the end is dropped.
std::string JisToShiftJis(std::string_view text);
