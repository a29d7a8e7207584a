/*
 * Implements the part classes and their collection. A part keeps Content-Type and
 * Content-Transfer-Encoding as lines in its ContentHeaders list, read and set by name; an
 * attachment keeps Content-Disposition there too. Assign copies the base fields, then the
 * subclass's own. An attachment encodes its data file with a new encoder of the collection's kind
 * and removes that file on destruction only when TemporaryFile is set. The part counts hold only
 * after RecountParts.
 */
#include "message/IdMessageParts.h"

#include <filesystem>
#include <system_error>
#include <typeinfo>

#include "coders/IdMessageCoder.h"
#include "net/IdException.h"

using pochta::Stream;

namespace {
constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kContentTransfer = "Content-Transfer-Encoding";
constexpr std::string_view kContentDisposition = "Content-Disposition";
constexpr std::string_view kContentId = "Content-ID";
}  // namespace

std::string TIdMessagePart::ContentType() const { return contentHeaders_.HeaderValue(kContentType); }
void TIdMessagePart::SetContentType(std::string_view value) { contentHeaders_.SetHeaderValue(kContentType, value); }
std::string TIdMessagePart::ContentTransfer() const { return contentHeaders_.HeaderValue(kContentTransfer); }
void TIdMessagePart::SetContentTransfer(std::string_view value) {
  contentHeaders_.SetHeaderValue(kContentTransfer, value);
}

void TIdMessagePart::Assign(const TIdMessagePart& source) {
  // Compares exact dynamic classes, so a TIdText given to a TIdAttachment raises, and so does any
  // subclass given to its base.
  if (typeid(source) != typeid(*this)) throw pochta::AssignError(source.ClassName(), ClassName());
  SetContentTransfer(source.ContentTransfer());
  SetContentType(source.ContentType());
  SetExtraHeaders(source.ExtraHeaders());
}

TIdText::TIdText(TIdMessageParts& collection, const pochta::StringList* lines) : TIdMessagePart(collection) {
  if (lines) body_ = *lines;
}

void TIdText::Assign(const TIdMessagePart& source) {
  TIdMessagePart::Assign(source);
  // The base Assign has already matched the classes, so the source is a TIdText here.
  body_ = static_cast<const TIdText&>(source).body_;
}

std::string_view LastPathComponent(std::string_view path) {
  // Example: "C:\mail\a.txt" gives "a.txt", "C:a.txt" also gives "a.txt", and a path ending in a
  // separator gives "".
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

TIdAttachment::TIdAttachment(TIdMessageParts& collection, std::string_view path)
    : TIdMessagePart(collection), filename_(LastPathComponent(path)) {
  // The full path stays the data file; only Filename is cut down to the last component.
  SetDataFilePath(std::string(path));
}

TIdAttachment::~TIdAttachment() {
  // An empty path means no file is linked, so nothing is removed.
  if (temporaryFile_ && !DataFilePath().empty()) {
    std::error_code ignored;  // a file already gone is no failure
    std::filesystem::remove(DataFilePath(), ignored);
  }
}

std::string TIdAttachment::ContentDisposition() const { return ContentHeaders().HeaderValue(kContentDisposition); }
void TIdAttachment::SetContentDisposition(std::string_view value) {
  ContentHeaders().SetHeaderValue(kContentDisposition, value);
}

void TIdAttachment::EncodeToStream(Stream& destination) const {
  // Each call makes a new encoder from the kind's factory, so no encoder state carries over from
  // the previous attachment.
  const std::unique_ptr<TIdMessageEncoder> encoder = Collection().EncoderKind().PartEncoderClass()();
  encoder->SetFilename(filename_);
  encoder->EncodeFile(DataFilePath(), destination);
}

void TIdAttachment::Assign(const TIdMessagePart& source) {
  TIdMessagePart::Assign(source);
  const auto& attachment = static_cast<const TIdAttachment&>(source);
  SetContentDisposition(attachment.ContentDisposition());
  filename_ = attachment.filename_;
  restOfText_ = attachment.restOfText_;
}

TIdMessageParts::TIdMessageParts(TIdMessage* owner) : owner_(owner) { SetAttachmentEncoding("MIME"); }

TIdMessageParts::~TIdMessageParts() = default;

TIdMessagePart& TIdMessageParts::Items(int index) { return *items_.at(static_cast<std::size_t>(index)); }
const TIdMessagePart& TIdMessageParts::Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }

void TIdMessageParts::Delete(int index) {
  items_.at(static_cast<std::size_t>(index));  // out of range raises here
  // A negative index becomes a huge size_t, so at raises before erase can run on a bad position.
  items_.erase(items_.begin() + index);
}

TIdMessagePart& TIdMessageParts::Add() { throw EIdCanNotCreateMessagePart(); }

void TIdMessageParts::SetAttachmentEncoding(std::string_view name) {
  TIdMessageEncoderInfo& kind = TIdMessageEncoderList::EncoderInfoByName(name);
  encoderKind_ = &kind;
  attachmentEncoding_ = name;
}

void TIdMessageParts::RecountParts() {
  // Example: two text parts and three attachments, one with a Content-ID, give 2, 3 and 1. A
  // related part also counts as an attachment.
  textParts_ = attachmentParts_ = relatedParts_ = 0;
  for (const auto& part : items_) {
    if (dynamic_cast<const TIdText*>(part.get())) {
      ++textParts_;
    } else if (dynamic_cast<const TIdAttachment*>(part.get())) {
      ++attachmentParts_;
      // Content-ID is looked up in ExtraHeaders, not in ContentHeaders.
      if (!part->ExtraHeaders().HeaderValue(kContentId).empty()) ++relatedParts_;
    }
  }
}
