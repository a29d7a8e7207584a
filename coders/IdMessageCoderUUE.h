#pragma once
// UUE and XXE sections: the decoder kind that recognises a "begin" line and
// reads either kind of section, and the encoder base that writes one.
//
// Ownership: as in coders/IdMessageCoder.h. A decoder points at the message
// it fills (its Owner()) and never frees it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "coders/IdCoder.h"
#include "coders/IdMessageCoder.h"

class TIdMessage;
class TIdMIMEBoundary;
namespace pochta {
enum class MailLine;
}

class TIdMessageDecoderInfoUUE : public TIdMessageDecoderInfo {
public:
  // "begin", a blank, a mode of three digits above 0, a blank and the file name.
  std::unique_ptr<TIdMessageDecoder> RecognizeStart(TIdMessage& message, std::string_view line) override;
};

class TIdMessageDecoderUUE : public TIdMessageDecoder {
public:
  enum class Scheme { None, UUE, XXE };

  // beginLine: the line that started the section.
  TIdMessageDecoderUUE(TIdMessage* owner, std::string beginLine);

  // Reads up to the first data line that is not empty, to tell UUE from XXE
  // by its length character. When it fits neither, the "begin" line was body
  // text after all: PartKind is pkText and BodyTextOnly() is set.
  void ReadPartHeader() override;
  // Decodes the section up to its "end" line; never returns a next decoder
  // unless the section is cut short by a boundary line of the message.
  std::unique_ptr<TIdMessageDecoder> ReadPartBody(pochta::Stream& destination, bool& endOfMessage) override;

  Scheme SectionScheme() const { return scheme_; }
  // The scheme whose length character fits the line's length. "M" is also
  // the XXE length of 24 bytes: such a line is XXE when it fits 24 XXE
  // bytes and not 45 UUE ones, else UUE; "h" is a full XXE line.
  static Scheme SchemeOfLine(std::string_view line);

private:
  // The next line, an empty one counted ahead first, and its kind; false at
  // the end of the text, with endOfMessage set when it was the end-of-data line.
  bool NextLine(std::string& line, pochta::MailLine& kind, bool& endOfMessage);
  std::unique_ptr<TIdMessageDecoder> PutBackIntoBody(bool& endOfMessage);
  const TIdMIMEBoundary* Boundaries() const;

  TIdMessage* message_;
  std::string beginLine_;
  // Read ahead: the empty lines after the "begin" line, counted rather than
  // held (a section cannot make the reader hold an endless run of them); the
  // line after them is put back into the text.
  std::size_t emptyAhead_ = 0;
  bool loneDot_ = false;  // the line NextLine gave starts with a dot no stuffing explains
  Scheme scheme_ = Scheme::None;
  bool headerRead_ = false;
};

class TIdMessageEncoderUUEBase : public TIdMessageEncoder {
public:
  TIdEncoderClass LineEncoderClass() const { return lineEncoderClass_; }

  // "begin", the permission code and the file name, lines of 45 bytes, the
  // line encoder's fill character and "end", every line ended by CR LF.
  void EncodePart(pochta::Stream& source, pochta::Stream& destination) override;

protected:
  // The class must make encoders derived from TIdEncoderUUEBase.
  explicit TIdMessageEncoderUUEBase(TIdEncoderClass lineEncoderClass) : lineEncoderClass_(lineEncoderClass) {}

private:
  TIdEncoderClass lineEncoderClass_;
};

class TIdMessageEncoderUUE : public TIdMessageEncoderUUEBase {
public:
  TIdMessageEncoderUUE();
};

class TIdMessageEncoderInfoUUE : public TIdMessageEncoderInfo {
public:
  TIdMessageEncoderInfoUUE() : TIdMessageEncoderInfo(CreateMessageEncoder<TIdMessageEncoderUUE>) {}
};
