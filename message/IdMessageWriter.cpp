#include "message/IdMessageClient.h"

// TIdMessageClient's sending side. Everything it writes passes one
// dot-stuffing filter per message, so no line of the text can end the DATA
// section early.

#include <memory>
#include <string>
#include <string_view>

#include "coders/IdCoderQuotedPrintable.h"
#include "coders/IdMessageCoder.h"
#include "coders/IdMessageCoderMIME.h"
#include "coders/JapaneseText.h"
#include "message/DotStuffingStream.h"
#include "message/IdGlobal.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "message/MimeSyntax.h"
#include "net/IdException.h"
#include "net/IdTCPStream.h"
#include "platform/CodePage.h"
#include "platform/GatheredWrites.h"
#include "platform/StringList.h"

using pochta::DotStuffingStream;
using pochta::FoldedPartHeader;
using pochta::GatheredWrites;
using pochta::IsBoundaryLine;
using pochta::IsClosingBoundaryLine;
using pochta::QuotedParameter;
using pochta::StringList;

namespace {

constexpr std::string_view kPreamble = "This is a multi-part message in MIME format";
constexpr std::string_view kEncodingText = "Encoding text";
constexpr std::string_view kEncodingAttachment = "Encoding attachment";
constexpr std::string_view kMimeAttachmentsOnly =
    "A MIME message cannot carry attachments encoded as UUE or XXE sections";

std::string BoundaryLine(std::string_view boundary) { return "--" + std::string(boundary); }
std::string ClosingLine(std::string_view boundary) { return "--" + std::string(boundary) + "--"; }

bool IsQuotedPrintable(std::string_view transfer) {
  return IndexInTexts(transfer, {"quoted-printable"}, false) == 0;
}

// A line that would read as one of the body's own boundary lines.
bool IsFixedBoundaryLine(std::string_view line) {
  for (const std::string_view boundary : {MixedBoundary, RelatedBoundary, AlternativeBoundary})
    if (IsBoundaryLine(line, boundary) || IsClosingBoundaryLine(line, boundary)) return true;
  return false;
}

// Whether the lines may go out as they stand under this label: 7bit holds
// ASCII only, 8bit and binary hold any byte; other labels say the text is
// encoded. A line that reads as a boundary would split the message, and so
// could any piece after a bare CR or LF, which a lenient reader ends lines at.
bool CanWriteRaw(const StringList& lines, std::string_view transfer) {
  const int label = IndexInTexts(transfer, {"7bit", "8bit", "binary"}, false);
  if (label < 0) return false;
  for (const std::string& line : lines) {
    if (IsFixedBoundaryLine(line) || line.find_first_of("\r\n") != std::string::npos) return false;
    if (label == 0)
      for (const char c : line)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Body as text of its own beside parts. A message read back holds the
// preamble of its multipart body in Body (with the empty lines around the
// groups): that is the writer's own line, not text to send as a part.
StringList BodyText(const TIdMessage& message) {
  const StringList& body = message.Body();
  if (body.Count() == 0 || body[0] != kPreamble) return body;
  for (const std::string& line : body)
    if (!line.empty() && line != kPreamble) return body;
  return {};
}

// Body before UUE sections, without the empty lines at its end: the writer
// adds one before and after each section, and a reader gives them back as
// lines of Body.
StringList BodyBeforeSections(const TIdMessage& message) {
  StringList lines = message.Body();
  while (lines.Count() > 0 && lines[lines.Count() - 1].empty()) lines.Lines().pop_back();
  return lines;
}

bool HasAttachment(const TIdMessage& message) {
  const TIdMessageParts& parts = message.Parts();
  for (int i = 0; i < parts.Count(); ++i)
    if (dynamic_cast<const TIdAttachment*>(&parts.Items(i))) return true;
  return false;
}

// A UUE or XXE section under a multipart header is neither a part nor
// plain text to a MIME reader: such a message is not written at all.
void RefuseSectionsUnderMime(const TIdMessage& message) {
  if (message.Encoding() == meMIME && HasAttachment(message) &&
      IndexInTexts(message.AttachmentEncoding(), {"MIME"}, false) != 0)
    throw EIdException(std::string(kMimeAttachmentsOnly));
}

}  // namespace

// The filter of one message, made on the connection by the outermost write
// call and dropped when that call ends. The text is handed to the connection
// in large pieces: a send per line made the kernel's work per line the
// largest cost of writing. Finish() sends what is held; after a failure it is
// dropped, and a failure inside the mail text ends the session anyway.
class TIdMessageClient::MailText {
public:
  explicit MailText(TIdMessageClient& client) : client_(client) {
    if (client_.mailText_) return;
    stream_ = std::make_unique<TIdTCPStream>(client_);
    gathered_ = std::make_unique<GatheredWrites>(*stream_);
    filter_ = std::make_unique<DotStuffingStream>(*gathered_);
    client_.mailText_ = filter_.get();
  }
  ~MailText() {
    if (filter_) client_.mailText_ = nullptr;
  }
  MailText(const MailText&) = delete;
  MailText& operator=(const MailText&) = delete;
  bool Outermost() const { return filter_ != nullptr; }
  void Finish() {
    if (gathered_) gathered_->Flush();
  }

private:
  TIdMessageClient& client_;
  std::unique_ptr<TIdTCPStream> stream_;
  std::unique_ptr<GatheredWrites> gathered_;
  std::unique_ptr<DotStuffingStream> filter_;
};

DotStuffingStream& TIdMessageClient::Filter() { return *mailText_; }

namespace {

void SendLines(DotStuffingStream& out, const StringList& lines) {
  for (const std::string& line : lines) out.WriteLine(line);
}

void WriteHeader(DotStuffingStream& out, std::string_view name, std::string_view value) {
  SendLines(out, FoldedPartHeader(name, value));
}

// Extra part header lines, each kept to its own header line: an empty line
// would end the part header and a line break inside one would start another.
void WriteExtraHeaders(DotStuffingStream& out, const StringList& lines) {
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::string folded;
    bool lineBreak = false;
    for (const char c : line) {
      if (c == '\r' || c == '\n') {
        lineBreak = true;
        continue;
      }
      if (lineBreak) {
        folded += "\r\n";
        if (c != ' ' && c != '\t') folded += ' ';
        lineBreak = false;
      }
      folded += c;
    }
    out.WriteLine(folded);
  }
}

template <class Write>
void ForEachText(TIdMessage& message, Write&& write) {
  for (int i = 0; i < message.Parts().Count(); ++i)
    if (auto* text = dynamic_cast<TIdText*>(&message.Parts().Items(i))) write(*text);
}

void WriteQuotedPrintable(DotStuffingStream& out, const StringList& lines, TTransfer transfer) {
  std::string text;
  for (const std::string& line : lines) {
    // The conversion works on the characters, so it comes before the escapes.
    text = transfer == iso2022jp ? ShiftJisToJis(line) : line;
    text += "\r\n";
    out.WriteString(TIdEncoder::EncodeWith<TIdEncoderQuotedPrintable>(text));
  }
}

}  // namespace

void TIdMessageClient::WriteMessage(TIdMessage& message, bool headersOnly) {
  if (!message.NoEncode()) RefuseSectionsUnderMime(message);
  MailText mailText(*this);
  if (message.NoEncode()) {
    SendLines(Filter(), message.RawHeaders());
    Filter().WriteLine("");
    if (!headersOnly) SendLines(Filter(), message.Body());
  } else {
    WriteMessageHeader(message);
    Filter().WriteLine("");
    if (!headersOnly) WriteMessageBody(message);
  }
  // The end-of-data line that follows must stand on a line of its own.
  const bool openLine = mailText.Outermost() && !Filter().AtLineStart();
  mailText.Finish();
  if (openLine) WriteText("\r\n");
}

void TIdMessageClient::WriteMessageHeader(TIdMessage& message) {
  const std::unique_ptr<TIdHeaderList> headers = message.ComposeHeaders();
  MailText mailText(*this);
  SendLines(Filter(), *headers);
  mailText.Finish();
}

void TIdMessageClient::WriteBodyText(TIdMessage& message) {
  MailText mailText(*this);
  SendLines(Filter(), message.Body());
  mailText.Finish();
}

namespace {

// Text of 8-bit bytes names their set when its type does not: a reader
// would take them for ASCII and show other characters. `converted`: the
// text goes out as ISO-2022-JP.
std::string LabelledContentType(const std::string& type, const StringList& text, bool converted) {
  if (!pochta::ParameterValue(type, "charset").empty()) return type;
  const std::string charSet = CharsetOfLines(text, pochta::SystemCodePage());
  if (charSet.empty()) return type;
  return type + "; charset=\"" + (converted ? "ISO-2022-JP" : charSet) + "\"";
}

}  // namespace

void TIdMessageClient::WriteTextPart(TIdText& part, TTransfer transfer, bool endLine) {
  if (part.ContentType().empty()) part.SetContentType("text/plain");
  if (part.ContentTransfer().empty()) part.SetContentTransfer("quoted-printable");
  const bool raw = !IsQuotedPrintable(part.ContentTransfer()) && CanWriteRaw(part.Body(), part.ContentTransfer());
  WriteHeader(Filter(), "Content-Type", LabelledContentType(part.ContentType(), part.Body(), transfer == iso2022jp && !raw));
  WriteHeader(Filter(), "Content-Transfer-Encoding", raw ? part.ContentTransfer() : "quoted-printable");
  WriteExtraHeaders(Filter(), part.ExtraHeaders());
  Filter().WriteLine("");
  if (raw)
    SendLines(Filter(), part.Body());
  else
    WriteQuotedPrintable(Filter(), part.Body(), transfer);
  if (endLine) Filter().WriteLine("");
}

void TIdMessageClient::WriteAttachmentPart(TIdAttachment& part, std::string_view boundary, bool mime) {
  ReportStatus(hsStatusText, {kEncodingAttachment});
  if (mime) {
    Filter().WriteLine("");
    Filter().WriteLine(BoundaryLine(boundary));
    if (part.ContentTransfer().empty()) part.SetContentTransfer("base64");
    if (part.ContentDisposition().empty()) part.SetContentDisposition("attachment");
    // The MIME encoder kind writes Base64 whatever the label says.
    if (part.ContentType().empty()) part.SetContentType("application/octet-stream");
    const std::string name = QuotedParameter(LastPathComponent(part.Filename()));
    WriteHeader(Filter(), "Content-Type", part.ContentType() + ";");
    Filter().WriteLine("        name=" + name);
    WriteHeader(Filter(), "Content-Transfer-Encoding", "base64");
    WriteHeader(Filter(), "Content-Disposition", part.ContentDisposition() + ";");
    Filter().WriteLine("        filename=" + name);
    WriteExtraHeaders(Filter(), part.ExtraHeaders());
    Filter().WriteLine("");
  }
  part.EncodeToStream(Filter());
  if (!Filter().AtLineStart()) Filter().WriteLine("");
  Filter().WriteLine("");
}

void TIdMessageClient::WriteMessageBody(TIdMessage& message) {
  const TIdMessageParts& parts = message.Parts();
  const bool mime = message.Encoding() == meMIME;
  RefuseSectionsUnderMime(message);
  TTransfer transfer = bit8;
  char headerEncoding = 'B';
  std::string charSet;
  DefaultHeaderCharSet(transfer, headerEncoding, charSet);

  MailText mailText(*this);
  InProgress(wmWrite, [&] {
    if (parts.AttachmentParts() == 0 && (parts.TextParts() == 0 || !mime))
      WritePlainBody(message, transfer);
    else if (parts.AttachmentParts() == 0)
      WriteTextParts(message, transfer);
    else
      WriteBodyWithAttachments(message, transfer, mime);
    mailText.Finish();
  });
}

void TIdMessageClient::WritePlainBody(TIdMessage& message, TTransfer transfer) {
  ReportStatus(hsStatusText, {kEncodingText});
  if (transfer == iso2022jp)
    for (const std::string& line : message.Body()) Filter().WriteLine(ShiftJisToJis(line));
  else
    WriteBodyText(message);
}

// One text part too: the header announces a multipart body for it.
void TIdMessageClient::WriteTextParts(TIdMessage& message, TTransfer transfer) {
  DotStuffingStream& out = Filter();
  out.WriteLine(kPreamble);
  out.WriteLine("");
  ForEachText(message, [&](TIdText& text) {
    out.WriteLine(BoundaryLine(MixedBoundary));
    ReportStatus(hsStatusText, {kEncodingText});
    WriteTextPart(text, transfer);
  });
  out.WriteLine(ClosingLine(MixedBoundary));
}

void TIdMessageClient::WriteBodyWithAttachments(TIdMessage& message, TTransfer transfer, bool mime) {
  const TIdMessageParts& parts = message.Parts();
  DotStuffingStream& out = Filter();
  const std::string_view boundary = parts.RelatedParts() > 0 ? RelatedBoundary : MixedBoundary;
  if (mime) {
    out.WriteLine(kPreamble);
    out.WriteLine("");
    out.WriteLine(BoundaryLine(boundary));
  } else {
    SendLines(out, BodyBeforeSections(message));
    out.WriteLine("");
  }
  if (parts.TextParts() >= 2) {
    out.WriteLine("Content-Type: multipart/alternative; ");
    out.WriteLine("        boundary=\"" + std::string(AlternativeBoundary) + "\"");
    out.WriteLine("");
    ForEachText(message, [&](TIdText& text) {
      out.WriteLine(BoundaryLine(AlternativeBoundary));
      ReportStatus(hsStatusText, {kEncodingText});
      // One empty line before the next boundary: the reader takes any
      // second one for a line of the text.
      WriteTextPart(text, transfer);
    });
    out.WriteLine(ClosingLine(AlternativeBoundary));
  } else if (mime) {
    TIdText* single = nullptr;
    ForEachText(message, [&](TIdText& text) { single = &text; });
    const bool partHoldsText = single && single->Body().Count() > 0;
    // Body goes first as a part of its own unless it is empty and the
    // text part stands in for it; the text part's lines are never dropped.
    const StringList body = BodyText(message);
    if (body.Count() > 0 || !partHoldsText) {
      const bool raw = CanWriteRaw(body, "7bit");
      WriteHeader(out, "Content-Type", LabelledContentType("text/plain", body, transfer == iso2022jp));
      out.WriteLine(raw ? "Content-Transfer-Encoding: 7bit" : "Content-Transfer-Encoding: quoted-printable");
      out.WriteLine("");
      if (raw)
        SendLines(out, body);
      else
        WriteQuotedPrintable(out, body, transfer);
      if (partHoldsText) {
        out.WriteLine("");
        out.WriteLine(BoundaryLine(boundary));
      }
    }
    if (partHoldsText) {
      ReportStatus(hsStatusText, {kEncodingText});
      WriteTextPart(*single, transfer, false);  // the attachment's empty line ends it
    }
  }
  for (int i = 0; i < message.Parts().Count(); ++i)
    if (auto* attachment = dynamic_cast<TIdAttachment*>(&message.Parts().Items(i)))
      WriteAttachmentPart(*attachment, boundary, mime);
  if (mime) out.WriteLine(ClosingLine(boundary));
}
