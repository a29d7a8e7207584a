/*
 * Carries bytes and lines over a transport (TIdIOHandler). FillInputBuffer receives bytes into
 * pendingInput_, passing them through the intercept's filter and the optional 7-bit mask. The
 * line, exact-count, dot-terminated and reply readers work on that buffer, looking at lines in
 * place and dropping only what they consume. WriteBytes filters outgoing bytes through the
 * intercept and loops until the transport has taken them all. closedByPeer_ records a zero-byte
 * receive or send, or a drop, and CheckForLostConnection turns it into the disconnect events and
 * EIdConnClosedGracefully.
 */
#include "net/IdTCPConnection.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <filesystem>
#include <initializer_list>

#include "net/IdAntiFreezeBase.h"
#include "net/IdBuffer.h"
#include "net/IdConnectionIntercept.h"
#include "net/IdEvents.h"
#include "net/IdException.h"
#include "net/IdIOHandler.h"
#include "net/IdSocketDefs.h"
#include "net/IdStack.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "platform/ByteText.h"

using pochta::Stream;
using pochta::FileMode;
using pochta::FileStream;
using pochta::StringList;
using pochta::Fire;

namespace {

// The first `byte` in the n bytes at p, or nullptr. Lines are short: a libc
// memchr call spends more on its set-up than on such a search.
inline const char* FindByte(const char* p, std::size_t n, char byte) {
#if defined(__SSE2__)
  // Compares 16 bytes at a time. Bit i of the mask is set where byte i matches, so the count of
  // trailing zeros gives the first hit: a match at byte 5 gives mask 0x20, which has 5 trailing
  // zeros.
  const __m128i wanted = _mm_set1_epi8(byte);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)))
      return p + i + __builtin_ctz(static_cast<unsigned>(hits));
  }
  // The last bytes, fewer than 16, are checked one at a time, so no load reaches past n.
  for (; i < n; ++i)
    if (p[i] == byte) return p + i;
  return nullptr;
#else
  return static_cast<const char*>(std::memchr(p, byte, n));
#endif
}

// Gives the terminator's start in bytes, searching from `from`, or npos. A one-byte terminator
// uses FindByte, and a start at or past the end gives npos without a search.
std::size_t FindTerminator(std::string_view bytes, std::string_view terminator, std::size_t from) {
  if (terminator.size() == 1) {
    if (from >= bytes.size()) return std::string_view::npos;
    const char* at = FindByte(bytes.data() + from, bytes.size() - from, terminator[0]);
    return at ? static_cast<std::size_t>(at - bytes.data()) : std::string_view::npos;
  }
  return bytes.find(terminator, from);
}

// Ends a progress phase however the phase is left.
class ProgressPhase {
public:
  // Begins the phase when built and ends it when destroyed, so an exception between the two still
  // ends the phase.
  ProgressPhase(TIdComponent& component, TWorkMode mode, std::int64_t max) : component_(component), mode_(mode) {
    component_.BeginProgress(mode_, max);
  }
  ~ProgressPhase() { component_.EndProgress(mode_); }
  ProgressPhase(const ProgressPhase&) = delete;
  ProgressPhase& operator=(const ProgressPhase&) = delete;

private:
  TIdComponent& component_;
  TWorkMode mode_;
};

}  // namespace

// The input buffer's callback passes each count it is given to AddProgress as read progress.
TIdTCPConnection::TIdTCPConnection(TIdBaseComponent* owner)
    : TIdComponent(owner),
      pendingInput_(std::make_unique<TIdManagedBuffer>(
          [this](TIdSimpleBuffer&, std::size_t count) { AddProgress(wmRead, static_cast<std::int64_t>(count)); })),
      receiveChunk_(std::make_unique<TIdSimpleBuffer>()),
      lastReply_(std::make_unique<TIdRFCReply>()) {}

TIdTCPConnection::~TIdTCPConnection() {
  // No status, no OnDisconnected, no goodbye: only the transport is closed.
  DropConnection();
  FreeOwnedTransport();
}

void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* intercept) {
  if (intercept_ == intercept) return;
  if (intercept_) RemoveFreeNotification(intercept_);
  intercept_ = intercept;
  // Registering for a free notification lets Notification clear intercept_ when the intercept is
  // destroyed.
  FreeNotification(intercept_);
}

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler) {
  // Handing in any other handler frees the owned transport first. Its free notification clears
  // ioHandler_, so the comparison below then sees nullptr.
  if (ownedTransport_ && ownedTransport_.get() != handler) FreeOwnedTransport();
  if (ioHandler_ == handler) return;
  if (ioHandler_) RemoveFreeNotification(ioHandler_);
  ioHandler_ = handler;
  FreeNotification(ioHandler_);
}

