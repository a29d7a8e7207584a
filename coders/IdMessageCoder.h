#pragma once
// The part coder framework: the bases of the part decoders and encoders, the
// kinds that make them, and the two process-wide registries of kinds that the
// message reader and writer find them through.
//
// Ownership: a registry owns the kinds added to it and frees them when the
// program ends. A decoder made by a kind belongs to whoever asked for it (the
// message reader); Owner() records the message it fills. A decoder owns its
// SourceStream. An encoder is made without owner and freed by its maker.
//
// The registries are filled once, at start-up, by RegisterMessageCoders()
// (coders/MessageCoders.h). Tests that need kinds of their own swap in a
// fresh registry with Exchange() and put the old one back.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/IdComponent.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

class TIdMessage;
namespace pochta {
class KeptText;
class MailTextReader;
}

enum TIdMessageDecoderPartKind { pkNone, pkText, pkAttachment };

class TIdMessageDecoder : public TIdComponent {
public:
  explicit TIdMessageDecoder(TIdBaseComponent* owner = nullptr);
  ~TIdMessageDecoder() override;

  const std::string& PartFileName() const { return partFileName_; }
  void SetPartFileName(std::string name) { partFileName_ = std::move(name); }
  // name=value lines.
  pochta::StringList& PartHeaders() { return partHeaders_; }
  const pochta::StringList& PartHeaders() const { return partHeaders_; }
  // The value of the first PartHeaders line of that name, ignoring case,
  // without trailing blanks and TABs; "" when there is none.
  std::string PartHeaderValue(std::string_view name) const;
  TIdMessageDecoderPartKind PartKind() const { return partKind_; }
  void SetPartKind(TIdMessageDecoderPartKind kind) { partKind_ = kind; }
  // True when what the decoder read turned out to be no part at all: its
  // ReadPartBody puts the lines back into the message's Body, and the reader
  // stores no part for it.
  bool BodyTextOnly() const { return bodyTextOnly_; }

  pochta::Stream* SourceStream() const { return sourceStream_.get(); }
  void SetSourceStream(std::unique_ptr<pochta::Stream> stream);
  // The message reader's reader of the text being read, which the decoder
  // then reads instead of a SourceStream, sharing the lines, and the line
  // put back, with whoever reads after it. Not owned.
  void SetTextReader(pochta::MailTextReader* reader) { textReader_ = reader; }
  // The reader's hold on the message's text, which the lines a decoder puts
  // back into Body go through (message/KeptText.h); without one, and the
  // reader's limit with it, they go straight into Body. Not owned.
  pochta::KeptText* Kept() const { return kept_; }
  void SetKept(pochta::KeptText* kept) { kept_ = kept; }
  // The line that made this decoder (a boundary, a "begin" line, a body's
  // first line), so that a part the reader does not decode can be kept as
  // the text it came as.
  const std::string& StartLine() const { return startLine_; }
  void SetStartLine(std::string line) { startLine_ = std::move(line); }

  // Decodes the part's body into the destination. endOfMessage is set when
  // the end-of-data line was read; the result is the decoder of a part that
  // begins at once, or nullptr.
  virtual std::unique_ptr<TIdMessageDecoder> ReadPartBody(pochta::Stream& destination, bool& endOfMessage) = 0;
  // Reads the part's header, where the kind has one, and sets the part's
  // kind, headers and file name.
  virtual void ReadPartHeader() {}

protected:
  // The text the decoder reads: the reader it was given, or one over its
  // SourceStream (over nothing when it has none).
  pochta::MailTextReader& Text();

  // One line as it was sent, stuffing dot and all; an exhausted source
  // gives "" and no failure, so a kind that loops until a closing line also
  // asks SourceExhausted(), or a source in memory without one never ends.
  std::string ReadLine();
  // The same into `line`, reusing its storage: a part of many lines spares
  // an allocation per line.
  void ReadLineInto(std::string& line);
  // True when a source of known size has been read to its end (or there is
  // none). A connection's stream never is: its reads wait, and a closed
  // connection raises.
  bool SourceExhausted();
  void SetBodyTextOnly(bool value) { bodyTextOnly_ = value; }
  // While a message is read, the connection hands a line longer than its
  // MaxLineLength over in pieces. LineContinues(): the line ReadLine() gave
  // last is the rest of a longer one, so it is data, never a boundary, an
  // end line or dot-stuffed. LineGoesOn(): its line goes on in the next one.
  bool LineContinues() const { return lineContinues_; }
  bool LineGoesOn() const { return lineGoesOn_; }

private:
  std::string partFileName_;
  pochta::StringList partHeaders_;
  TIdMessageDecoderPartKind partKind_ = pkNone;
  bool bodyTextOnly_ = false;
  bool lineContinues_ = false;
  bool lineGoesOn_ = false;
  std::unique_ptr<pochta::Stream> sourceStream_;
  std::unique_ptr<pochta::MailTextReader> ownReader_;  // over sourceStream_
  pochta::MailTextReader* textReader_ = nullptr;
  pochta::KeptText* kept_ = nullptr;
  std::string startLine_;
};

