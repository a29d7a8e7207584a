/*
 * Implements the shared parts of the part coders: header lookup, the lazily built text reader that
 * a decoder reads lines through, file encoding, and lookups in the two registries. Lines come from
 * the message reader's reader when one was set, otherwise from a reader made over SourceStream.
 */
#include "coders/IdMessageCoder.h"

#include "message/MailTextReader.h"
#include "net/IdException.h"
#include "platform/ByteText.h"

using pochta::FileMode;
using pochta::FileStream;
using pochta::MailLine;
using pochta::MailTextReader;
using pochta::MemoryStream;
using pochta::Stream;

TIdMessageDecoder::TIdMessageDecoder(TIdBaseComponent* owner) : TIdComponent(owner) {}

TIdMessageDecoder::~TIdMessageDecoder() = default;

std::string TIdMessageDecoder::PartHeaderValue(std::string_view name) const {
  for (const std::string& line : partHeaders_) {
    const std::size_t equals = line.find('=');
    // The name is compared with the text before the first "=", so the first line with that name
    // wins, and leading blanks of the value are kept.
    if (equals != std::string::npos && pochta::EqualsNoCase(std::string_view(line).substr(0, equals), name)) {
      std::string_view value = std::string_view(line).substr(equals + 1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return std::string(value);
    }
  }
  return {};
}

void TIdMessageDecoder::SetSourceStream(std::unique_ptr<Stream> stream) {
  // The old reader was made over the old stream; dropping it makes Text() build a new one over the
  // new stream.
  ownReader_.reset();
  sourceStream_ = std::move(stream);
}

MailTextReader& TIdMessageDecoder::Text() {
  if (textReader_) return *textReader_;
  if (!ownReader_) {
    static MemoryStream nothing;  // only ever read at its end
    ownReader_ = std::make_unique<MailTextReader>(sourceStream_ ? *sourceStream_ : nothing);
  }
  return *ownReader_;
}

std::string TIdMessageDecoder::ReadLine() {
  std::string line;
  ReadLineInto(line);
  return line;
}

void TIdMessageDecoder::ReadLineInto(std::string& line) {
  MailTextReader& text = Text();
  const MailLine kind = text.Next(line);
  lineContinues_ = kind == MailLine::Rest;
  lineGoesOn_ = text.GoesOn();
  // The reader drops a stuffing dot, and putting it back gives the line as it was sent.
  if (text.Unstuffed()) line.insert(0, 1, '.');
}

bool TIdMessageDecoder::SourceExhausted() { return Text().Exhausted(); }

TIdMessageEncoder::TIdMessageEncoder() : TIdComponent(nullptr) {}

void TIdMessageEncoder::EncodeFile(const std::string& fileName, Stream& destination) {
  FileStream file(fileName, FileMode::OpenRead);
  EncodePart(file, destination);
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderList::FindPartDecoder(TIdMessage& message, std::string_view line) {
  // Before the first registration there is no registry, so the result is nullptr; otherwise the
  // first kind that returns a decoder wins.
  if (const auto& registry = Program<TIdMessageDecoderList>())
    for (const auto& [name, kind] : registry->kinds_)
      if (auto decoder = kind->RecognizeStart(message, line)) return decoder;
  return nullptr;
}

TIdMessageEncoderInfo& TIdMessageEncoderList::EncoderInfoByName(std::string_view name) {
  if (const auto& registry = Program<TIdMessageEncoderList>())
    for (const auto& [registered, kind] : registry->kinds_)
      if (pochta::EqualsNoCase(registered, name)) return *kind;
  throw EIdException(std::string(IdTexts::MessageEncoderNotFound) + ": " + std::string(name));
}
