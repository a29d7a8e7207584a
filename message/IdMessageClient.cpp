#include "message/IdMessageClient.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "coders/IdMessageCoder.h"
#include "message/IdGlobal.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "net/IdTCPStream.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

using pochta::FileMode;
using pochta::FileStream;
using pochta::MemoryStream;
using pochta::StringList;

namespace {

// A read work phase around `read`, ended in every outcome. Not a destructor:
// a failing OnWorkEnd handler must reach the caller, not end the program.
template <class Read>
void InReadPhase(TIdComponent& component, Read&& read) {
  component.BeginProgress(wmRead, 0);
  try {
    read();
  } catch (...) {
    component.EndProgress(wmRead);
    throw;
  }
  component.EndProgress(wmRead);
}

using Decoder = std::unique_ptr<TIdMessageDecoder>;

Decoder StoreText(TIdMessage& message, TIdMessageDecoder& decoder, bool& endOfMessage) {
  MemoryStream text;
  Decoder next = decoder.ReadPartBody(text, endOfMessage);
  if (decoder.BodyTextOnly()) return next;
  TIdText& part = message.Parts().Add<TIdText>();
  part.SetContentType(decoder.PartHeaderValue("Content-Type"));
  part.SetContentTransfer(decoder.PartHeaderValue("Content-Transfer-Encoding"));
  StringList lines;
  lines.SetText(text.Bytes());
  part.SetBody(lines);
  return next;
}

Decoder StoreAttachment(TIdMessage& message, TIdMessageDecoder& decoder, bool& endOfMessage) {
  // The file NewTempFileName made is opened, never made again by name: it
  // stays the owner-only file that nobody else could have put at the name.
  const std::string path = NewTempFileName();
  Decoder next;
  try {
    FileStream file(path, FileMode::OpenWrite);
    next = decoder.ReadPartBody(file, endOfMessage);
  } catch (...) {
    // No part will name the file, so nobody would ever remove it.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw;
  }
  if (decoder.BodyTextOnly()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return next;
  }
  TIdAttachment& part = message.Parts().Add<TIdAttachment>("");
  part.SetContentType(decoder.PartHeaderValue("Content-Type"));
  part.SetContentTransfer(decoder.PartHeaderValue("Content-Transfer-Encoding"));
  part.SetContentDisposition(decoder.PartHeaderValue("Content-Disposition"));
  part.SetFilename(decoder.PartFileName());
  part.SetDataFilePath(path);
  return next;
}

}  // namespace

TIdMessageClient::TIdMessageClient(TIdBaseComponent* owner) : TIdTCPClient(owner) {}

TIdMessageClient::~TIdMessageClient() = default;

std::string TIdMessageClient::ReadMessageHeader(TIdMessage& message, std::string_view alternativeEndLine) {
  std::string line;
  InReadPhase(*this, [&] {
    for (;;) {
      ReadLineInto(line);
      if (alternativeEndLine.empty() && line == ".") break;
      if (line == alternativeEndLine) break;
      if (line.empty()) continue;
      message.RawHeaders().Add(line);
    }
    message.InterpretHeaders();
  });
  return line;
}

void TIdMessageClient::ReadMessageBody(TIdMessage& message, std::string_view endLine) {
  if (message.NoDecode()) {
    ReadDotTerminated(&message.Body(), endLine, true);
    return;
  }
  InReadPhase(*this, [&] {
    bool endOfMessage = false;
    std::string line;
    while (!endOfMessage) {
      ReadLineInto(line);
      if (line == endLine) break;
      Decoder decoder = TIdMessageDecoderList::FindPartDecoder(message, line);
      if (!decoder) {
        message.Body().Add(line.starts_with("..") ? line.substr(1) : line);
        continue;
      }
      // A decoder that has read the end-of-data line hands on no other; were
      // one to, reading on would wait for lines that never come.
      while (decoder && !endOfMessage) {
        decoder->SetSourceStream(std::make_unique<TIdTCPStream>(*this));
        decoder->ReadPartHeader();
        if (decoder->BodyTextOnly()) {
          // The decoder puts the lines back into Body itself.
          MemoryStream unused;
          decoder = decoder->ReadPartBody(unused, endOfMessage);
          continue;
        }
        switch (decoder->PartKind()) {
          case pkText:
            decoder = StoreText(message, *decoder, endOfMessage);
            break;
          case pkAttachment:
            decoder = StoreAttachment(message, *decoder, endOfMessage);
            break;
          default:
            throw EIdException(IdTexts::UnknownMessagePartType);
        }
      }
    }
  });
}
