#pragma once
// The parts of a message: the collection, and its text parts and
// attachments.
//
// Ownership: the collection owns its parts and frees them; a part refers
// back to its collection, and the collection to its message, without owning
// either. An attachment does not own its data file unless TemporaryFile is set.
// Parts are made only through TIdMessageParts::Add<TIdText or TIdAttachment>.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "message/IdHeaderList.h"
#include "platform/StringList.h"

namespace pochta {
class Stream;
}
class TIdMessage;
class TIdMessageEncoderInfo;
class TIdMessageParts;

namespace pochta {
// Whose text an attachment holds when the reader made it for the text it
// could not keep in memory (TIdMessageClient::MaxTextBytes and
// MaxHeaderBytes): Body's, that of the text part just before it, or the
// message header's. None for every other attachment.
enum class TextRest { None, Body, TextPart, Header };
}  // namespace pochta

class TIdMessagePart {
public:
  virtual ~TIdMessagePart() = default;
  TIdMessagePart(const TIdMessagePart&) = delete;
  TIdMessagePart& operator=(const TIdMessagePart&) = delete;

  TIdMessageParts& Collection() const { return collection_; }

  std::string ContentType() const;
  void SetContentType(std::string_view value);
  std::string ContentTransfer() const;
  void SetContentTransfer(std::string_view value);
  TIdHeaderList& ExtraHeaders() { return extraHeaders_; }
  const TIdHeaderList& ExtraHeaders() const { return extraHeaders_; }
  void SetExtraHeaders(const pochta::StringList& lines) { extraHeaders_.Lines() = lines.Lines(); }
  TIdHeaderList& ContentHeaders() { return contentHeaders_; }
  const TIdHeaderList& ContentHeaders() const { return contentHeaders_; }
  const std::string& DataFilePath() const { return dataFilePath_; }
  void SetDataFilePath(std::string path) { dataFilePath_ = std::move(path); }

  // Copies a part of exactly the same class; any other raises
  // pochta::AssignError.
  virtual void Assign(const TIdMessagePart& source);
  virtual const char* ClassName() const = 0;

protected:
  explicit TIdMessagePart(TIdMessageParts& collection) : collection_(collection) {}

private:
  TIdMessageParts& collection_;
  TIdHeaderList contentHeaders_;
  TIdHeaderList extraHeaders_;
  std::string dataFilePath_;
};

class TIdText : public TIdMessagePart {
public:
  // The lines, when given, are copied.
  explicit TIdText(TIdMessageParts& collection, const pochta::StringList* lines = nullptr);

  pochta::StringList& Body() { return body_; }
  const pochta::StringList& Body() const { return body_; }
  void SetBody(const pochta::StringList& lines) { body_ = lines; }

  void Assign(const TIdMessagePart& source) override;
  const char* ClassName() const override { return "TIdText"; }

private:
  pochta::StringList body_;
};

class TIdAttachment : public TIdMessagePart {
public:
  // Filename becomes the path's last component.
  TIdAttachment(TIdMessageParts& collection, std::string_view path);
  ~TIdAttachment() override;

  std::string ContentDisposition() const;
  void SetContentDisposition(std::string_view value);
  const std::string& Filename() const { return filename_; }
  void SetFilename(std::string name) { filename_ = std::move(name); }
  bool TemporaryFile() const { return temporaryFile_; }
  void SetTemporaryFile(bool temporary) { temporaryFile_ = temporary; }
  pochta::TextRest RestOfText() const { return restOfText_; }
  void SetRestOfText(pochta::TextRest rest) { restOfText_ = rest; }

  // The file at DataFilePath, encoded by a fresh encoder of the collection's
  // encoder kind.
  void EncodeToStream(pochta::Stream& destination) const;

  void Assign(const TIdMessagePart& source) override;
  const char* ClassName() const override { return "TIdAttachment"; }

private:
  std::string filename_;
  bool temporaryFile_ = false;
  pochta::TextRest restOfText_ = pochta::TextRest::None;
};

// The bare file name: what follows the final folder separator or drive colon.
std::string_view LastPathComponent(std::string_view path);

class TIdMessageParts {
public:
  // Looks up the "MIME" encoder kind: fails while none is registered.
  explicit TIdMessageParts(TIdMessage* owner);
  ~TIdMessageParts();
  TIdMessageParts(const TIdMessageParts&) = delete;
  TIdMessageParts& operator=(const TIdMessageParts&) = delete;

  TIdMessage* Owner() const { return owner_; }

  int Count() const { return static_cast<int>(items_.size()); }
  TIdMessagePart& Items(int index);
  const TIdMessagePart& Items(int index) const;
  void Delete(int index);
  void Clear() { items_.clear(); }

  // A new part at the end; the collection owns it.
  template <class TPart, class... Args>
  TPart& Add(Args&&... args) {
    auto part = std::make_unique<TPart>(*this, std::forward<Args>(args)...);
    TPart& added = *part;
    items_.push_back(std::move(part));
    return added;
  }
  // The generic add makes an item of the item class, which is abstract, so it
  // always raises EIdCanNotCreateMessagePart.
  [[noreturn]] TIdMessagePart& Add();

  const std::string& AttachmentEncoding() const { return attachmentEncoding_; }
  // The kind is looked up first: an unknown name changes nothing.
  void SetAttachmentEncoding(std::string_view name);
  TIdMessageEncoderInfo& EncoderKind() const { return *encoderKind_; }

  // Counts as of the last RecountParts.
  int TextParts() const { return textParts_; }
  int AttachmentParts() const { return attachmentParts_; }
  int RelatedParts() const { return relatedParts_; }
  void RecountParts();

private:
  TIdMessage* owner_;
  std::vector<std::unique_ptr<TIdMessagePart>> items_;
  std::string attachmentEncoding_;
  TIdMessageEncoderInfo* encoderKind_ = nullptr;  // the registry's
  int textParts_ = 0;
  int attachmentParts_ = 0;
  int relatedParts_ = 0;
};