void TIdTCPConnection::AdoptTransport(std::unique_ptr<TIdIOHandler> transport) {
  // SetIOHandler runs while ownedTransport_ still holds the old transport, so that one is freed
  // before the new one takes its place.
  SetIOHandler(transport.get());
  ownedTransport_ = std::move(transport);
}

void TIdTCPConnection::FreeOwnedTransport() {
  // reset() clears the member before the transport goes, and its free
  // notification then clears ioHandler_.
  ownedTransport_.reset();
}

void TIdTCPConnection::Notification(TIdBaseComponent* gone) {
  if (gone == ioHandler_) ioHandler_ = nullptr;
  if (gone == intercept_) intercept_ = nullptr;
  TIdComponent::Notification(gone);
}

void TIdTCPConnection::NotifyDisconnected() { Fire(OnDisconnected, this); }

void TIdTCPConnection::ResetInputState() {
  pendingInput_->Clear();
  closedByPeer_ = false;
}

// When the peer closed or the connection was dropped and the transport still reports connected, it
// is closed and the disconnect status and event fire once; later calls only mark the connection
// lost. Without a transport, lost stays false. The raise is held back while unread input remains,
// unless ignoreBuffer, so a reader can finish what came before the close.
void TIdTCPConnection::CheckForLostConnection(bool raise, bool ignoreBuffer) {
  bool lost = false;
  if (closedByPeer_ || !ioHandler_) {
    if (ioHandler_) {
      if (ioHandler_->TransportConnected()) {
        DropConnection();
        ReportStatus(hsDisconnected);
        NotifyDisconnected();
      }
      lost = true;
    }
  } else {
    lost = !ioHandler_->TransportConnected();
  }
  if (lost && raise && (pendingInput_->Size() == 0 || ignoreBuffer)) throw EIdConnClosedGracefully();
}

bool TIdTCPConnection::IsConnected() {
  CheckForLostConnection(false, false);
  return ioHandler_ && ioHandler_->TransportConnected();
}

// Setting closedByPeer_ makes the next CheckForLostConnection treat the session as lost.
// ioHandler_ is tested again after the intercept's notification has run.
void TIdTCPConnection::DropConnection() {
  if (!ioHandler_) return;
  closedByPeer_ = true;
  if (intercept_) intercept_->NotifyDisconnect();
  if (ioHandler_) ioHandler_->CloseTransport();
}

// Status first, then the transport is closed and an owned one freed, then OnDisconnected, then the
// final status.
void TIdTCPConnection::CloseSession() {
  ReportStatus(hsDisconnecting);
  DropConnection();
  FreeOwnedTransport();
  NotifyDisconnected();
  ReportStatus(hsDisconnected);
}

