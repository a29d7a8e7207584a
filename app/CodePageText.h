#pragma once
// Text at the edge between the byte strings of the mail stack (system code
// page) and Unicode. The single-byte pages use exact tables of our own: every
// byte, even one the page leaves undefined, maps to one code point and back.
// The double-byte pages need the window toolkit's converters (QtToolkit.h).

#include <string>
#include <string_view>

// The 256 code points of a single-byte page (1250 to 1257); nullptr for any other page.
const char16_t* SingleBytePageTable(int codePage);

// For pages with a table only.
std::u16string SingleByteToUnicode(std::string_view bytes, int codePage);
// A code point the page cannot hold becomes '?' (a surrogate pair is one code point).
std::string UnicodeToSingleByte(std::u16string_view text, int codePage);

// Invalid UTF-8 becomes U+FFFD, one per offending byte.
std::u16string Utf8ToUtf16(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
