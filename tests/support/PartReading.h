#pragma once
// Reads a message body from memory the way the message reader reads one from
// a connection: ordinary lines go to Body, a line that starts a part hands
// the source to the part decoders, one part after another, up to "." or the
// end of the text. Every decoder reads the one shared source, so a decoder
// that reads a line too many takes it from whoever comes next.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "coders/IdMessageCoder.h"
#include "message/IdMessage.h"
#include "net/IdStream.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

// A stream over another one that it does not own: what a decoder is given.
class SharedSource : public pochta::Stream {
public:
  explicit SharedSource(pochta::Stream& source) : source_(source) {}
  std::size_t Read(void* buffer, std::size_t count) override { return source_.Read(buffer, count); }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, pochta::SeekOrigin origin) override { return source_.Seek(offset, origin); }
  std::int64_t Size() override { return source_.Size(); }

private:
  pochta::Stream& source_;
};

struct ReadPart {
  TIdMessageDecoderPartKind kind = pkNone;
  std::string fileName;
  std::string data;
  pochta::StringList headers;  // name=value
  // The data as the reader stores a text part: lines cut at CR LF, LF or CR.
  pochta::StringList Lines() const {
    pochta::StringList lines;
    lines.SetText(data);
    return lines;
  }
};

struct ReadBody {
  std::vector<ReadPart> parts;
  bool endOfMessage = false;  // the "." line was read
  bool unknownPart = false;   // a part header met "." (the reader stores the cut part empty); its kind is pkNone here
  std::vector<pochta::StringList> groupHeaders;  // of the multipart groups, which are no parts
};

// The body text's lines end with CR LF, LF or CR; the last needs none.
inline ReadBody ReadMessageBody(TIdMessage& message, std::string_view body) {
  pochta::MemoryStream source{std::string(body)};
  ReadBody result;
  while (source.Position() < source.Size()) {
    std::string line = ReadStreamLine(source, -1, false);
    if (line == ".") {
      result.endOfMessage = true;
      return result;
    }
    std::unique_ptr<TIdMessageDecoder> decoder = TIdMessageDecoderList::FindPartDecoder(message, line);
    if (!decoder) {
      if (line.starts_with("..")) line.erase(0, 1);
      message.Body().Add(std::move(line));
      continue;
    }
    while (decoder) {
      decoder->SetSourceStream(std::make_unique<SharedSource>(source));
      decoder->ReadPartHeader();
      if (decoder->PartKind() == pkNone) {
        // The data ended in the part header; the header read so far is kept to look at.
        result.unknownPart = true;
        result.parts.push_back({pkNone, {}, {}, decoder->PartHeaders()});
        return result;
      }
      pochta::MemoryStream out;
      bool endOfMessage = false;
      std::unique_ptr<TIdMessageDecoder> next = decoder->ReadPartBody(out, endOfMessage);
      if (!decoder->BodyTextOnly())
        result.parts.push_back({decoder->PartKind(), decoder->PartFileName(), out.Bytes(), decoder->PartHeaders()});
      else if (decoder->PartHeaders().Count() > 0)
        result.groupHeaders.push_back(decoder->PartHeaders());
      decoder = std::move(next);
      if (endOfMessage) {
        result.endOfMessage = true;
        return result;
      }
    }
  }
  return result;
}

// Lines joined by CR LF, the last one too.
inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}