// A decoder kind: tells whether a body line starts a part of its kind.
class TIdMessageDecoderInfo {
public:
  TIdMessageDecoderInfo() = default;
  virtual ~TIdMessageDecoderInfo() = default;
  TIdMessageDecoderInfo(const TIdMessageDecoderInfo&) = delete;
  TIdMessageDecoderInfo& operator=(const TIdMessageDecoderInfo&) = delete;

  // A new decoder whose owner is the message, or nullptr when the line does
  // not start a part of this kind.
  virtual std::unique_ptr<TIdMessageDecoder> RecognizeStart(TIdMessage& message, std::string_view line) = 0;
};

class TIdMessageEncoder : public TIdComponent {
public:
  TIdMessageEncoder();

  const std::string& Filename() const { return filename_; }
  void SetFilename(std::string name) { filename_ = std::move(name); }
  int PermissionCode() const { return permissionCode_; }
  void SetPermissionCode(int code) { permissionCode_ = code; }

  // Writes the whole source, encoded, to the destination.
  virtual void EncodePart(pochta::Stream& source, pochta::Stream& destination) = 0;
  // Encodes a file, opened read-only and left open to others; an open failure
  // (pochta::FileError) propagates, and the file is closed in every outcome.
  void EncodeFile(const std::string& fileName, pochta::Stream& destination);

private:
  std::string filename_;
  int permissionCode_ = 660;
};

// An encoder class: makes a fresh encoder of one kind, without owner.
using TIdMessageEncoderClass = std::unique_ptr<TIdMessageEncoder> (*)();

template <class TEncoder>
std::unique_ptr<TIdMessageEncoder> CreateMessageEncoder() {
  return std::make_unique<TEncoder>();
}

// An encoder kind: its encoder class, and what it does to a message's header
// before the header is composed.
class TIdMessageEncoderInfo {
public:
  explicit TIdMessageEncoderInfo(TIdMessageEncoderClass partEncoderClass) : partEncoderClass_(partEncoderClass) {}
  virtual ~TIdMessageEncoderInfo() = default;
  TIdMessageEncoderInfo(const TIdMessageEncoderInfo&) = delete;
  TIdMessageEncoderInfo& operator=(const TIdMessageEncoderInfo&) = delete;

  TIdMessageEncoderClass PartEncoderClass() const { return partEncoderClass_; }

  virtual void PrepareMessageHeaders(TIdMessage& message) { (void)message; }

private:
  TIdMessageEncoderClass partEncoderClass_;
};

namespace pochta {

// What the two registries share: kinds registered under names, kept in
// registration order and owned, and the one registry of each list class
// that the program uses.
template <class Kind>
class RegisteredKinds {
public:
  RegisteredKinds() = default;
  RegisteredKinds(const RegisteredKinds&) = delete;
  RegisteredKinds& operator=(const RegisteredKinds&) = delete;

  int Count() const { return static_cast<int>(kinds_.size()); }
  // The registered names, in registration order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : kinds_) names.push_back(entry.first);
    return names;
  }

protected:
  // The program's registry of a list class; made by the first registration,
  // freed at exit.
  template <class List>
  static std::unique_ptr<List>& Program() {
    static std::unique_ptr<List> registry;
    return registry;
  }
  template <class List>
  static void Register(std::string name, std::unique_ptr<Kind> kind) {
    auto& registry = Program<List>();
    if (!registry) registry = std::make_unique<List>();
    registry->kinds_.emplace_back(std::move(name), std::move(kind));
  }
  template <class List>
  static std::unique_ptr<List> Swap(std::unique_ptr<List> registry) {
    std::swap(Program<List>(), registry);
    return registry;
  }

  std::vector<std::pair<std::string, std::unique_ptr<Kind>>> kinds_;
};

}  // namespace pochta

// The decoder registry: kinds in registration order.
class TIdMessageDecoderList : public pochta::RegisteredKinds<TIdMessageDecoderInfo> {
public:
  // Class-level operations on the program's registry.
  static void AddDecoderInfo(std::string name, std::unique_ptr<TIdMessageDecoderInfo> kind) {
    Register<TIdMessageDecoderList>(std::move(name), std::move(kind));
  }
  // The decoder of the first kind that recognises the line, or nullptr.
  static std::unique_ptr<TIdMessageDecoder> FindPartDecoder(TIdMessage& message, std::string_view line);
  // Puts `registry` in the program's place and returns the one that was there
  // (nullptr before the first registration).
  static std::unique_ptr<TIdMessageDecoderList> Exchange(std::unique_ptr<TIdMessageDecoderList> registry) {
    return Swap(std::move(registry));
  }
};

// The encoder registry: kinds looked up by name.
class TIdMessageEncoderList : public pochta::RegisteredKinds<TIdMessageEncoderInfo> {
public:
  static void AddEncoderInfo(std::string name, std::unique_ptr<TIdMessageEncoderInfo> kind) {
    Register<TIdMessageEncoderList>(std::move(name), std::move(kind));
  }
  // The first kind registered under the name, ignoring case; EIdException
  // "Message encoder not found: <name>" when there is none.
  static TIdMessageEncoderInfo& EncoderInfoByName(std::string_view name);
  static std::unique_ptr<TIdMessageEncoderList> Exchange(std::unique_ptr<TIdMessageEncoderList> registry) {
    return Swap(std::move(registry));
  }
};
