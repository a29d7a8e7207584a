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
    if (equals != std::string::npos && pochta::EqualsNoCase(std::string_view(line).substr(0, equals), name)) {
      std::string_view value = std::string_view(line).substr(equals + 1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return std::string(value);
    }
  }
  return {};
}

void TIdMessageDecoder::SetSourceStream(std::unique_ptr<Stream> stream) {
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
  if (text.Unstuffed()) line.insert(0, 1, '.');
}

bool TIdMessageDecoder::SourceExhausted() { return Text().Exhausted(); }

TIdMessageEncoder::TIdMessageEncoder() : TIdComponent(nullptr) {}

void TIdMessageEncoder::EncodeFile(const std::string& fileName, Stream& destination) {
  FileStream file(fileName, FileMode::OpenRead);
  EncodePart(file, destination);
}

namespace {

// The program's registries: made by the first registration, freed at exit.
std::unique_ptr<TIdMessageDecoderList>& DecoderRegistry() {
  static std::unique_ptr<TIdMessageDecoderList> registry;
  return registry;
}

std::unique_ptr<TIdMessageEncoderList>& EncoderRegistry() {
  static std::unique_ptr<TIdMessageEncoderList> registry;
  return registry;
}

}  // namespace

void TIdMessageDecoderList::AddDecoderInfo(std::string name, std::unique_ptr<TIdMessageDecoderInfo> kind) {
  auto& registry = DecoderRegistry();
  if (!registry) registry = std::make_unique<TIdMessageDecoderList>();
  registry->kinds_.emplace_back(std::move(name), std::move(kind));
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderList::FindPartDecoder(TIdMessage& message, std::string_view line) {
  if (const auto& registry = DecoderRegistry())
    for (const auto& [name, kind] : registry->kinds_)
      if (auto decoder = kind->RecognizeStart(message, line)) return decoder;
  return nullptr;
}

std::unique_ptr<TIdMessageDecoderList> TIdMessageDecoderList::Exchange(std::unique_ptr<TIdMessageDecoderList> registry) {
  std::swap(DecoderRegistry(), registry);
  return registry;
}

void TIdMessageEncoderList::AddEncoderInfo(std::string name, std::unique_ptr<TIdMessageEncoderInfo> kind) {
  auto& registry = EncoderRegistry();
  if (!registry) registry = std::make_unique<TIdMessageEncoderList>();
  registry->kinds_.emplace_back(std::move(name), std::move(kind));
}

TIdMessageEncoderInfo& TIdMessageEncoderList::EncoderInfoByName(std::string_view name) {
  if (const auto& registry = EncoderRegistry())
    for (const auto& [registered, kind] : registry->kinds_)
      if (pochta::EqualsNoCase(registered, name)) return *kind;
  throw EIdException(std::string(IdTexts::MessageEncoderNotFound) + ": " + std::string(name));
}

std::unique_ptr<TIdMessageEncoderList> TIdMessageEncoderList::Exchange(std::unique_ptr<TIdMessageEncoderList> registry) {
  std::swap(EncoderRegistry(), registry);
  return registry;
}
