/*
 * Reads mail text line by line from a connection or a stream, sorting each line into text,
 * continuation piece, end line, boundary or exhaustion, and can hold one line put back. Over a
 * connection it splits over-long lines while it lives and restores the earlier setting when
 * destroyed. Dot-stuffing is undone here, and a line starting with a dot is never checked against
 * boundaries.
 */
#include "message/MailTextReader.h"

#include <utility>

#include "net/IdStream.h"

namespace pochta {

MailTextReader::MailTextReader(TIdTCPConnection& connection, std::string endLine)
    : connection_(&connection), savedAction_(connection.MaxLineAction()), endLine_(std::move(endLine)) {
  connection.SetMaxLineAction(maSplit);
}

MailTextReader::MailTextReader(Stream& source, std::string endLine)
    : source_(&source), endLine_(std::move(endLine)) {}

MailTextReader::~MailTextReader() {
  if (connection_) connection_->SetMaxLineAction(savedAction_);
}

bool MailTextReader::Exhausted() {
  // A held line is still to be read. A connection never counts as exhausted; a stream does only
  // when its size is known.
  if (putBack_ || !source_) return false;
  const std::int64_t size = source_->Size();
  return size >= 0 && source_->Position() >= size;
}

void MailTextReader::ReadRaw(std::string& line, bool& continued) {
  if (connection_) {
    // The connection's flag tells of the last line it gave, whoever read it.
    continued = connection_->LastLineSplit();
    connection_->ReadLineInto(line);
    goesOn_ = connection_->LastLineSplit();
    return;
  }
  continued = false;
  goesOn_ = false;
  line = ReadStreamLine(*source_, -1, false);
}

MailLine MailTextReader::Next(std::string& line, const TIdMIMEBoundary* boundaries) {
  if (putBack_) {
    putBack_ = false;
    line = std::move(heldLine_);
    return kind_;
  }
  depth_ = 0;
  unstuffed_ = false;
  loneDot_ = false;
  if (Exhausted()) {
    line.clear();
    goesOn_ = false;
    return kind_ = MailLine::Exhausted;
  }
  bool continued = false;
  ReadRaw(line, continued);
  // A split piece returns before any other check, so it is never taken for the end line, a stuffed
  // dot or a boundary.
  if (continued) return kind_ = MailLine::Rest;
  if (line == endLine_) {
    ended_ = true;
    return kind_ = MailLine::End;
  }
  if (line.starts_with('.')) {
    unstuffed_ = line.starts_with("..");
    loneDot_ = !unstuffed_;
    if (unstuffed_) line.erase(0, 1);
    return kind_ = MailLine::Text;
  }
  if (boundaries) {
    if (const auto match = boundaries->MatchLine(line)) {
      depth_ = match->depth;
      return kind_ = match->closing ? MailLine::ClosingBoundary : MailLine::Boundary;
    }
  }
  return kind_ = MailLine::Text;
}

void MailTextReader::PutBack(std::string line) {
  heldLine_ = std::move(line);
  putBack_ = true;
}

}  // namespace pochta
