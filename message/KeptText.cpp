/*
 * Keeps a received message's text within two memory budgets and moves the rest to temporary files.
 * KeptText spends the text and header budgets line by line into Body and RawHeaders. The first
 * line that does not fit opens a RestFile and adds an attachment naming it, so Finish must run to
 * end and flush that file. KeptPartText and BodyLines are streams a decoder writes into; both cut
 * the bytes into lines with LineCutter.
 */
#include "message/KeptText.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "message/IdGlobal.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "platform/ByteText.h"
#include "platform/GatheredWrites.h"

namespace pochta {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// Errors go into the error_code and are dropped, so removing a missing file neither throws nor
// reports.
void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The text's own type when it has one, so that its character set goes along.
std::string_view TextType(std::string_view contentType) {
  return StartsWithNoCase(Trim(contentType), "text/") ? contentType : "text/plain";
}

void AddRestPart(TIdMessage& message, const std::string& path, std::string name, std::string_view contentType,
                 TextRest rest) {
  TIdAttachment& part = message.Parts().Add<TIdAttachment>(path);
  part.SetFilename(std::move(name));
  part.SetContentType(contentType);
  part.SetContentDisposition("attachment");
  part.SetRestOfText(rest);
}

}  // namespace

// A new temporary file for text, written through a gatherer. The file that
// NewTempFileName made is opened, never made again by name.
class RestFile {
public:
  RestFile() : path_(NewTempFileName()) {
    // If opening fails, the file made for the name is removed before the error goes on.
    try {
      file_ = std::make_unique<FileStream>(path_, FileMode::OpenWrite);
    } catch (...) {
      RemoveFile(path_);
      throw;
    }
    gathered_ = std::make_unique<GatheredWrites>(*file_);
  }

  const std::string& Path() const { return path_; }
  void Write(std::string_view bytes) { gathered_->WriteString(bytes); }
  void Flush() { gathered_->Flush(); }
  void Remove() { RemoveFile(path_); }

private:
  std::string path_;
  std::unique_ptr<FileStream> file_;
  std::unique_ptr<GatheredWrites> gathered_;
};

KeptText::KeptText(TIdMessage& message, std::int64_t maxTextBytes, std::int64_t maxHeaderBytes)
    : message_(message), textLeft_(maxTextBytes), headerLeft_(maxHeaderBytes) {}

KeptText::~KeptText() = default;

std::int64_t KeptText::CostOf(const StringList& lines) {
  std::int64_t cost = 0;
  // Example: the lines "ab" and "" cost 2 + kLineCost and 0 + kLineCost, so even an empty line
  // spends kLineCost.
  for (const std::string& line : lines) cost += static_cast<std::int64_t>(line.size()) + kLineCost;
  return cost;
}

bool KeptText::TakeHeaderBytes(std::size_t bytes) {
  if (static_cast<std::int64_t>(bytes) > headerLeft_) return false;
  headerLeft_ -= static_cast<std::int64_t>(bytes);
  return true;
}

void KeptText::AddBodyLine(std::string_view line, bool continues) {
  Add(bodyRest_, textLeft_, message_.Body(), line, continues, false);
}

void KeptText::AddHeaderLine(std::string_view line, bool continues) {
  Add(headerRest_, headerLeft_, message_.RawHeaders(), line, continues, true);
}

void KeptText::Add(std::unique_ptr<RestFile>& rest, std::int64_t& left, StringList& lines, std::string_view line,
                   bool continues, bool header) {
  if (!rest) {
    // A header continuation costs one byte more for the TAB it is kept with; for example, a 5-byte
    // continuation costs 6 + kLineCost.
    const bool folded = header && continues;
    const std::int64_t cost = static_cast<std::int64_t>(line.size() + (folded ? 1 : 0)) + kLineCost;
    if (cost <= left) {
      left -= cost;
      lines.Add(folded ? "\t" + std::string(line) : std::string(line));
      return;
    }
    // The line that does not fit opens the file as its first text, with no break before it. Lines
    // kept earlier stay in memory, and every later line goes to the file even when a shorter one
    // would fit.
    rest = std::make_unique<RestFile>();
    if (header)
      AddRestPart(message_, rest->Path(), "message-header.txt", "text/plain", TextRest::Header);
    else
      AddRestPart(message_, rest->Path(), "message-text.txt", TextType(message_.ContentType()), TextRest::Body);
  } else if (!continues) {
    // A new line is joined to the file's text by CR LF, while a continuation follows its piece
    // directly, rejoining the long line.
    rest->Write(kLineBreak);
  }
  rest->Write(line);
}

