#pragma once
// The MIME part coders: the decoder of MIME parts and of bodies encoded as a
// whole, and the encoder that writes an attachment as Base64 lines.
//
// Ownership: as in coders/IdMessageCoder.h. A decoder points at the message
// it fills (its Owner()) and never frees it.
//
// A part is outside input: what is wrong inside one is data, never a
// failure. Base64 is gathered across lines (uneven lines, blanks and stray
// marks are no error) and ends at its padding; the lines after it, to the
// part's end (a mailing list's footer), are read and dropped. The line
// break before a boundary line belongs to that line, so a text part comes
// back without an extra empty line; the one before the end-of-data line
// ends the last line, so a part cut off by the end of the data keeps the
// sender's bytes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "coders/IdMessageCoder.h"
#include "platform/StringList.h"

class TIdMessage;
class TIdMIMEBoundary;

class TIdMessageDecoderInfoMIME : public TIdMessageDecoderInfo {
public:
  std::unique_ptr<TIdMessageDecoder> RecognizeStart(TIdMessage& message, std::string_view line) override;
};

class TIdMessageDecoderMIME : public TIdMessageDecoder {
public:
  explicit TIdMessageDecoderMIME(TIdMessage* owner);
  // The line the recogniser read already, which the body reader takes first.
  TIdMessageDecoderMIME(TIdMessage* owner, std::string pendingLine);

  // "" when there is none. An empty line can be pending too (the first line
  // of a quoted-printable body may be empty), so the flag is kept apart.
  const std::string& PendingLine() const { return pendingLine_ ? *pendingLine_ : kNoLine; }
  bool HasPendingLine() const { return pendingLine_.has_value(); }
  bool WholeBodyEncoded() const { return wholeBodyEncoded_; }
  void SetWholeBodyEncoded(bool value) { wholeBodyEncoded_ = value; }
  const std::string& PartBoundary() const { return partBoundary_; }
  void SetPartBoundary(std::string boundary) { partBoundary_ = std::move(boundary); }

  std::unique_ptr<TIdMessageDecoder> ReadPartBody(pochta::Stream& destination, bool& endOfMessage) override;
  // A part whose first line is no header line has no header, and a
  // boundary line inside a part header ends the part there (an empty part,
  // whose group, if it names one, is not put in force): taken as header
  // lines, they would swallow the parts after them. A multipart part that
  // names a boundary is a group, not a part (BodyTextOnly): its preamble
  // and, once it closes, its epilogue go to Body.
  void ReadPartHeader() override;

  // Sets PartKind and, for an attachment, PartFileName from a content type
  // and a content disposition. A file name in either, an "attachment"
  // disposition or a type that holds no text makes an attachment, kept byte
  // for byte in its file; anything else is a text part.
  void DecidePartKind(std::string_view contentType, std::string_view contentDisposition);

private:
  // The part's lines, decoded, up to the line that ends the part.
  std::unique_ptr<TIdMessageDecoder> ReadPartData(pochta::Stream& destination, bool& endOfMessage);
  // After a group closed: the lines up to the next line of the group around
  // it go to Body, as a group's epilogue.
  std::unique_ptr<TIdMessageDecoder> ReadEpilogue(bool& endOfMessage);
  // The groups being read, the message's; without a message no line is a
  // boundary.
  const TIdMIMEBoundary* Boundaries() const;

  static inline const std::string kNoLine;
  TIdMessage* message_;
  std::optional<std::string> pendingLine_;
  bool wholeBodyEncoded_ = false;
  std::string partBoundary_;
};

class TIdMessageEncoderMIME : public TIdMessageEncoder {
public:
  // Base64 lines of 76 characters (57 bytes each), the last one shorter.
  void EncodePart(pochta::Stream& source, pochta::Stream& destination) override;
};

class TIdMessageEncoderInfoMIME : public TIdMessageEncoderInfo {
public:
  TIdMessageEncoderInfoMIME() : TIdMessageEncoderInfo(CreateMessageEncoder<TIdMessageEncoderMIME>) {}
  // The multipart Content-Type the writer's body layout needs.
  void PrepareMessageHeaders(TIdMessage& message) override;
};

// The boundaries the message writer uses and PrepareMessageHeaders announces.
inline constexpr std::string_view MixedBoundary = "=_NextPart_2rfkpochsadvnqw3nerasdf";
inline constexpr std::string_view RelatedBoundary = "=_NextPart_2relrfksadvnqpochw3nerasdf";
inline constexpr std::string_view AlternativeBoundary = "=_NextPart_2altrfkpochsadvnqw3nerasdf";
