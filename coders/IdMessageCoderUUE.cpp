#include "coders/IdMessageCoderUUE.h"

#include <cctype>

#include "coders/IdCoderUUE.h"
#include "coders/IdCoderXXE.h"
#include "message/IdMessage.h"
#include "message/KeptText.h"
#include "message/MailTextReader.h"
#include "message/MimeSyntax.h"
#include "platform/ByteText.h"

using pochta::CleanFileName;
using pochta::EqualsNoCase;
using pochta::MailLine;
using pochta::MailTextReader;
using pochta::Stream;

namespace {

constexpr std::string_view kLineBreak = "\r\n";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoUUE::RecognizeStart(TIdMessage& message,
                                                                            std::string_view line) {
  // The mode must be three digits between two blanks, so a shorter line is
  // no start, whatever it begins with.
  if (line.size() < 10 || !pochta::StartsWithNoCase(line, "begin ") || line[9] != ' ') return nullptr;
  if (!IsDigit(line[6]) || !IsDigit(line[7]) || !IsDigit(line[8])) return nullptr;
  if (line.substr(6, 3) == "000") return nullptr;
  auto decoder = std::make_unique<TIdMessageDecoderUUE>(&message, std::string(line));
  decoder->SetStartLine(std::string(line));
  decoder->SetPartFileName(CleanFileName(line.substr(10)));
  decoder->SetPartKind(pkAttachment);
  return decoder;
}

TIdMessageDecoderUUE::TIdMessageDecoderUUE(TIdMessage* owner, std::string beginLine)
    : TIdMessageDecoder(owner), message_(owner), beginLine_(std::move(beginLine)) {}

TIdMessageDecoderUUE::Scheme TIdMessageDecoderUUE::SchemeOfLine(std::string_view line) {
  if (line.empty()) return Scheme::None;
  const char first = line[0];
  // Whole groups of four for the bytes announced; one character more is
  // allowed, as some encoders end a line with a check character.
  const std::size_t rest = line.size() - 1;
  auto fits = [rest](unsigned announced) {
    if (announced == 255) return false;
    const std::size_t needed = (announced + 2) / 3 * 4;
    return rest == needed || rest == needed + 1;
  };
  const auto code = static_cast<unsigned char>(first);
  // "M" is also the XXE length of 24 bytes: a section that short, read as
  // UUE, would come back as other bytes.
  if (first == 'M') return fits(XXEDecodeTable[code]) && !fits(45) ? Scheme::XXE : Scheme::UUE;
  if (first == 'h') return Scheme::XXE;
  if (fits(first == ' ' ? 0 : UUEDecodeTable[code])) return Scheme::UUE;
  if (fits(XXEDecodeTable[code])) return Scheme::XXE;
  return Scheme::None;
}

void TIdMessageDecoderUUE::ReadPartHeader() {
  headerRead_ = true;
  scheme_ = Scheme::UUE;
  MailTextReader& text = Text();
  std::string line;
  MailLine kind;
  while ((kind = text.Next(line, Boundaries())) == MailLine::Text && line.empty()) ++emptyAhead_;
  if (kind == MailLine::Exhausted) return;
  text.PutBack(line);
  if (kind == MailLine::End) return;  // the data ended: an empty section, and the end of the message
  if (kind == MailLine::Text) {
    std::string_view first = line;
    if (text.LoneDot()) first.remove_prefix(1);
    if (EqualsNoCase(pochta::Trim(first), "end")) return;
    scheme_ = SchemeOfLine(first);
    if (scheme_ != Scheme::None) return;
  }
  // Text that only looked like a section start ("Begin 100 push-ups").
  scheme_ = Scheme::None;
  SetPartKind(pkText);
  SetPartFileName({});
  SetBodyTextOnly(true);
}

const TIdMIMEBoundary* TIdMessageDecoderUUE::Boundaries() const {
  return message_ ? &message_->BoundaryStack() : nullptr;
}

bool TIdMessageDecoderUUE::NextLine(std::string& line, MailLine& kind, bool& endOfMessage) {
  loneDot_ = false;
  if (emptyAhead_ > 0) {
    --emptyAhead_;
    line.clear();
    kind = MailLine::Text;
    return true;
  }
  MailTextReader& text = Text();
  kind = text.Next(line, Boundaries());
  loneDot_ = kind == MailLine::Text && text.LoneDot();
  endOfMessage = text.Ended();
  return kind != MailLine::End && kind != MailLine::Exhausted;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderUUE::PutBackIntoBody(bool& endOfMessage) {
  // The lines go where the reader would have put them: the "begin" line and
  // any empty lines into Body, and the last line read is looked at afresh,
  // as it may end the message or start a part.
  if (!message_) return nullptr;
  pochta::AddBodyLine(*message_, Kept(), beginLine_);
  std::string line;
  MailLine kind;
  while (NextLine(line, kind, endOfMessage)) {
    if (kind == MailLine::Rest) {
      if (!line.empty()) pochta::AddBodyLine(*message_, Kept(), std::move(line), true);
      continue;
    }
    if (auto next = TIdMessageDecoderList::FindPartDecoder(*message_, line)) return next;
    pochta::AddBodyLine(*message_, Kept(), std::move(line));
  }
  return nullptr;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderUUE::ReadPartBody(Stream& destination, bool& endOfMessage) {
  endOfMessage = false;
  if (!headerRead_) ReadPartHeader();
  if (BodyTextOnly()) return PutBackIntoBody(endOfMessage);

  std::unique_ptr<TIdDecoderUUEBase> decoder;
  if (scheme_ == Scheme::XXE)
    decoder = std::make_unique<TIdDecoderXXE>();
  else
    decoder = std::make_unique<TIdDecoderUUE>();
  const std::string fill(1, decoder->FillChar());

  std::string line;
  MailLine kind;
  while (NextLine(line, kind, endOfMessage)) {
    switch (kind) {
      // A UUE or XXE line is short: the rest of a long one says nothing its
      // length character did not.
      case MailLine::Rest:
        continue;
      // A section without its "end" line must not swallow the parts after it.
      case MailLine::Boundary:
        message_->BoundaryStack().PopBoundaries(Text().Depth());
        return TIdMessageDecoderList::FindPartDecoder(*message_, line);
      case MailLine::ClosingBoundary:
        message_->BoundaryStack().PopBoundaries(Text().Depth() + 1);
        return nullptr;
      default:
        break;
    }
    if (loneDot_) line.erase(0, 1);
    const std::string_view trimmed = pochta::Trim(line);
    if (EqualsNoCase(trimmed, "end")) return nullptr;
    if (!trimmed.empty() && line != fill) decoder->DecodeInto(line, destination);
  }
  return nullptr;
}

TIdMessageEncoderUUE::TIdMessageEncoderUUE() : TIdMessageEncoderUUEBase(CreateEncoder<TIdEncoderUUE>) {}

void TIdMessageEncoderUUEBase::EncodePart(Stream& source, Stream& destination) {
  source.SetPosition(0);
  destination.WriteString("begin " + std::to_string(PermissionCode()) + " " + CleanFileName(Filename()));
  destination.WriteString(kLineBreak);
  const std::unique_ptr<TIdEncoder> made = lineEncoderClass_();
  auto& encoder = dynamic_cast<TIdEncoderUUEBase&>(*made);
  const std::int64_t size = source.Size();
  for (std::int64_t at = source.Position(); at < size;) {
    destination.WriteString(encoder.EncodeFromStream(source, 45));
    destination.WriteString(kLineBreak);
    const std::int64_t next = source.Position();
    if (next <= at) break;  // a source shorter than it said
    at = next;
  }
  destination.WriteString(std::string(1, encoder.FillChar()));
  destination.WriteString(kLineBreak);
  destination.WriteString("end");
  destination.WriteString(kLineBreak);
}
