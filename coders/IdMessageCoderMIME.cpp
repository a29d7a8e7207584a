#include "coders/IdMessageCoderMIME.h"

#include "coders/IdCoderHeader.h"
#include "coders/IdCoderMIME.h"
#include "coders/IdCoderQuotedPrintable.h"
#include "message/IdMIMEBoundary.h"
#include "message/IdMessage.h"
#include "message/KeptText.h"
#include "message/MailTextReader.h"
#include "message/MimeSyntax.h"
#include "platform/ByteText.h"

using pochta::AsNameValue;
using pochta::CleanFileName;
using pochta::EncodesAsAWhole;
using pochta::EqualsNoCase;
using pochta::FindNoCase;
using pochta::HoldsNoText;
using pochta::IsBoundaryLine;
using pochta::MailLine;
using pochta::MailTextReader;
using pochta::MemoryStream;
using pochta::Stream;
using pochta::StringList;
using pochta::TrimLineEnd;

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// Base64 text arrives in lines that need not hold whole groups of four:
// characters are gathered across lines and every whole group decoded, and
// characters outside the alphabet (blanks, stray marks) are skipped. Padding
// ends the data: lines after it (a mailing list's footer, say) are dropped,
// not decoded into bytes that were never sent.
class Base64Lines {
public:
  explicit Base64Lines(Stream& destination) : destination_(destination) {}

  void Add(std::string_view line) {
    if (padded_) return;
    line = TrimLineEnd(line);
    const std::size_t pad = line.find('=');
    if (pad != std::string_view::npos) {
      line = line.substr(0, pad);
      padded_ = true;
    }
    Keep(line);
    const std::size_t whole = pending_.size() / 4 * 4;
    if (whole == 0) return;
    decoder_.DecodeInto(std::string_view(pending_).substr(0, whole), destination_);
    pending_.erase(0, whole);
  }

  // What is left gives the bytes its characters hold, as if padded.
  void Finish() {
    std::string rest = std::move(pending_);
    pending_.clear();
    if (rest.size() < 2) return;
    rest.append(4 - rest.size(), '=');
    decoder_.DecodeInto(rest, destination_);
  }

private:
  // The line's characters without blanks and stray marks.
  void Keep(std::string_view line) {
    // Copied whole and stepped back over what is not kept, through plain
    // pointers: a store through the string's own would make the compiler
    // fetch its members again after every character.
    const std::size_t start = pending_.size();
    pending_.resize(start + line.size());
    char* const first = pending_.data();
    char* kept = first + start;
    const unsigned char* const table = Base64DecodeTable.data();
    for (const char c : line) {
      *kept = c;
      kept += table[static_cast<unsigned char>(c)] != 255;
    }
    pending_.resize(static_cast<std::size_t>(kept - first));
  }

  Stream& destination_;
  TIdDecoderMIME decoder_;
  std::string pending_;
  bool padded_ = false;
};

// Whether a part header may hold that many more bytes; past the reader's
// limit a header is read to its end but no more of it is kept.
bool KeepsHeaderBytes(pochta::KeptText* kept, std::size_t bytes) { return !kept || kept->TakeHeaderBytes(bytes); }

std::unique_ptr<TIdMessageDecoder> StartedBy(std::unique_ptr<TIdMessageDecoder> decoder, std::string_view line) {
  decoder->SetStartLine(std::string(line));
  return decoder;
}

}  // namespace

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoMIME::RecognizeStart(TIdMessage& message,
                                                                             std::string_view line) {
  if (IsBoundaryLine(line, message.BoundaryStack().CurrentBoundary()))
    return StartedBy(std::make_unique<TIdMessageDecoderMIME>(&message), line);
  if (EncodesAsAWhole(message.ContentTransferEncoding()))
    return StartedBy(std::make_unique<TIdMessageDecoderMIME>(&message, std::string(line)), line);
  return nullptr;
}

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage* owner) : TIdMessageDecoder(owner), message_(owner) {
  if (!owner) return;
  partBoundary_ = owner->BoundaryStack().CurrentBoundary();
  // Only these two encode a body as a whole; a multipart body labelled 7bit,
  // 8bit or binary is still read part by part.
  wholeBodyEncoded_ = EncodesAsAWhole(owner->ContentTransferEncoding());
}

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage* owner, std::string pendingLine)
    : TIdMessageDecoderMIME(owner) {
  pendingLine_ = std::move(pendingLine);
}

const TIdMIMEBoundary* TIdMessageDecoderMIME::Boundaries() const {
  return message_ ? &message_->BoundaryStack() : nullptr;
}

