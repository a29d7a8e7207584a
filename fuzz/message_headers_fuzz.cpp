// InterpretHeaders on any received header lines: it ends and raises nothing
// (a field that does not parse keeps what was read of it), RawHeaders stay
// exactly as received, and the Content-Type's boundary is on top of the
// stack. Writing the message back breaks no line and adds no empty one, and
// writes a received Content-Type as it came: the charset parameter it names
// is not added again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "coders/IdMessageCoder.h"
#include "coders/MessageCoders.h"
#include "message/IdMIMEBoundary.h"
#include "message/IdMessage.h"
#include "net/IdException.h"
#include "platform/Stream.h"

using pochta::StringList;

namespace {

class SilentEncoder : public TIdMessageEncoder {
public:
  void EncodePart(pochta::Stream&, pochta::Stream&) override {}
};

// A message cannot be made without a "MIME" encoder kind; until start-up
// registers the real one, a kind that changes nothing stands in for it.
bool StartUp() {
  RegisterMessageCoders();
  try {
    TIdMessageEncoderList::EncoderInfoByName("MIME");
  } catch (const EIdException&) {
    TIdMessageEncoderList::AddEncoderInfo(
        "MIME", std::make_unique<TIdMessageEncoderInfo>(CreateMessageEncoder<SilentEncoder>));
  }
  return true;
}

[[noreturn]] void Fail(const char* what, const StringList& lines) {
  std::fprintf(stderr, "%s\n%s", what, lines.Text().c_str());
  std::abort();
}

std::string NonBlank(std::string_view s) {
  std::string out;
  for (const char c : s)
    if (static_cast<unsigned char>(c) > 32) out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = StartUp();
  (void)started;
  TIdMessage message;
  message.RawHeaders().SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  const StringList received = message.RawHeaders();

  try {
    message.InterpretHeaders();
  } catch (const EIdFailedToRetreiveTimeZoneInfo&) {
    return 0;  // the system's failure, not the message's
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raised: %s\n", e.what());
    Fail("InterpretHeaders raised", received);
  }
  if (!(message.RawHeaders() == received)) Fail("a raw line changed or was lost", received);
  const std::string boundary = TIdMIMEBoundary::BoundaryFromContentType(message.ContentType());
  if (!boundary.empty() && message.BoundaryStack().CurrentBoundary() != boundary)
    Fail("the boundary is not on top", received);

  std::unique_ptr<TIdHeaderList> written;
  try {
    written = message.ComposeHeaders();
  } catch (const EIdFailedToRetreiveTimeZoneInfo&) {
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raised: %s\n", e.what());
    Fail("ComposeHeaders raised", received);
  }
  // Received lines are copied as they are, so an empty one may come back.
  const bool receivedEmpty = received.IndexOf("") >= 0;
  for (const std::string& line : *written) {
    if (line.find_first_of("\r\n") != std::string::npos) Fail("a line break inside a written line", *written);
    if (line.empty() && !receivedEmpty) Fail("an empty written line", *written);
  }
  const std::string contentType = message.RawHeaders().HeaderValue("Content-Type");
  if (!contentType.empty() && NonBlank(written->HeaderValue("Content-Type")) != NonBlank(contentType))
    Fail("the Content-Type was not written as received", *written);
  return 0;
}
