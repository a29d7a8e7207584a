#pragma once
// Received mail text, one line at a time: the reading twin of
// DotStuffingStream. Everything that reads a message's lines (the message
// reader and the part decoders) reads them here, so the rules of the text
// live in one place:
// - the end-of-data line ends it ("." unless the caller names another);
// - a stuffed line loses its stuffing dot: ".." and what follows it loses
//   one dot. A line that starts with a single dot is passed as sent and
//   marked, since a server that does not stuff sends such lines too;
// - over a connection, a line longer than its MaxLineLength comes in pieces
//   instead of failing (a failure would jam the mailbox: the message is
//   never deleted). A piece after the first is data only: never an end
//   line, a boundary or stuffed;
// - a line that is the boundary of any group being read is told apart with
//   the group's depth (TIdMIMEBoundary::MatchLine);
// - a reader that read one line too many can put it back.
//
// Ownership: the reader refers to its connection or stream and never owns
// either; the boundary stack is the caller's and is only looked at.

#include <string>
#include <string_view>

#include "message/IdMIMEBoundary.h"
#include "net/IdTCPConnection.h"
#include "platform/Stream.h"

namespace pochta {

enum class MailLine {
  Text,             // a line of data, unstuffed
  Rest,             // the next piece of a long line: data, joined to the piece before it
  End,              // the end-of-data line
  Boundary,         // a group's boundary line; Depth() tells which group
  ClosingBoundary,  // a group's closing boundary line
  Exhausted,        // a stream that ended without an end-of-data line; the line is ""
};

class MailTextReader {
public:
  // Sets the connection to hand long lines over in pieces while the reader
  // lives. A closed connection raises, as its reads do.
  explicit MailTextReader(TIdTCPConnection& connection, std::string endLine = ".");
  // Text in a stream (a file, memory): it ends at the end-of-data line or
  // at the stream's end; lines are never cut.
  explicit MailTextReader(Stream& source, std::string endLine = ".");
  ~MailTextReader();
  MailTextReader(const MailTextReader&) = delete;
  MailTextReader& operator=(const MailTextReader&) = delete;

  // The next line into `line` (its storage reused) and its kind. Boundaries
  // are looked for in `boundaries` when one is given.
  MailLine Next(std::string& line, const TIdMIMEBoundary* boundaries = nullptr);
  // The line Next gave last comes again, with the same kind and marks: a
  // recogniser that looked one line too far hands it on. At most one.
  void PutBack(std::string line);

  // Of the line Next gave last:
  // it goes on in the next piece (a Rest line comes next);
  bool GoesOn() const { return goesOn_; }
  // for a boundary, the group's depth: 0 the innermost, 1 its parent, ...;
  int Depth() const { return depth_; }
  // a stuffing dot was taken off it;
  bool Unstuffed() const { return unstuffed_; }
  // it starts with a single dot that no stuffing explains.
  bool LoneDot() const { return loneDot_; }

  // The end-of-data line has been read.
  bool Ended() const { return ended_; }
  // No line is left to read: a stream read to its end, nothing put back.
  // A connection is never exhausted; its reads wait.
  bool Exhausted();

private:
  void ReadRaw(std::string& line, bool& continued);

  TIdTCPConnection* connection_ = nullptr;
  Stream* source_ = nullptr;
  TIdMaxLineAction savedAction_ = maException;
  std::string endLine_;
  MailLine kind_ = MailLine::Text;
  int depth_ = 0;
  bool goesOn_ = false;
  bool unstuffed_ = false;
  bool loneDot_ = false;
  bool ended_ = false;
  bool putBack_ = false;
  std::string heldLine_;
};

}  // namespace pochta