void TIdMessageDecoderMIME::ReadPartHeader() {
  if (wholeBodyEncoded_) {
    if (message_)
      DecidePartKind(message_->ContentType(), message_->ContentDisposition());
    else
      DecidePartKind({}, {});
    return;
  }
  StringList& headers = PartHeaders();
  MailTextReader& text = Text();
  bool cutShort = false;
  std::string line;
  for (;;) {
    const MailLine kind = text.Next(line, Boundaries());
    if (kind == MailLine::Exhausted) break;  // a source that ends inside the header ends the header
    if (kind == MailLine::Rest) {
      if (!headers.Empty() && KeepsHeaderBytes(Kept(), line.size())) headers[headers.Count() - 1] += line;
      continue;
    }
    if (kind == MailLine::End) {
      SetPartKind(pkNone);
      return;
    }
    if (line.empty()) break;
    // A part without a header: a boundary line ends the part at once, and a
    // first line that is no header line is the first line of the body.
    // Taken as header lines, they would take the parts after them along, up
    // to the end of the message.
    const bool boundary = kind == MailLine::Boundary || kind == MailLine::ClosingBoundary;
    const bool noHeader = headers.Empty() && line[0] != ' ' && line[0] != '\t' && line.find(':') == std::string::npos;
    if (boundary || noHeader) {
      cutShort = boundary;
      text.PutBack(std::move(line));
      break;
    }
    // A stray CR or NUL inside a header line would end the line wherever the
    // value is written back.
    for (char& c : line)
      if (c == '\r' || c == '\0') c = ' ';
    const bool folded = line[0] == ' ' || line[0] == '\t';
    if (!KeepsHeaderBytes(Kept(), line.size() + (folded && !headers.Empty() ? 0 : pochta::KeptText::kLineCost))) continue;
    if (folded) {
      const std::string_view rest = std::string_view(line).substr(1);
      if (headers.Empty()) {
        headers.Add(AsNameValue(rest));
      } else {
        std::string& last = headers[headers.Count() - 1];
        last += ' ';
        last += rest;
      }
    } else {
      headers.Add(AsNameValue(line));
    }
  }
  const std::string contentType = PartHeaderValue("Content-Type");
  const std::string boundary = TIdMIMEBoundary::BoundaryFromContentType(contentType);
  // A part cut short by a boundary line has no body: a group it names
  // would never see that line as the end of the part. Only a multipart
  // part has sub-parts: a boundary named by any other would end it at lines
  // that never come, and it would swallow the rest of the message.
  if (!boundary.empty() && message_ && !cutShort && FindNoCase(pochta::Trim(contentType), "multipart/") == 0) {
    message_->BoundaryStack().PushBoundary(boundary);
    partBoundary_ = boundary;
    // A group of parts is no part itself: its sub-parts follow as parts of
    // their own, and what stands before the first of them is a preamble,
    // which goes to Body as the message's own does.
    SetPartKind(pkText);
    SetBodyTextOnly(true);
    return;
  }
  DecidePartKind(contentType, PartHeaderValue("Content-Disposition"));
}

