#pragma once
// The text of one message as the reader keeps it, to two budgets of memory
// (TIdMessageClient's MaxTextBytes and MaxHeaderBytes):
// - text: Body's lines and every text part's lines. What comes past it goes
//   to a temporary file instead, which the message gets as an attachment
//   marked with whose text it continues (TIdAttachment::RestOfText).
// - header: the message's header lines (past it, to a file as above), the
//   header lines of its parts (past it, read but not kept) and kPartCost
//   for each part or group of parts; when a part cannot be paid for, the
//   reader stops decoding and keeps the rest of the message as it came,
//   as Body's text.
// So a huge or endless message costs disk, not memory, nothing of its text
// is lost, and it is still read to its end.
//
// A line costs its bytes and kLineCost for the string that holds it: counted
// by bytes alone, a body of empty lines would hold many times the limit.
//
// Ownership: the reader makes one KeptText for a message's header and one
// for its body, and lets each go when that is read. The message owns the
// attachments made for the files, which do not own the files (as with every
// received attachment).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Stream.h"
#include "platform/StringList.h"

class TIdMessage;
class TIdText;

namespace pochta {

class RestFile;

class KeptText {
public:
  static constexpr std::int64_t kLineCost = sizeof(std::string);
  // A part's objects, its content header copies and its decoder.
  static constexpr std::int64_t kPartCost = 1024;

  KeptText(TIdMessage& message, std::int64_t maxTextBytes, std::int64_t maxHeaderBytes);
  ~KeptText();
  KeptText(const KeptText&) = delete;
  KeptText& operator=(const KeptText&) = delete;

  TIdMessage& Message() const { return message_; }

  // A line of Body, without its line break; `continues` when it is the rest
  // of the line before it (a long line read in pieces). Once one line has
  // gone to the file, every later one follows it there, so the file holds
  // the lines in the order they came, whole lines joined by CR LF.
  // A line is copied only when it is kept in memory: the reader hands in
  // the one string it reads every line into.
  void AddBodyLine(std::string_view line, bool continues = false);
  // A line of the message's header, the same way to the header budget and
  // its own file; a continuation is kept as a folded line led by a TAB.
  void AddHeaderLine(std::string_view line, bool continues = false);
  // Ends the files with their last line break and writes out what is held.
  // Called when the header or body is read, and after a failure too.
  void Finish();

  // Whether a line of `size` bytes still fits in what is left of the text
  // budget; Take spends it.
  bool Fits(std::size_t size) const { return static_cast<std::int64_t>(size) + kLineCost <= textLeft_; }
  void Take(std::size_t size) { textLeft_ -= static_cast<std::int64_t>(size) + kLineCost; }
  // Spend from the header budget when there is enough; false leaves it as it is.
  bool TakeHeaderBytes(std::size_t bytes);
  bool TakePart() { return TakeHeaderBytes(kPartCost); }

  // What lines cost as the budgets count them.
  static std::int64_t CostOf(const StringList& lines);

private:
  // A line to `lines` while `left` lasts, then to `rest`, made on first need.
  void Add(std::unique_ptr<RestFile>& rest, std::int64_t& left, StringList& lines, std::string_view line,
           bool continues, bool header);

  TIdMessage& message_;
  std::int64_t textLeft_;
  std::int64_t headerLeft_;
  std::unique_ptr<RestFile> bodyRest_;
  std::unique_ptr<RestFile> headerRest_;
  bool finished_ = false;
};

// Where the lines are in text written in any pieces: cut at CR LF, lone LF
// or lone CR, as StringList::SetText cuts, a CR LF split between two writes
// included.
class LineCutter {
public:
  // The text of a line, or of its start, from the front of `bytes`, which
  // loses it and the line break after it; `ended` when a break came.
  std::string_view Next(std::string_view& bytes, bool& ended);

private:
  bool afterCR_ = false;  // a CR ended the last line: an LF next belongs to it
};

// A line for Body: through `kept` when the reader keeps one, else straight in.
void AddBodyLine(TIdMessage& message, KeptText* kept, std::string line, bool continues = false);

// The decoded text of one text part, as its decoder writes it. Whole lines
// (cut at CR LF, lone LF or lone CR, as StringList::SetText cuts) stay in
// memory while the message's budget lasts; from the first line that does
// not fit, every byte goes to a file exactly as written, line breaks and all.
class KeptPartText : public Stream {
public:
  explicit KeptPartText(KeptText& kept);
  // Removes a file that no part came to name.
  ~KeptPartText() override;

  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Gives the part its lines and, when some went to the file, adds the
  // attachment that holds them right after the part.
  void Store(TIdText& part);

private:
  void Spill(std::string_view rest);

  KeptText& kept_;
  StringList lines_;
  LineCutter cuts_;
  std::string partial_;  // the line being written, not yet ended
  std::int64_t written_ = 0;
  std::unique_ptr<RestFile> rest_;
};

// Text written in any pieces, handed to Body as lines (cut as above): what
// a multipart group's preamble goes through. A line longer than kPiece is
// handed on in pieces, so no line is held whole.
class BodyLines : public Stream {
public:
  static constexpr std::size_t kPiece = 64 * 1024;

  BodyLines(TIdMessage& message, KeptText* kept) : message_(message), kept_(kept) {}

  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  // Hands on a last line that has no line break.
  void Finish();

private:
  void HandOn();

  TIdMessage& message_;
  KeptText* kept_;
  LineCutter cuts_;
  std::string partial_;
  bool continues_ = false;  // partial_ goes on from a piece already handed on
  std::int64_t written_ = 0;
};

}  // namespace pochta
