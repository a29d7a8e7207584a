#pragma once
// The TCP client that carries whole messages: it reads one message from its
// connection into a TIdMessage (IdMessageClient.cpp) and writes one as mail
// text (IdMessageWriter.cpp). The POP3 and SMTP clients derive from it.
//
// Ownership: the message is the caller's; the reader only adds to it (raw
// header lines, fields, body lines, parts) and never clears it. The reader
// makes one MailTextReader per header or body and lends it to each part
// decoder, which lives until its part is stored and reads its lines there,
// never from the connection itself. A received attachment's data file
// stays on disk, not owned by the attachment (TemporaryFile false); when
// reading fails inside the attachment, the file is removed, as no part
// will name it.
//
// A read or write work phase ends in every outcome, and not in a
// destructor, so that a failing OnWorkEnd handler reaches the caller.
//
// What this writer wrote, read back and written again, gives the same
// bytes: a received attachment's name leaves its header values for
// Filename, which the writer puts back; its other part header lines
// (Content-ID, ...) go to the part's ExtraHeaders (a text part's
// Content-Disposition too). The model keeps no received preamble but the
// writer's own, and not how the attachments came: Encoding stays meMIME
// when read.

#include <cstdint>
#include <string>
#include <string_view>

#include "coders/IdCoderHeader.h"
#include "net/IdTCPClient.h"

namespace pochta {
class DotStuffingStream;
class KeptText;
class MailTextReader;
}
class TIdAttachment;
class TIdMessage;
class TIdText;

class TIdMessageClient : public TIdTCPClient {
public:
  explicit TIdMessageClient(TIdBaseComponent* owner = nullptr);
  ~TIdMessageClient() override;

  static constexpr std::int64_t DefaultMaxTextBytes = 16 * 1024 * 1024;
  // The memory one message's text may take while it is read: Body's lines
  // and every text part's lines together, each line counted as its bytes
  // and 32 more for the string that holds it. Text past it goes to
  // temporary files, each an attachment of the message (see ReadMessageBody).
  std::int64_t MaxTextBytes() const { return maxTextBytes_; }
  // A value below 0 is taken as 0: every line of text goes to a file.
  void SetMaxTextBytes(std::int64_t bytes) { maxTextBytes_ = bytes < 0 ? 0 : bytes; }
  static constexpr std::int64_t DefaultMaxHeaderBytes = 1024 * 1024;
  // The memory the rest of a message may take: its header lines, counted as
  // above, the header lines of its parts, and 1 KiB for each part or group
  // of parts. Header lines past it go to a file "message-header.txt" (an
  // attachment like the text's, see ReadMessageBody); part header lines past
  // it are read but not kept; and once a part cannot be paid for, the rest
  // of the message is not decoded but kept as it came, as Body's lines.
  std::int64_t MaxHeaderBytes() const { return maxHeaderBytes_; }
  void SetMaxHeaderBytes(std::int64_t bytes) { maxHeaderBytes_ = bytes < 0 ? 0 : bytes; }

  // Reads the body through its closing line ("." for POP3), consuming it: ordinary
  // lines into Body without their dot-stuffing, MIME parts and UUE or XXE
  // sections as text parts and attachments. With NoDecode the whole body
  // goes into Body as received, dot-unstuffed. Only the connection's own
  // failures end it early (and "Unknown Message Part Type." from a decoder
  // kind that names no kind of part); what was stored stays in the message.
  // Data that ends inside a part header ends the message there, the cut
  // part stored empty with the kind its header lines give. A line longer than
  // MaxLineLength is read in pieces of at most that length (each a Body
  // line of its own; joined again in text parts and attachments), whatever
  // MaxLineAction says, so that no message fails on every fetch.
  // Text past MaxTextBytes is kept in temporary files as it comes: Body's in
  // an attachment "message-text.txt" (whole lines joined by CR LF), a text
  // part's in one "message-text-part-N.txt" right after the part (N its
  // place among the parts; the decoded bytes from the first line that did
  // not fit). Their RestOfText tells whose text they hold; they do not own
  // their files.
  virtual void ReadMessageBody(TIdMessage& message, std::string_view endLine);
  // Stores the header lines as received up to the empty line (or up to a
  // non-empty alternativeEndLine, skipping empty lines then), fills the
  // fields from them and returns the line that ended the header: "" after a
  // whole header, "." when the data ended inside it (and no body follows).
  // The rest of a header line longer than MaxLineLength is stored as
  // folded lines led by a TAB. Lines past MaxHeaderBytes go on, as they
  // came, into the file of an attachment "message-header.txt"; the fields
  // come from the lines kept.
  virtual std::string ReadMessageHeader(TIdMessage& message, std::string_view alternativeEndLine);

  // Writes the message as mail text: the composed header lines (with
  // NoEncode the raw ones), an empty line and, unless headersOnly, the body.
  // Every line goes through one transparency filter per message, held by
  // the outermost write call, the attachment encoders' output too; the
  // message is changed only by ComposeHeaders and the defaults given to
  // empty part properties. The end-of-data line is the caller's: the text
  // ends at a line start. Raises before writing when a MIME message's
  // attachments would be written by a UUE or XXE encoder under its
  // multipart header.
  //
  // No line may mislead a reader: a part's Content-Transfer-Encoding says
  // what is written. A text part goes raw only when its label allows its
  // bytes (7bit ASCII, 8bit or binary any byte) and no line reads as one of
  // the writer's boundaries, else quoted-printable (ISO-2022-JP conversion
  // comes before the escapes); attachments under MIME are base64. A text
  // part ends with one empty line before the next boundary, so that the
  // reader gives its lines back without an extra one. Text of 8-bit bytes
  // (a body without parts, a text part) names the code page's set in its
  // Content-Type when the sender gave none, as header words do.
  virtual void WriteMessage(TIdMessage& message, bool headersOnly = false);
  virtual void WriteMessageHeader(TIdMessage& message);
  // Picks the layout from the part counts: a plain body, multipart with text
  // parts only, or multipart with attachments.
  virtual void WriteMessageBody(TIdMessage& message);
  virtual void WriteBodyText(TIdMessage& message);

private:
  class MailText;
  void ReadBodyLines(TIdMessage& message, pochta::MailTextReader& text, pochta::KeptText& kept);
  pochta::DotStuffingStream& Filter();
  // endLine false leaves the empty line that ends the part to what follows.
  void WriteTextPart(TIdText& part, TTransfer transfer, bool endLine = true);
  void WriteAttachmentPart(TIdAttachment& part, std::string_view boundary, bool mime);
  // The body's three layouts: Body alone (no parts, or no MIME); text parts
  // only, as a multipart body (one text part too: the header announces
  // multipart); and with attachments (MIME parts, or UUE or XXE sections
  // after Body). Beside parts, a Body that holds only the writer's own
  // preamble line and empty lines counts as no text, and before UUE
  // sections Body goes without its ending empty lines: both are what a
  // reader gives back of a message this writer wrote.
  void WritePlainBody(TIdMessage& message, TTransfer transfer);
  void WriteTextParts(TIdMessage& message, TTransfer transfer);
  void WriteBodyWithAttachments(TIdMessage& message, TTransfer transfer, bool mime);

  // The filter of the message being written; null between messages.
  pochta::DotStuffingStream* mailText_ = nullptr;
  std::int64_t maxTextBytes_ = DefaultMaxTextBytes;
  std::int64_t maxHeaderBytes_ = DefaultMaxHeaderBytes;
};