void TIdMessageDecoderMIME::DecidePartKind(std::string_view contentType, std::string_view contentDisposition) {
  const std::string_view disposition = pochta::Trim(contentDisposition.substr(0, contentDisposition.find(';')));
  // A file name in either header, or content that is not text (an inline
  // image, a forwarded message), is kept byte for byte in a file: cut into
  // lines as a text part, binary content would not come back.
  if (!EqualsNoCase(disposition, "attachment") && FindNoCase(contentType, "NAME") == pochta::npos &&
      FindNoCase(contentDisposition, "FILENAME") == pochta::npos && !HoldsNoText(contentType)) {
    SetPartKind(pkText);
    return;
  }
  SetPartKind(pkAttachment);
  std::string name = pochta::ParameterValue(contentDisposition, "filename");
  if (name.empty()) name = pochta::ParameterValue(contentType, "name");
  // Encoded words are no part of a parameter, but many mail programs write them there.
  SetPartFileName(CleanFileName(DecodeHeaderWordsKeepingBroken(name)));
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderMIME::ReadPartBody(Stream& destination, bool& endOfMessage) {
  if (!BodyTextOnly() || !message_) return ReadPartData(destination, endOfMessage);
  pochta::BodyLines preamble(*message_, Kept());
  std::unique_ptr<TIdMessageDecoder> next = ReadPartData(preamble, endOfMessage);
  preamble.Finish();
  return next;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderMIME::ReadPartData(Stream& destination, bool& endOfMessage) {
  endOfMessage = false;
  const std::string encoding(
      pochta::Trim(wholeBodyEncoded_ && message_ ? message_->ContentTransferEncoding()
                                                 : PartHeaderValue("Content-Transfer-Encoding")));
  const bool base64 = EqualsNoCase(encoding, "base64");
  std::unique_ptr<TIdDecoderQuotedPrintable> quotedPrintable;
  if (EqualsNoCase(encoding, "quoted-printable")) quotedPrintable = std::make_unique<TIdDecoderQuotedPrintable>();
  Base64Lines base64Lines(destination);

  // The line break before a boundary line belongs to that line, so each
  // line's break is held back until the next line shows it was data. The
  // end-of-data line owns none: the break before it ends the last line.
  bool breakHeld = false;
  MemoryStream decoded;
  auto writeText = [&](std::string_view text) {
    if (breakHeld) destination.WriteString(kLineBreak);
    breakHeld = text.ends_with(kLineBreak);
    if (breakHeld) text.remove_suffix(kLineBreak.size());
    destination.WriteString(text);
  };

  std::string qpHeld;  // an escape cut off at the end of a piece of a long line
  std::string line;    // one string for every line read
  MailTextReader& text = Text();
  for (;;) {
    MailLine kind = MailLine::Text;
    bool goesOn = false;
    if (pendingLine_) {
      line = std::move(*pendingLine_);
      pendingLine_.reset();
    } else {
      kind = text.Next(line, Boundaries());
      goesOn = text.GoesOn();
      if (kind == MailLine::Text && text.LoneDot()) line.erase(0, 1);
    }
    switch (kind) {
      case MailLine::Exhausted:
        break;
      case MailLine::End:
        if (breakHeld) destination.WriteString(kLineBreak);
        endOfMessage = true;
        base64Lines.Finish();
        return nullptr;
      case MailLine::Boundary:
        base64Lines.Finish();
        message_->BoundaryStack().PopBoundaries(text.Depth());
        return StartedBy(std::make_unique<TIdMessageDecoderMIME>(message_), line);
      case MailLine::ClosingBoundary:
        base64Lines.Finish();
        message_->BoundaryStack().PopBoundaries(text.Depth() + 1);
        return ReadEpilogue(endOfMessage);
      case MailLine::Rest:
        // The rest of a long line: data only, joined to its start.
        if (quotedPrintable) {
          qpHeld += line;
          line = std::move(qpHeld);
          qpHeld.clear();
        }
        [[fallthrough]];
      case MailLine::Text:
        if (base64) {
          base64Lines.Add(line);
        } else if (quotedPrintable) {
          if (goesOn) {
            const std::size_t escape = line.find('=', line.size() >= 2 ? line.size() - 2 : 0);
            if (escape != std::string::npos) {
              qpHeld = line.substr(escape);
              line.resize(escape);
            }
          } else {
            line += kLineBreak;
          }
          decoded.SetSize(0);
          decoded.SetPosition(0);
          quotedPrintable->DecodeInto(line, decoded);
          writeText(decoded.Bytes());
        } else {
          if (!goesOn) line += kLineBreak;
          writeText(line);
        }
        continue;
    }
    break;
  }
  // A source in memory that ends without a closing line: nothing claims the
  // last break, so it stays with the data.
  if (breakHeld) destination.WriteString(kLineBreak);
  base64Lines.Finish();
  return nullptr;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderMIME::ReadEpilogue(bool& endOfMessage) {
  // Only a nested group's: the reader takes the message's own epilogue, but
  // it looks for the message's boundary alone, so the enclosing group's
  // next part or its closing line would be missed, and every part after it
  // would end up in Body.
  TIdMIMEBoundary& boundaries = message_->BoundaryStack();
  MailTextReader& text = Text();
  std::string line;
  while (boundaries.Count() > 0) {
    switch (text.Next(line, &boundaries)) {
      case MailLine::Exhausted:
      case MailLine::End:
        endOfMessage = Text().Ended();
        return nullptr;
      case MailLine::Boundary:
        boundaries.PopBoundaries(text.Depth());
        return StartedBy(std::make_unique<TIdMessageDecoderMIME>(message_), line);
      case MailLine::ClosingBoundary:
        boundaries.PopBoundaries(text.Depth() + 1);
        break;
      case MailLine::Rest:
        if (!line.empty()) pochta::AddBodyLine(*message_, Kept(), std::move(line), true);
        break;
      case MailLine::Text:
        pochta::AddBodyLine(*message_, Kept(), std::move(line));
        break;
    }
  }
  return nullptr;
}

void TIdMessageEncoderMIME::EncodePart(Stream& source, Stream& destination) {
  source.SetPosition(0);
  const std::int64_t size = source.Size();
  TIdEncoderMIME encoder;
  // A block of lines at a time: a file read and a write per 57 bytes cost
  // several times the encoding itself.
  constexpr std::size_t kBlock = 57 * 1024;
  std::string block(kBlock, '\0');
  std::string lines;
  for (std::int64_t handled = 0; handled < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, size - handled));
    std::size_t got = 0;
    while (got < want) {
      const std::size_t n = source.Read(block.data() + got, want - got);
      if (n == 0) break;  // a source shorter than it said
      got += n;
    }
    if (got == 0) break;
    TIdReadMemoryStream piece(block.data(), got);
    lines.clear();
    for (std::size_t at = 0; at < got; at += 57) {
      lines += encoder.EncodeFromStream(piece, 57);
      lines += kLineBreak;
    }
    destination.WriteString(lines);
    handled += static_cast<std::int64_t>(got);
    if (got < want) break;
  }
}

void TIdMessageEncoderInfoMIME::PrepareMessageHeaders(TIdMessage& message) {
  const TIdMessageParts& parts = message.Parts();
  if (parts.RelatedParts() > 0)
    message.SetContentType("multipart/related; type=\"multipart/alternative\"; boundary=\"" +
                           std::string(RelatedBoundary) + "\"");
  else if (parts.AttachmentParts() > 0)
    message.SetContentType("multipart/mixed; boundary=\"" + std::string(MixedBoundary) + "\"");
  else if (parts.TextParts() > 0)
    message.SetContentType("multipart/alternative; boundary=\"" + std::string(MixedBoundary) + "\"");
}
