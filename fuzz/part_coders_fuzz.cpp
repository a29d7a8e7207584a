// Arbitrary body text through the MIME and UUE part decoders, read the way
// the message reader reads a body. The first byte picks whether a boundary
// is in force and the message's Content-Transfer-Encoding. Reading must end
// without any failure (a source in memory has no connection to fail), the
// end-of-data line must end the message in every kind, and where no
// encoding is involved every line must land somewhere: in Body, in a part's
// data or in a part's header.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "coders/MessageCoders.h"
#include "message/IdMessage.h"
#include "platform/ByteText.h"
#include "tests/support/PartReading.h"

using pochta::StringList;

namespace {

[[noreturn]] void Fail(const char* what, std::string_view body) {
  std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(body.size()), body.data());
  std::abort();
}

std::string WithoutNul(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\0') c = ' ';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (RegisterMessageCoders(), true);
  (void)registered;
  if (size < 1) return 0;
  static const char* const encodings[] = {"", "base64", "quoted-printable", "8bit"};
  const bool boundary = (data[0] & 1) != 0;
  const char* const encoding = encodings[(data[0] >> 1) & 3];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  TIdMessage message;
  message.SetContentTransferEncoding(encoding);
  if (boundary) message.BoundaryStack().PushBoundary("B1");
  ReadBody read;
  try {
    read = ReadMessageBody(message, body);
  } catch (const std::exception& failure) {
    Fail(failure.what(), body);
  }

  StringList lines;
  lines.SetText(body);
  bool dotLine = false;
  for (const std::string& line : lines) dotLine = dotLine || line == ".";
  if (dotLine != (read.endOfMessage || read.unknownPart)) Fail("the end-of-data line did not end the message", body);

  // Where no decoding changes the text, each line is found again.
  const bool plain = encoding[0] == 0 && pochta::FindNoCase(body, "begin") == pochta::npos &&
                     pochta::FindNoCase(body, "content-transfer-encoding") == pochta::npos;
  if (!plain) return 0;
  std::string found;
  for (const std::string& line : message.Body()) found += line + "\n";
  for (const ReadPart& part : read.parts) {
    found += part.data + "\n";
    for (const std::string& header : part.headers) found += header + "\n";
  }
  for (const StringList& headers : read.groupHeaders)
    for (const std::string& header : headers) found += header + "\n";
  found = WithoutNul(found);
  for (const std::string& line : lines) {
    if (line == ".") break;
    std::string_view text = line;
    if (text.starts_with("--")) continue;  // a boundary line, or one that could be
    if (text.starts_with('.')) text.remove_prefix(1);
    text = pochta::Trim(text);
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos)
      text = pochta::Trim(text.substr(colon + 1));
    if (!text.empty() && found.find(WithoutNul(text)) == std::string::npos) Fail("a line was lost", body);
  }
  return 0;
}