// Returns the bytes added after filtering: -1 when a wait runs out without raiseOnTimeout, and 0
// when not connected and not raising. Wait::Default becomes the read time-out, or no limit when
// that is 0; for example, readTimeout_ 5000 waits 5000 ms.
int TIdTCPConnection::FillInputBuffer(bool raiseIfLost, int wait, bool raiseOnTimeout) {
  if (wait == Wait::Default) wait = readTimeout_ == 0 ? Wait::NoLimit : readTimeout_;
  CheckForLostConnection(raiseIfLost, false);
  if (!IsConnected()) {
    if (raiseIfLost) throw EIdNotConnected();
    return 0;
  }
  int n = 0;
  do {
    // An event handler fired below may have destroyed the transport.
    if (!ioHandler_) throw EIdNotConnected();
    if (!ioHandler_->WaitReadable(wait)) {
      if (raiseOnTimeout) throw EIdReadTimeout();
      return -1;
    }
    const int want = recvBufferSize_ > 0 ? recvBufferSize_ : 1;
    // Without an intercept nothing needs the chunk as a stream, so the bytes
    // go straight to the end of the input buffer, sparing a copy.
    const bool direct = intercept_ == nullptr;
    char* into;
    if (direct) {
      // BeginAppend reserves want bytes at the buffer's end. Each BeginAppend is matched by one
      // EndAppend, also when the receive throws, and EndAppend keeps only the n bytes received.
      into = pendingInput_->BeginAppend(static_cast<std::size_t>(want));
    } else {
      receiveChunk_->SetSize(want);
      into = receiveChunk_->Bytes().data();
    }
    try {
      n = ioHandler_->ReceiveInto(into, want);
    } catch (...) {
      if (direct) pendingInput_->EndAppend(0);
      throw;
    }
    // Clamps n to between -1 and want, so a bad count cannot commit more than was reserved.
    if (n < 0) n = -1;
    if (n > want) n = want;
    if (direct) pendingInput_->EndAppend(n > 0 ? static_cast<std::size_t>(n) : 0);
    // A zero-byte receive means the peer closed.
    closedByPeer_ = n == 0;
    // Only a failure goes to the service: reaching it takes a process-wide lock.
    if (n < 0 && GStack().CheckSocketResult(n, {SocketErrors::ShutDown, SocketErrors::ConnectionAborted})) {
      const int error = GStack().LastErrorNumber();
      n = 0;
      if (ioHandler_) DropConnection();
      // Queued input takes precedence: the error is raised only when nothing is buffered.
      // Otherwise the call returns 0 and the reader gets the rest first.
      if (pendingInput_->Size() == 0) GStack().FailWithSocketError(error);
    }
    // The filter may change the chunk's size. into is pointed at the last n bytes of
    // pendingInput_, where the filtered bytes now sit, so the mask below works on them. For
    // example, 100 bytes received and expanded to 120 give into = end - 120.
    if (n > 0 && !direct) {
      receiveChunk_->SetSize(n);
      receiveChunk_->SetPosition(0);
      intercept_->FilterReceived(*receiveChunk_);
      n = static_cast<int>(receiveChunk_->Size());
      pendingInput_->Append(receiveChunk_->Bytes());
      into = pendingInput_->Bytes().data() + (pendingInput_->Bytes().size() - static_cast<std::size_t>(n));
    }
    // Clears each byte's top bit, so 0xE9 becomes 0x69.
    if (n > 0 && asciiFilter_)
      for (char* c = into; c != into + n; ++c) *c = static_cast<char>(*c & 0x7F);
    CheckForLostConnection(raiseIfLost, false);
  } while (n == 0 && IsConnected());
  return n;
}

// With maException the line is refused. Otherwise the first `maximum` bytes form the line, take
// drops only those, and the rest waits for the next read; lastLineSplit_ records the split.
std::string_view TIdTCPConnection::TooLongLine(std::size_t maximum, std::size_t& take) {
  if (maxLineAction_ == maException) throw EIdReadLnMaxLineLengthExceeded();
  lastLineSplit_ = true;
  take = maximum;
  return pendingInput_->Unread().substr(0, maximum);
}

// Returns a view into the input buffer without consuming it, and sets take to the bytes the caller
// must drop. A maxLength of -1 uses maxLineLength_, and 0 or less means no limit.
std::string_view TIdTCPConnection::PeekLine(std::string_view terminator, int wait, int maxLength,
                                            std::size_t& take) {
  if (maxLength == -1) maxLength = maxLineLength_;
  if (terminator.empty()) terminator = "\n";
  lastLineSplit_ = false;
  lastLineTimedOut_ = false;

  // The usual case, a whole LF line already queued; everything else waits
  // and searches in WaitForLine, kept apart so that this stays small.
  if (terminator.size() == 1 && terminator[0] == '\n') {
    const std::string_view queued = pendingInput_->Unread();
    if (const char* lf = FindByte(queued.data(), queued.size(), '\n')) {
      std::size_t length = static_cast<std::size_t>(lf - queued.data());
      // A queued line longer than the limit falls through to WaitForLine, which splits it or
      // raises.
      if (maxLength <= 0 || length <= static_cast<std::size_t>(maxLength)) {
        // take counts the LF, but only the returned text loses the CR: "AB\r\n" gives length 3,
        // take 4 and "AB".
        take = length + 1;
        if (length > 0 && queued[length - 1] == '\r') --length;
        return queued.substr(0, length);
      }
    }
  }
  return WaitForLine(terminator, wait, maxLength, take);
}

