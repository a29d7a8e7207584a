#include "message/IdGlobal.h"

#include "platform/Text.h"

std::string SplitOff(std::string& text, std::string_view delimiter, bool deleteFromText, bool caseSensitive) {
  std::size_t at = std::string::npos;
  if (!delimiter.empty()) {
    // A plain find also covers the one-byte NUL delimiter byte by byte.
    at = caseSensitive ? text.find(delimiter) : UpperCase(text).find(UpperCase(delimiter));
  }
  if (at == std::string::npos) {
    std::string whole = text;
    if (deleteFromText) text.clear();
    return whole;
  }
  std::string head = text.substr(0, at);
  if (deleteFromText) text.erase(0, at + delimiter.size());
  return head;
}
