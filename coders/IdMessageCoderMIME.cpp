#include "coders/IdMessageCoderMIME.h"

#include "coders/IdCoderHeader.h"
#include "coders/IdCoderMIME.h"
#include "coders/IdCoderQuotedPrintable.h"
#include "message/IdHeaderList.h"
#include "message/IdMIMEBoundary.h"
#include "message/IdMessage.h"
#include "platform/ByteText.h"

using pochta::ConvertError;
using pochta::EqualsNoCase;
using pochta::FindNoCase;
using pochta::MemoryStream;
using pochta::Stream;
using pochta::StringList;

namespace {

constexpr std::string_view kLineBreak = "\r\n";

bool IsEncodedAsAWhole(std::string_view transferEncoding) {
  const std::string_view encoding = pochta::Trim(transferEncoding);
  return EqualsNoCase(encoding, "base64") || EqualsNoCase(encoding, "quoted-printable");
}

// "Name: value" as "Name=value"; a line without a colon stays as it is.
std::string AsNameValue(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return std::string(line.substr(0, colon)) + "=" + std::string(value);
}

// The text after the first `parameter` and the one character that follows
// it ("=" in a well-formed value); "" when there is none.
std::string_view ParameterTail(std::string_view value, std::string_view parameter) {
  const std::size_t at = FindNoCase(value, parameter);
  if (at == pochta::npos) return {};
  const std::size_t from = at + parameter.size() + 1;
  return from >= value.size() ? std::string_view() : value.substr(from);
}

// A quoted value up to its closing quote, a backslash taking the next
// character as it is; to the end when the quote never closes.
std::string Unquote(std::string_view quoted) {
  std::string value;
  for (std::size_t i = 1; i < quoted.size(); ++i) {
    if (quoted[i] == '"') break;
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    value += quoted[i];
  }
  return value;
}

// Base64 text arrives in lines that need not hold whole groups of four:
// characters are gathered across lines and every whole group decoded, and
// characters outside the alphabet (blanks, stray marks) are skipped.
class Base64Lines {
public:
  explicit Base64Lines(Stream& destination) : destination_(destination) {}

  void Add(std::string_view line) {
    Keep(TrimLineEnd(line));
    const std::size_t whole = pending_.size() / 4 * 4;
    if (whole == 0) return;
    decoder_.DecodeInto(std::string_view(pending_).substr(0, whole), destination_);
    pending_.erase(0, whole);
  }

  // What is left gives the bytes its characters hold, as if padded.
  void Finish() {
    std::string rest;
    for (const char c : pending_)
      if (c != '=') rest += c;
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
      kept += c == '=' || table[static_cast<unsigned char>(c)] != 255;
    }
    pending_.resize(static_cast<std::size_t>(kept - first));
  }

  Stream& destination_;
  TIdDecoderMIME decoder_;
  std::string pending_;
};

}  // namespace

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool IsBoundaryLine(std::string_view line, std::string_view boundary) {
  if (boundary.empty()) return false;
  line = TrimLineEnd(line);
  return line.size() == boundary.size() + 2 && line.starts_with("--") && EqualsNoCase(line.substr(2), boundary);
}

bool IsClosingBoundaryLine(std::string_view line, std::string_view boundary) {
  if (boundary.empty()) return false;
  line = TrimLineEnd(line);
  return line.size() == boundary.size() + 4 && line.starts_with("--") && line.ends_with("--") &&
         EqualsNoCase(line.substr(2, boundary.size()), boundary);
}

std::string CleanFileName(std::string_view name) {
  std::string clean;
  for (const char c : name)
    if (c != '\r' && c != '\n' && c != '\0') clean += c;
  return clean;
}

