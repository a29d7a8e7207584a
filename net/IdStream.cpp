#include "net/IdStream.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <typeinfo>

#include "net/IdException.h"
#include "net/IdSocketDefs.h"
#include "net/IdTCPConnection.h"
#include "net/IdTCPStream.h"
#include "platform/Stream.h"
#include "platform/ByteText.h"

using pochta::Stream;

namespace {
constexpr std::size_t kBlock = 2048;

// The class name for the end-of-stream text, from its mangled type name;
// anything unexpected is kept whole.
std::string ClassName(const Stream& stream) {
  // "<length><name>" at global scope, "N<length><name>...E" in a namespace,
  // whose last part is the class's own name.
  const char* mangled = typeid(stream).name();
  const char* p = mangled;
  const bool nested = *p == 'N';
  if (nested) ++p;
  std::string name;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    std::size_t length = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) length = length * 10 + static_cast<std::size_t>(*p++ - '0');
    if (length == 0 || std::strlen(p) < length) return mangled;
    name.assign(p, length);
    p += length;
  }
  if (name.empty() || std::string_view(p) != (nested ? "E" : "")) return mangled;
  return name;
}
}  // namespace

std::string ReadStreamLine(Stream& stream, int maxLength, bool raiseAtEnd) {
  if (auto* tcp = dynamic_cast<TIdTCPStream*>(&stream)) return tcp->Connection().ReadLine("\n", -1, maxLength);

  // 0 counts as no limit, as it does for a connection: a limit of 0 would
  // return the same empty line for ever.
  const std::size_t maximum = static_cast<std::size_t>(maxLength <= 0 ? LargestCount : maxLength);
  std::string line;
  std::int64_t position = stream.Position();
  if (position >= stream.Size()) {
    if (raiseAtEnd)
      throw EIdEndOfStream(
          pochta::Format(IdTexts::EndOfStream, ClassName(stream).c_str(), static_cast<int>(position)));
    return line;
  }
  char block[kBlock];
  for (;;) {
    const std::size_t got = stream.Read(block, kBlock);
    if (got == 0) break;
    std::size_t end = std::string_view(block, got).find_first_of("\r\n");
    const bool terminated = end != std::string_view::npos;
    if (!terminated) end = got;
    std::size_t consumed;
    if (line.size() + end > maximum) {
      // The line is full: the rest stays unread.
      end = maximum - line.size();
      consumed = end;
      line.append(block, end);
      position += static_cast<std::int64_t>(consumed);
      break;
    }
    line.append(block, end);
    consumed = end;
    if (terminated) {
      consumed += 1;
      if (block[end] == '\r' && end + 1 < got && block[end + 1] == '\n') consumed += 1;
    }
    position += static_cast<std::int64_t>(consumed);
    if (terminated) break;
  }
  stream.SetPosition(position);
  return line;
}

void WriteStreamText(Stream& stream, std::string_view text) {
  if (!text.empty()) stream.WriteString(text);
}

void WriteStreamLine(Stream& stream, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteStreamText(stream, line);
}
