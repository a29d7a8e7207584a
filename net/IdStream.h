#pragma once
// Line helpers that work on any stream. For a connection stream, line reads
// go through the connection's ReadLine, which takes exactly the reader's lines
// off the connection and not a byte beyond.

#include <string>
#include <string_view>

namespace pochta {
class Stream;
}

// One line without its CR, LF or CR LF. A maximum of 0 or less means no limit;
// an exhausted stream gives the empty text, or EIdEndOfStream with raiseAtEnd.
std::string ReadStreamLine(pochta::Stream& stream, int maxLength = -1, bool raiseAtEnd = true);
void WriteStreamText(pochta::Stream& stream, std::string_view text);
void WriteStreamLine(pochta::Stream& stream, std::string_view text);