std::string QuotedParameter(std::string_view value) {
  std::string quoted = "\"";
  for (const char c : CleanFileName(value)) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

StringList FoldedPartHeader(std::string_view name, std::string_view value) {
  TIdHeaderList folder;
  return *folder.FoldHeaderLine(std::string(name) + ": " + std::string(value));
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoMIME::RecognizeStart(TIdMessage& message,
                                                                             std::string_view line) {
  if (IsBoundaryLine(line, message.BoundaryStack().CurrentBoundary()))
    return std::make_unique<TIdMessageDecoderMIME>(&message);
  if (IsEncodedAsAWhole(message.ContentTransferEncoding()))
    return std::make_unique<TIdMessageDecoderMIME>(&message, std::string(line));
  return nullptr;
}

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage* owner) : TIdMessageDecoder(owner), message_(owner) {
  if (!owner) return;
  partBoundary_ = owner->BoundaryStack().CurrentBoundary();
  // Only these two encode a body as a whole; a multipart body labelled 7bit,
  // 8bit or binary is still read part by part.
  wholeBodyEncoded_ = IsEncodedAsAWhole(owner->ContentTransferEncoding());
}

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage* owner, std::string pendingLine)
    : TIdMessageDecoderMIME(owner) {
  pendingLine_ = std::move(pendingLine);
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
  // A source that ends inside the header ends the header.
  while (!SourceExhausted()) {
    std::string line = ReadLine();
    if (LineContinues()) {
      if (!headers.Empty()) headers[headers.Count() - 1] += line;
      continue;
    }
    if (line == ".") {
      SetPartKind(pkNone);
      return;
    }
    if (line.empty()) break;
    // A stray CR or NUL inside a header line would end the line wherever the
    // value is written back.
    for (char& c : line)
      if (c == '\r' || c == '\0') c = ' ';
    if (line[0] == ' ' || line[0] == '\t') {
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
  if (!boundary.empty() && message_) {
    message_->BoundaryStack().PushBoundary(boundary);
    partBoundary_ = boundary;
  }
  DecidePartKind(contentType, PartHeaderValue("Content-Disposition"));
}

void TIdMessageDecoderMIME::DecidePartKind(std::string_view contentType, std::string_view contentDisposition) {
  const std::string_view disposition = pochta::Trim(contentDisposition.substr(0, contentDisposition.find(';')));
  if (!EqualsNoCase(disposition, "attachment") && FindNoCase(contentType, "NAME") == pochta::npos) {
    SetPartKind(pkText);
    return;
  }
  SetPartKind(pkAttachment);
  std::string_view tail = ParameterTail(contentDisposition, "FILENAME");
  if (tail.empty()) tail = ParameterTail(contentType, "NAME");
  std::string name = tail.starts_with('"') ? Unquote(tail) : std::string(tail);
  try {
    name = DecodeHeaderWords(name);
  } catch (const ConvertError&) {
    // A broken encoded word is the sender's; the name stays as it came.
  }
  SetPartFileName(CleanFileName(name));
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderMIME::ReadPartBody(Stream& destination, bool& endOfMessage) {
  endOfMessage = false;
  const std::string encoding(
      pochta::Trim(wholeBodyEncoded_ && message_ ? message_->ContentTransferEncoding()
                                                 : PartHeaderValue("Content-Transfer-Encoding")));
  const bool base64 = EqualsNoCase(encoding, "base64");
  std::unique_ptr<TIdDecoderQuotedPrintable> quotedPrintable;
  if (EqualsNoCase(encoding, "quoted-printable")) quotedPrintable = std::make_unique<TIdDecoderQuotedPrintable>();
  Base64Lines base64Lines(destination);

  // The line break before a boundary line or "." belongs to that line, so
  // each line's break is held back until the next line shows it was data.
  bool breakHeld = false;
  MemoryStream decoded;
  std::string withBreak;  // one string for every line, not one made per line
  auto writeText = [&](std::string_view text) {
    if (breakHeld) destination.WriteString(kLineBreak);
    breakHeld = text.ends_with(kLineBreak);
    if (breakHeld) text.remove_suffix(kLineBreak.size());
    destination.WriteString(text);
  };

  std::string qpHeld;  // an escape cut off at the end of a piece of a long line
  std::string line;    // one string for every line read
  for (;;) {
    bool continues = false;
    bool goesOn = false;
    if (pendingLine_) {
      line = std::move(*pendingLine_);
      pendingLine_.reset();
    } else if (SourceExhausted()) {
      break;
    } else {
      ReadLineInto(line);
      continues = LineContinues();
      goesOn = LineGoesOn();
    }
    if (continues) {
      // The rest of a long line: data only, joined to its start.
      if (base64) {
        base64Lines.Add(line);
      } else if (quotedPrintable) {
        qpHeld += line;
        line = std::move(qpHeld);
        qpHeld.clear();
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
    if (line == ".") {
      endOfMessage = true;
      base64Lines.Finish();
      return nullptr;
    }
    if (IsBoundaryLine(line, partBoundary_)) {
      base64Lines.Finish();
      return std::make_unique<TIdMessageDecoderMIME>(message_);
    }
    if (IsClosingBoundaryLine(line, partBoundary_)) {
      if (message_) message_->BoundaryStack().PopBoundary();
      base64Lines.Finish();
      return nullptr;
    }
    std::string_view text = line;
    if (text.starts_with('.')) text.remove_prefix(1);
    if (base64) {
      base64Lines.Add(text);
    } else if (quotedPrintable) {
      decoded.SetSize(0);
      decoded.SetPosition(0);
      withBreak.assign(text);
      if (goesOn) {
        const std::size_t escape = withBreak.find('=', withBreak.size() >= 2 ? withBreak.size() - 2 : 0);
        if (escape != std::string::npos) {
          qpHeld = withBreak.substr(escape);
          withBreak.resize(escape);
        }
      } else {
        withBreak += kLineBreak;
      }
      quotedPrintable->DecodeInto(withBreak, decoded);
      writeText(decoded.Bytes());
    } else {
      withBreak.assign(text);
      if (!goesOn) withBreak += kLineBreak;
      writeText(withBreak);
    }
  }
  // A source in memory that ends without a closing line: nothing claims the
  // last break, so it stays with the data.
  if (breakHeld) destination.WriteString(kLineBreak);
  base64Lines.Finish();
  return nullptr;
}

void TIdMessageEncoderMIME::EncodePart(Stream& source, Stream& destination) {
  source.SetPosition(0);
  const std::int64_t size = source.Size();
  TIdEncoderMIME encoder;
  for (std::int64_t handled = 0; handled < size; handled += 57) {
    const std::string line = encoder.EncodeFromStream(source, 57);
    if (line.empty()) break;  // a source shorter than it said
    destination.WriteString(line);
    destination.WriteString(kLineBreak);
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