void KeptText::Finish() {
  // A second call writes nothing, so each file gets its closing CR LF once.
  if (finished_) return;
  finished_ = true;
  for (RestFile* rest : {headerRest_.get(), bodyRest_.get()}) {
    if (!rest) continue;
    rest->Write(kLineBreak);
    rest->Flush();
  }
}

void AddBodyLine(TIdMessage& message, KeptText* kept, std::string line, bool continues) {
  if (kept)
    kept->AddBodyLine(line, continues);
  else
    message.Body().Add(std::move(line));
}

std::string_view LineCutter::Next(std::string_view& bytes, bool& ended) {
  // An LF left from a CR LF cut between two writes is dropped here: "a\r" then "\nb" gives "a"
  // ended, then "b" not ended.
  if (afterCR_ && bytes.starts_with('\n')) bytes.remove_prefix(1);
  const std::size_t end = bytes.find_first_of("\r\n");
  ended = end != std::string_view::npos;
  afterCR_ = ended && bytes[end] == '\r';
  const std::string_view text = bytes.substr(0, end);
  bytes.remove_prefix(ended ? end + 1 : bytes.size());
  return text;
}

KeptPartText::KeptPartText(KeptText& kept) : kept_(kept) {}

KeptPartText::~KeptPartText() {
  if (rest_) rest_->Remove();
}

std::size_t KeptPartText::Write(const void* buffer, std::size_t count) {
  std::string_view bytes(static_cast<const char*>(buffer), count);
  written_ += static_cast<std::int64_t>(count);
  if (rest_) {
    rest_->Write(bytes);
    return count;
  }
  const char* const end = bytes.data() + bytes.size();
  while (!bytes.empty()) {
    bool ended = false;
    const std::string_view text = cuts_.Next(bytes, ended);
    if (text.empty() && !ended) break;  // only the LF of a CR LF split in two
    // Checked as the line grows: an endless line must not be held either.
    if (!kept_.Fits(partial_.size() + text.size())) {
      // Spill gets everything from the line's start to the write's end, breaks and later lines
      // included, so the file holds the bytes as written.
      Spill(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
      break;
    }
    partial_.append(text);
    if (!ended) break;
    // The budget is spent only when a line ends; Fits above already counted its length as it grew.
    kept_.Take(partial_.size());
    lines_.Add(std::move(partial_));
    partial_.clear();
  }
  return count;
}

void KeptPartText::Spill(std::string_view rest) {
  rest_ = std::make_unique<RestFile>();
  rest_->Write(partial_);
  rest_->Write(rest);
  std::string().swap(partial_);
}

// Seek moves nothing: it reports the bytes written so far, whatever the offset and origin.
std::int64_t KeptPartText::Seek(std::int64_t, SeekOrigin) { return written_; }

void KeptPartText::Store(TIdText& part) {
  if (!rest_ && !partial_.empty()) {
    kept_.Take(partial_.size());
    lines_.Add(std::move(partial_));
    partial_.clear();
  }
  part.Body() = std::move(lines_);
  if (!rest_) return;
  rest_->Flush();
  const TIdMessageParts& parts = part.Collection();
  int number = 1;
  while (number <= parts.Count() && &parts.Items(number - 1) != &part) ++number;
  // TextType returns a view of its argument, so the type is held in a local string while the
  // attachment is added.
  std::string type = part.ContentType();
  AddRestPart(kept_.Message(), rest_->Path(), "message-text-part-" + std::to_string(number) + ".txt",
              TextType(type), TextRest::TextPart);
  // Dropping the RestFile keeps the destructor from removing a file that an attachment now names.
  rest_.reset();
}

std::size_t BodyLines::Write(const void* buffer, std::size_t count) {
  std::string_view bytes(static_cast<const char*>(buffer), count);
  written_ += static_cast<std::int64_t>(count);
  while (!bytes.empty()) {
    bool ended = false;
    std::string_view text = cuts_.Next(bytes, ended);
    // Example with kPiece 65536: a 150000-byte line arriving whole goes on as 65536, 65536 and, at
    // its break, 18928 bytes, the last two marked as continuing.
    while (partial_.size() + text.size() > kPiece) {
      const std::size_t take = kPiece - partial_.size();
      partial_.append(text.substr(0, take));
      text.remove_prefix(take);
      HandOn();
      continues_ = true;
    }
    partial_.append(text);
    if (!ended) break;
    // The break right after a piece: the line was handed on whole already.
    if (!continues_ || !partial_.empty()) HandOn();
    continues_ = false;
  }
  return count;
}

std::int64_t BodyLines::Seek(std::int64_t, SeekOrigin) { return written_; }

void BodyLines::HandOn() {
  AddBodyLine(message_, kept_, std::move(partial_), continues_);
  partial_.clear();
}

void BodyLines::Finish() {
  if (!partial_.empty()) HandOn();
  continues_ = false;
}

}  // namespace pochta
