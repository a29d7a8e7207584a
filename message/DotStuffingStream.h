#pragma once
// The transparency filter for mail text on its way to a connection: a "."
// that starts a line goes out with a second "." in front, so that no line of
// the text can read as the end-of-data line. A line starts at the beginning
// of the data and after every CR or LF, bare or not, so that a lenient
// server that ends lines at a bare CR or LF cannot be ended early either.
//
// It is applied while a message is written, never to the message itself.
// The writer wraps the connection once per message, in a TIdTCPStream, and
// sends everything through the filter: header lines, body lines, part
// headers and what the part encoders write (they are handed the filter as
// their stream). The end-of-data line is written on the connection itself,
// after the filter; AtLineStart() tells whether a CR LF must come first.
//
// Writes may come in any pieces, split anywhere (between CR and LF, or just
// before a "."): the bytes sent are those of one whole write. Each write is
// passed on in runs, one call per run; a stuffed "." costs one more call.

#include <string>
#include <string_view>

#include "platform/Stream.h"

namespace pochta {

class DotStuffingStream : public Stream {
public:
  // The stream refers to the destination; it does not own it.
  explicit DotStuffingStream(Stream& destination) : destination_(destination) {}

  // Takes all of count, or raises what the destination raises.
  std::size_t Write(const void* buffer, std::size_t count) override;
  // The text and CR LF, passed on in one call unless a "." is stuffed.
  void WriteLine(std::string_view text);

  // True at the beginning and after a CR or LF: the next "." is stuffed.
  bool AtLineStart() const { return atLineStart_; }

  // Write only: nothing to read, no position and no size.
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return -1; }
  std::int64_t Size() override { return -1; }

private:
  Stream& destination_;
  bool atLineStart_ = true;
  std::string line_;  // WriteLine's text and CR LF, kept to spare an allocation per line
};

}  // namespace pochta
