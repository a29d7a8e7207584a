#include "message/IdMessageClient.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "coders/IdCoderHeader.h"
#include "coders/IdMessageCoder.h"
#include "coders/IdMessageCoderMIME.h"
#include "message/IdGlobal.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "message/KeptText.h"
#include "message/MailTextReader.h"
#include "message/MimeSyntax.h"
#include "net/IdException.h"
#include "platform/GatheredWrites.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

using pochta::FileMode;
using pochta::FileStream;
using pochta::GatheredWrites;
using pochta::KeptPartText;
using pochta::KeptText;
using pochta::MailLine;
using pochta::MailTextReader;
using pochta::MemoryStream;
using pochta::StringList;
using pochta::TrimLineEnd;
using pochta::WithoutParameter;

namespace {

using Decoder = std::unique_ptr<TIdMessageDecoder>;

// A part's header lines, sorted in one pass: the three that are the
// part's properties (the first of each name, without the blanks after it),
// and the rest (Content-ID, Content-Description, ...) as "Name: value"
// lines, which the part is written back with: an image keeps the
// Content-ID its HTML refers to. A text part has no disposition of its own,
// so for it that line stays among the rest.
struct PartFields {
  std::string contentType, transferEncoding, disposition;
  StringList others, othersOfText;
};

PartFields FieldsOf(const TIdMessageDecoder& decoder) {
  PartFields fields;
  std::string* const values[] = {&fields.contentType, &fields.transferEncoding, &fields.disposition};
  bool found[3] = {};
  for (const std::string& line : decoder.PartHeaders()) {
    const std::size_t equals = line.find('=');
    if (equals == 0 || equals == std::string::npos) continue;
    const std::string_view name = std::string_view(line).substr(0, equals);
    if (name.find_first_of(" \t") != std::string_view::npos) continue;  // not a header line
    const std::string_view value = std::string_view(line).substr(equals + 1);
    const int mapped = IndexInTexts(name, {"Content-Type", "Content-Transfer-Encoding", "Content-Disposition"}, false);
    if (mapped >= 0 && !found[mapped]) {
      found[mapped] = true;
      *values[mapped] = TrimLineEnd(value);
    }
    if (mapped == 0 || mapped == 1) continue;
    std::string header = std::string(name) + ": " + std::string(value);
    if (mapped < 0) fields.others.Add(header);
    fields.othersOfText.Add(std::move(header));
  }
  return fields;
}

// `cut`: the data ended inside the part's header, so there is no body to
// read; the part is stored empty.
Decoder StoreText(TIdMessage& message, TIdMessageDecoder& decoder, const PartFields& fields, KeptText& kept,
                  bool cut) {
  KeptPartText text(kept);
  bool endOfMessage = false;  // the text reader knows it too
  Decoder next = cut ? nullptr : decoder.ReadPartBody(text, endOfMessage);
  if (decoder.BodyTextOnly()) return next;
  TIdText& part = message.Parts().Add<TIdText>();
  part.SetContentType(fields.contentType);
  part.SetContentTransfer(fields.transferEncoding);
  part.ExtraHeaders().AddStrings(fields.othersOfText);
  text.Store(part);
  return next;
}

Decoder StoreAttachment(TIdMessage& message, TIdMessageDecoder& decoder, const PartFields& fields, bool cut) {
  // The file NewTempFileName made is opened, never made again by name: it
  // stays the owner-only file that nobody else could have put at the name.
  const std::string path = NewTempFileName();
  Decoder next;
  try {
    FileStream file(path, FileMode::OpenWrite);
    GatheredWrites gathered(file);
    bool endOfMessage = false;  // the text reader knows it too
    if (!cut) next = decoder.ReadPartBody(gathered, endOfMessage);
    gathered.Flush();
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
  // The file name is the attachment's Filename, which the writer puts back
  // into both headers; left in the values too, it would be written twice.
  part.SetContentType(WithoutParameter(fields.contentType, "name"));
  part.SetContentTransfer(fields.transferEncoding);
  part.SetContentDisposition(WithoutParameter(fields.disposition, "filename"));
  part.SetFilename(decoder.PartFileName());
  part.ExtraHeaders().AddStrings(fields.others);
  part.SetDataFilePath(path);
  return next;
}

// Runs the read and ends the text files in every outcome, so that they hold
// whatever was read; a failure of the read is the one to report.
template <class Read>
void KeepingText(KeptText& kept, Read&& read) {
  try {
    read();
  } catch (...) {
    try {
      kept.Finish();
    } catch (...) {
    }
    throw;
  }
  kept.Finish();
}

// The data ended inside the part's header: the MIME decoder reports no kind
// then, and the end-of-data line is read. The part keeps the kind its header
// lines give, and nothing else is lost.
bool CutInPartHeader(TIdMessageDecoder& decoder, const PartFields& fields) {
  auto* mime = dynamic_cast<TIdMessageDecoderMIME*>(&decoder);
  if (!mime || mime->PartKind() != pkNone) return false;
  mime->DecidePartKind(fields.contentType, fields.disposition);
  return true;
}

}  // namespace

TIdMessageClient::TIdMessageClient(TIdBaseComponent* owner) : TIdTCPClient(owner) {}

TIdMessageClient::~TIdMessageClient() = default;

std::string TIdMessageClient::ReadMessageHeader(TIdMessage& message, std::string_view alternativeEndLine) {
  std::string line;
  // An alternative end line replaces both the end-of-data line and the
  // empty line: "." is then a header line, and empty lines are skipped.
  MailTextReader text(*this, std::string(alternativeEndLine.empty() ? "." : alternativeEndLine));
  InProgress(wmRead, [&] {
    KeptText kept(message, 0, maxHeaderBytes_ - KeptText::CostOf(message.RawHeaders()));
    KeepingText(kept, [&] {
      for (;;) {
        const MailLine kind = text.Next(line);
        if (kind == MailLine::End) break;
        if (kind == MailLine::Rest) {
          // The rest of a long header line, folded into the same field.
          if (!line.empty()) kept.AddHeaderLine(line, true);
          continue;
        }
        if (line.empty()) {
          if (alternativeEndLine.empty()) break;
          continue;
        }
        kept.AddHeaderLine(line);
      }
    });
    message.InterpretHeaders();
  });
  return line;
}

void TIdMessageClient::ReadMessageBody(TIdMessage& message, std::string_view endLine) {
  MailTextReader text(*this, std::string(endLine));
  InProgress(wmRead, [&] {
    KeptText kept(message, maxTextBytes_, maxHeaderBytes_ - KeptText::CostOf(message.RawHeaders()));
    KeepingText(kept, [&] { ReadBodyLines(message, text, kept); });
  });
}

void TIdMessageClient::ReadBodyLines(TIdMessage& message, MailTextReader& text, KeptText& kept) {
  // Set when no more parts can be paid for: the rest is kept as it came.
  bool undecoded = message.NoDecode();
  std::string line;
  for (;;) {
    const MailLine kind = text.Next(line);
    if (kind == MailLine::End || kind == MailLine::Exhausted) return;
    if (kind == MailLine::Rest) {
      // An empty rest held only the CR of the line's end.
      if (!line.empty()) kept.AddBodyLine(line, true);
      continue;
    }
    Decoder decoder = undecoded ? nullptr : TIdMessageDecoderList::FindPartDecoder(message, line);
    if (!decoder) {
      kept.AddBodyLine(line);
      continue;
    }
    // A decoder that has read the end-of-data line hands on no other; were
    // one to, reading on would wait for lines that never come.
    while (decoder && !text.Ended()) {
      if (!kept.TakePart()) {
        kept.AddBodyLine(decoder->StartLine());
        undecoded = true;
        break;
      }
      decoder->SetTextReader(&text);
      decoder->SetKept(&kept);
      decoder->ReadPartHeader();
      bool endOfMessage = false;
      if (decoder->BodyTextOnly()) {
        // The decoder puts the lines back into Body itself.
        MemoryStream unused;
        decoder = decoder->ReadPartBody(unused, endOfMessage);
        continue;
      }
      const PartFields fields = FieldsOf(*decoder);
      const bool cut = CutInPartHeader(*decoder, fields);
      switch (decoder->PartKind()) {
        case pkText:
          decoder = StoreText(message, *decoder, fields, kept, cut);
          break;
        case pkAttachment:
          decoder = StoreAttachment(message, *decoder, fields, cut);
          break;
        default:
          throw EIdException(IdTexts::UnknownMessagePartType);
      }
    }
    if (text.Ended()) return;
  }
}
