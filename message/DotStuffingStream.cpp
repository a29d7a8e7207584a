#include "message/DotStuffingStream.h"

#include <cstring>

using pochta::DotStuffingStream;

namespace {
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }
}  // namespace

std::size_t DotStuffingStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  const char* const begin = static_cast<const char*>(buffer);
  const char* const end = begin + count;
  // Only a "." is ever changed, so the scan looks for dots, which are far
  // rarer than line breaks in encoded text, and asks what came before each.
  const char* run = begin;
  for (const char* at = begin; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, '.', static_cast<std::size_t>(end - at)));
    if (!at) break;
    if (at == begin ? !atLineStart_ : !IsLineBreak(at[-1])) continue;
    // The run ends with the dot and the next run starts with it again.
    destination_.WriteString(std::string_view(run, static_cast<std::size_t>(at + 1 - run)));
    run = at;
  }
  destination_.WriteString(std::string_view(run, static_cast<std::size_t>(end - run)));
  atLineStart_ = IsLineBreak(end[-1]);
  return count;
}

void DotStuffingStream::WriteLine(std::string_view text) {
  line_.assign(text).append("\r\n");
  WriteString(line_);
}