std::string_view TIdTCPConnection::WaitForLine(std::string_view terminator, int wait, int maxLength,
                                               std::size_t& take) {
  const bool limited = maxLength > 0;
  const std::size_t maximum = limited ? static_cast<std::size_t>(maxLength) : 0;
  take = 0;

  std::size_t found = std::string_view::npos;  // where the terminator starts in the unread bytes
  std::size_t searched = 0;                     // unread bytes already searched by this call
  std::string_view unread;
  do {
    unread = pendingInput_->Unread();
    if (!unread.empty()) {
      // Step back so that a terminator split across two receives is still found.
      const std::size_t from = searched >= terminator.size() ? searched - (terminator.size() - 1) : 0;
      found = FindTerminator(unread, terminator, from);
      searched = unread.size();
    }
    if (found != std::string_view::npos) {
      // A terminator beyond the limit still splits the line at the limit.
      if (limited && found > maximum) return TooLongLine(maximum, take);
    } else {
      if (limited && searched > maximum) return TooLongLine(maximum, take);
      // This raises even with a partial line queued, since that line can no longer be finished.
      CheckForLostConnection(true, true);
      // An explicit wait that runs out (-1) is a time-out like no more data (0).
      if (FillInputBuffer(true, wait, wait == Wait::Default) <= 0) {
        // Returns an empty view with take 0, so callers drop nothing.
        lastLineTimedOut_ = true;
        return {};
      }
    }
  } while (found == std::string_view::npos);

  take = found + terminator.size();
  std::string_view line = unread.substr(0, found);
  // The CR is removed only for the LF terminator; other terminators return the text exactly.
  if (terminator == "\n" && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string TIdTCPConnection::ReadLine(std::string_view terminator, int wait, int maxLength) {
  std::string line;
  ReadLineInto(line, terminator, wait, maxLength);
  return line;
}

void TIdTCPConnection::ReadLineInto(std::string& line, std::string_view terminator, int wait, int maxLength) {
  std::size_t take;
  line.assign(PeekLine(terminator, wait, maxLength, take));
  // take is 0 after a time-out, and then nothing is dropped.
  if (take > 0) pendingInput_->DropFront(take);
}

std::string TIdTCPConnection::ReadLineNotEmpty(int mostAttempts) {
  std::string line;
  // Reads up to mostAttempts lines and returns the first that is not blank once trimmed, or the
  // empty text when all are blank or mostAttempts is 0 or less.
  for (int attempt = 0; line.empty() && attempt < mostAttempts; ++attempt) line = pochta::Trim(ReadLine());
  return line;
}

void TIdTCPConnection::ReadExact(void* buffer, int count) {
  if (count <= 0 || !buffer) return;
  // FillInputBuffer raises on a time-out here. The check after it raises on a close even with
  // bytes queued, since they cannot reach count.
  while (pendingInput_->Size() < count) {
    FillInputBuffer(true, Wait::Default, true);
    CheckForLostConnection(true, true);
  }
  std::memcpy(buffer, pendingInput_->UnreadStart(), static_cast<std::size_t>(count));
  pendingInput_->DropFront(static_cast<std::size_t>(count));
}

std::int64_t TIdTCPConnection::ReadDotTerminatedInto(StringList* lines, Stream* stream, std::string_view delimiter,
                                            bool rfc) {
  // Lines are looked at in place and copied only into a list: a long run
  // into a stream or into nothing costs no allocation per line.
  std::int64_t count = 0;
  ProgressPhase phase(*this, wmRead, 0);
  for (;;) {
    std::size_t take;
    std::string_view line = PeekLine("\n", Wait::Default, -1, take);
    if (line == delimiter) {
      if (take > 0) pendingInput_->DropFront(take);
      break;
    }
    // Undoes dot-stuffing: "..x" becomes ".x".
    if (rfc && line.size() >= 2 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
    // A line is counted even when neither a list nor a stream takes it; a list takes precedence
    // over a stream.
    ++count;
    if (lines) {
      lines->Add(std::string(line));
    } else if (stream) {
      stream->WriteString(line);
      stream->WriteString("\r\n");
    }
    // The line is copied or written before its bytes leave the buffer it views.
    if (take > 0) pendingInput_->DropFront(take);
  }
  return count;
}

std::int64_t TIdTCPConnection::ReadDotTerminated(StringList* lines, std::string_view delimiter, bool rfc) {
  return ReadDotTerminatedInto(lines, nullptr, delimiter, rfc);
}

std::int64_t TIdTCPConnection::ReadDotTerminated(Stream* stream, std::string_view delimiter, bool rfc) {
  return ReadDotTerminatedInto(nullptr, stream, delimiter, rfc);
}

std::int64_t TIdTCPConnection::ReadDotTerminated(std::nullptr_t, std::string_view delimiter, bool rfc) {
  return ReadDotTerminatedInto(nullptr, nullptr, delimiter, rfc);
}

std::string TIdTCPConnection::TakeBuffered() {
  // One fill waits up to the read time-out and raises if it runs out; then every queued byte is
  // taken.
  if (IsConnected()) FillInputBuffer(false, Wait::Default, true);
  return pendingInput_->TakeFront(pendingInput_->Unread().size());
}

std::string TIdTCPConnection::ReadUntilClosed() {
  std::string all;
  ProgressPhase phase(*this, wmRead, 0);
  while (IsConnected()) all += TakeBuffered();
  return all;
}

// Waits 1 ms and never raises on the time-out. A zero-byte receive marks the close, and any bytes
// received are queued.
void TIdTCPConnection::PollForClose(bool raise) { FillInputBuffer(raise, 1, false); }

void TIdTCPConnection::ReadRawReply() {
  StringList lines;
  std::size_t bytes = 0;
  std::string raw;
  // The next line that is not blank, trimmed. A server that never ends its
  // reply keeps the read time-out away, so the reply is bounded, blank
  // lines included; past the bound the session is out of step and dropped.
  const auto readLine = [&]() -> const std::string& {
    std::string line;
    while (line.empty()) {
      // bytes adds 1 per line for its LF; a stripped CR is not counted.
      if (lines.Count() >= MostReplyLines || bytes >= MostReplyBytes) {
        DropConnection();
        throw EIdReplyTooLong();
      }
      ReadLineInto(raw);
      bytes += raw.size() + 1;
      line = pochta::Trim(raw);
    }
    lines.Add(std::move(line));
    return lines[lines.Count() - 1];
  };
  const std::string first = readLine();
  // A first line such as "250-Hello" continues the reply up to a line starting "250 " (case
  // ignored), or one shorter than four characters.
  if (first.size() > 3 && first[3] == '-') {
    const std::string endMark = first.substr(0, 3) + ' ';
    for (;;) {
      const std::string& line = readLine();
      if (line.size() < 4 || pochta::EqualsNoCase(std::string_view(line).substr(0, 4), endMark)) break;
    }
  }
  lastReply_->ParseReplyLines(lines);
}

std::int16_t TIdTCPConnection::ReadReply(const TIdReplyCodes& allowed) {
  ReadRawReply();
  return CheckReply(static_cast<std::int16_t>(lastReply_->NumericCode() & 0xFFFF), allowed);
}

std::int16_t TIdTCPConnection::ReadReplyWithin(int milliseconds, const TIdReplyCodes& allowed) {
  struct Restore {
    TIdTCPConnection& connection;
    int wait;
    // Restores the time-out even when ReadReply throws.
    ~Restore() { connection.SetReadTimeout(wait); }
  } restore{*this, ReadTimeout()};
  SetReadTimeout(milliseconds);
  return ReadReply(allowed);
}

std::int16_t TIdTCPConnection::CheckReply(std::int16_t code, const TIdReplyCodes& allowed) {
  // An empty list accepts any code.
  if (allowed.empty()) return code;
  for (std::int16_t a : allowed)
    if (a == code) return code;
  RaiseReplyError();
  return code;  // not reached: RaiseReplyError always raises
}

void TIdTCPConnection::RaiseReplyError() {
  const TIdRFCReply& reply = *lastReply_;
  // Without a number for its code, the text after the code may be empty or
  // cut short ("ok" has none): such a reply is shown as it came.
  const bool noCode = reply.NumericCode() == 0 && !reply.ReceivedLines().Empty();
  throw EIdProtocolReplyError::CreateWithCode(reply.NumericCode(),
                                              (noCode ? reply.ReceivedLines() : reply.Text()).Text());
}

std::int16_t TIdTCPConnection::SendCommand(const std::string& command, const TIdReplyCodes& allowed) {
  WriteLine(command);
  return ReadReply(allowed);
}

std::int16_t TIdTCPConnection::SendCommand(const std::string& command, std::int16_t allowed) {
  // -1 means any code is accepted.
  return SendCommand(command, allowed == -1 ? TIdReplyCodes{} : TIdReplyCodes{allowed});
}

void TIdTCPConnection::WriteBytes(const void* buffer, int count) {
  if (count <= 0 || !buffer) return;
  CheckForLostConnection(true, true);
  if (!IsConnected()) throw EIdNotConnected();

  // The copy lets the intercept rewrite the bytes without touching the caller's buffer; count
  // becomes the filtered size.
  TIdSimpleBuffer scratch;
  scratch.Append(buffer, static_cast<std::size_t>(count));
  if (intercept_) {
    scratch.SetPosition(0);
    intercept_->FilterOutgoing(scratch);
    count = static_cast<int>(scratch.Size());
  }
  const char* bytes = scratch.Bytes().data();
  // A plain loop, not repeat-until: an intercept that swallowed everything
  // must not send an empty chunk, which would read as a closed peer.
  int position = 0;
  // Partial sends advance position: 1000 bytes sent as 600 and then 400 take two passes.
  while (position < count) {
    // The transport was dropped by an earlier pass that sent nothing.
    if (!ioHandler_ || !ioHandler_->TransportConnected()) throw EIdClosedSocket();
    int n = ioHandler_->SendFrom(bytes + position, count - position);
    if (n < 0) n = -1;
    TIdAntiFreezeBase::YieldToApplication(false, false);
    // A zero-byte send marks the peer closed. With no input queued, the check below drops the
    // connection and raises EIdConnClosedGracefully; otherwise the test at the loop's top raises
    // next pass.
    closedByPeer_ = n == 0;
    CheckForLostConnection(true, false);
    if (n < 0 && GStack().CheckSocketResult(
                     n, {SocketErrors::ShutDown, SocketErrors::ConnectionAborted, SocketErrors::ConnectionReset})) {
      // The send's own error: closing the socket may leave another behind.
      const int error = GStack().LastErrorNumber();
      DropConnection();
      GStack().FailWithSocketError(error);
    }
    AddProgress(wmWrite, n);
    position += n;
  }
}

void TIdTCPConnection::WriteText(std::string_view text) {
  if (!text.empty()) WriteBytes(text.data(), static_cast<int>(text.size()));
}

void TIdTCPConnection::WriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  // Text and CRLF go out in one WriteBytes call, so an intercept sees the line whole.
  line.append(text).append("\r\n");
  WriteText(line);
}

void TIdTCPConnection::WriteLines(const StringList& lines) {
  for (const std::string& line : lines) WriteLine(line);
}

void TIdTCPConnection::WriteFromStream(Stream& stream, bool fromStart, bool withSizePrefix, std::int64_t size) {
  if (fromStart) stream.SetPosition(0);
  // A size of 0 sends the rest of the stream from its current position.
  std::int64_t count = size != 0 ? size : stream.Size() - stream.Position();
  if (count < 0) count = 0;
  if (withSizePrefix) {
    const auto value = static_cast<std::uint32_t>(count);
    // A four-byte count, high byte first: 258 goes out as 00 00 01 02.
    const char prefix[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                            static_cast<char>(value >> 8), static_cast<char>(value)};
    WriteBytes(prefix, 4);
  }
  ProgressPhase phase(*this, wmWrite, count);
  // Pieces are sendBufferSize_ bytes, at least 1.
  std::string piece(static_cast<std::size_t>(sendBufferSize_ > 0 ? sendBufferSize_ : 1), '\0');
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(piece.size())));
    const std::size_t got = stream.Read(piece.data(), want);
    // A stream that ends early raises after the earlier pieces have gone out.
    if (got == 0) throw EIdNoDataToRead();
    WriteBytes(piece.data(), static_cast<int>(got));
    count -= static_cast<std::int64_t>(got);
  }
}

std::int64_t TIdTCPConnection::WriteFromFile(const std::string& fileName, bool allowTransmit) {
  (void)allowTransmit;  // no file transmission on this platform: the stream path always serves
  std::error_code ignored;
  // A missing path, a path that is not a regular file, and a failed check all raise
  // EIdFileNotFound.
  if (!std::filesystem::is_regular_file(fileName, ignored))
    throw EIdFileNotFound(pochta::FormatTexts(IdTexts::FileNotFound, {fileName}));
  FileStream file(fileName, FileMode::OpenRead);
  WriteFromStream(file, true);
  // Returns the file's size; the whole file is sent, since the stream starts at 0.
  return file.Size();
}
