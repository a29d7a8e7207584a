#pragma once
// The blocking TCP connection every protocol runs on. Received bytes queue
// in PendingInput and are taken from there as lines, exact counts or runs of
// lines ending in a delimiter line; writes go out at once through the
// transport. The connection owns its buffers and LastReply, and its
// transport only when it made that itself (OwnsTransport); a transport or
// intercept handed to it stays its owner's and is forgotten when destroyed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/IdComponent.h"
#include "net/IdRFCReply.h"
#include "net/IdSocketDefs.h"

namespace pochta {
class Stream;
class StringList;
}  // namespace pochta
class TIdConnectionIntercept;
class TIdIOHandler;
class TIdManagedBuffer;
class TIdSimpleBuffer;

enum TIdMaxLineAction { maException, maSplit };

using TIdNotifyEvent = std::function<void(TIdComponent* Sender)>;
using TIdReplyCodes = std::vector<std::int16_t>;

class TIdTCPConnection : public TIdComponent {
public:
  explicit TIdTCPConnection(TIdBaseComponent* owner = nullptr);
  ~TIdTCPConnection() override;

  bool ASCIIFilter() const { return asciiFilter_; }
  void SetASCIIFilter(bool value) { asciiFilter_ = value; }
  TIdConnectionIntercept* Intercept() const { return intercept_; }
  void SetIntercept(TIdConnectionIntercept* intercept);
  TIdIOHandler* IOHandler() const { return ioHandler_; }
  // Frees the current transport first when the connection made it.
  void SetIOHandler(TIdIOHandler* handler);
  int MaxLineLength() const { return maxLineLength_; }
  void SetMaxLineLength(int value) { maxLineLength_ = value; }
  TIdMaxLineAction MaxLineAction() const { return maxLineAction_; }
  void SetMaxLineAction(TIdMaxLineAction value) { maxLineAction_ = value; }
  // Milliseconds; 0 waits without limit.
  int ReadTimeout() const { return readTimeout_; }
  void SetReadTimeout(int milliseconds) { readTimeout_ = milliseconds; }
  int RecvBufferSize() const { return recvBufferSize_; }
  void SetRecvBufferSize(int value) { recvBufferSize_ = value; }
  int SendBufferSize() const { return sendBufferSize_; }
  void SetSendBufferSize(int value) { sendBufferSize_ = value; }

  TIdNotifyEvent OnDisconnected;

  TIdManagedBuffer& PendingInput() { return *pendingInput_; }
  // The bytes of the last receive, when an intercept needed them as a
  // stream; without one they go straight into PendingInput.
  TIdSimpleBuffer& ReceiveChunk() { return *receiveChunk_; }
  bool ClosedByPeer() const { return closedByPeer_; }
  bool LastLineSplit() const { return lastLineSplit_; }
  bool LastLineTimedOut() const { return lastLineTimedOut_; }
  TIdRFCReply& LastReply() { return *lastReply_; }
  bool OwnsTransport() const { return ownedTransport_ != nullptr; }

  virtual void NotifyDisconnected();
  // Forgets everything received: nothing of an earlier connection is ever read.
  virtual void ResetInputState();
  virtual std::string ReadUntilClosed();
  // Notices a closed peer once (dropping the transport and telling about it);
  // raises only when nothing is left to read, or ignoreBuffer says so.
  virtual void CheckForLostConnection(bool raise = true, bool ignoreBuffer = false);
  virtual void PollForClose(bool raise);
  virtual std::int16_t CheckReply(std::int16_t code, const TIdReplyCodes& allowed);
  virtual bool IsConnected();
  virtual void CloseSession();
  virtual void DropConnection();
  virtual std::int16_t ReadReply(const TIdReplyCodes& allowed = {});
  // ReadReply that waits at most the given milliseconds, also when
  // ReadTimeout is 0 (no limit); ReadTimeout is left as it was.
  std::int16_t ReadReplyWithin(int milliseconds, const TIdReplyCodes& allowed = {});
  // EIdProtocolReplyError with the reply's code and text lines; a reply
  // whose code is no number brings its lines whole.
  [[noreturn]] virtual void RaiseReplyError();
  // Raises E with the reply's text lines as its message.
  template <class E>
  [[noreturn]] void RaiseReplyErrorAs() {
    throw E(LastReply().Text().Text());
  }
  // Wait in milliseconds, Wait::Default for ReadTimeout. Returns the bytes appended; 0
  // once no more data can arrive; -1 on a time-out when raiseOnTimeout is false.
  virtual int FillInputBuffer(bool raiseIfLost = true, int wait = Wait::Default, bool raiseOnTimeout = true);
  // The line without its terminator (and without a CR before an LF). An empty
  // terminator means LF; a maximum of -1 means MaxLineLength, 0 no limit.
  virtual std::string ReadLine(std::string_view terminator = "\n", int wait = Wait::Default, int maxLength = -1);
  virtual std::int16_t SendCommand(const std::string& command, const TIdReplyCodes& allowed);
  // -1 accepts every reply. A class that overrides the list form needs
  // `using TIdTCPConnection::SendCommand;` to keep this one visible.
  std::int16_t SendCommand(const std::string& command, std::int16_t allowed = -1);
  virtual void WriteText(std::string_view text);
  virtual void WriteLine(std::string_view text);
  // A size of 0 means everything from the position on.
  virtual void WriteFromStream(pochta::Stream& stream, bool fromStart = true, bool withSizePrefix = false,
                               std::int64_t size = 0);
  virtual std::int64_t WriteFromFile(const std::string& fileName, bool allowTransmit = true);

  // ReadLine into `line`, reusing its storage: a caller taking many lines
  // spares an allocation per line. Reads in place, not through ReadLine.
  void ReadLineInto(std::string& line, std::string_view terminator = "\n", int wait = Wait::Default,
                    int maxLength = -1);
  std::string ReadLineNotEmpty(int mostAttempts);
  void ReadExact(void* buffer, int count);
  // Lines up to the delimiter line; with rfc a leading ".." loses one dot.
  // Returns the number of lines taken; a stream gets each line with CR LF.
  // Lines are read as ReadLine() reads them, but in place, not through it.
  std::int64_t ReadDotTerminated(pochta::StringList* lines, std::string_view delimiter = ".", bool rfc = true);
  std::int64_t ReadDotTerminated(pochta::Stream* stream, std::string_view delimiter = ".", bool rfc = true);
  std::int64_t ReadDotTerminated(std::nullptr_t, std::string_view delimiter = ".", bool rfc = true);
  std::string TakeBuffered();
  // Reads one reply to its end. A reply of more than MostReplyLines lines
  // or MostReplyBytes bytes (blank lines count) raises EIdReplyTooLong and
  // drops the connection: a server that keeps sending never lets the read
  // time-out fire, so only a bound ends the wait.
  void ReadRawReply();
  static constexpr int MostReplyLines = 1000;
  static constexpr std::size_t MostReplyBytes = 1024 * 1024;
  void WriteBytes(const void* buffer, int count);
  void WriteLines(const pochta::StringList& lines);

protected:
  void Notification(TIdBaseComponent* gone) override;
  // Takes a transport the connection made itself.
  void AdoptTransport(std::unique_ptr<TIdIOHandler> transport);

private:
  std::int64_t ReadDotTerminatedInto(pochta::StringList* lines, pochta::Stream* stream, std::string_view delimiter, bool rfc);
  // The line reader without the copy: the next line as a view into the
  // input buffer, and in `take` the bytes to drop once it has been used.
  std::string_view PeekLine(std::string_view terminator, int wait, int maxLength, std::size_t& take);
  // PeekLine when no whole line is queued yet, or the line is too long.
  std::string_view WaitForLine(std::string_view terminator, int wait, int maxLength, std::size_t& take);
  std::string_view TooLongLine(std::size_t maximum, std::size_t& take);
  void FreeOwnedTransport();

  bool asciiFilter_ = false;
  TIdConnectionIntercept* intercept_ = nullptr;
  TIdIOHandler* ioHandler_ = nullptr;
  std::unique_ptr<TIdIOHandler> ownedTransport_;
  int maxLineLength_ = 16384;
  TIdMaxLineAction maxLineAction_ = maException;
  int readTimeout_ = 0;
  int recvBufferSize_ = 32768;
  int sendBufferSize_ = 32768;

  std::unique_ptr<TIdManagedBuffer> pendingInput_;
  std::unique_ptr<TIdSimpleBuffer> receiveChunk_;
  std::unique_ptr<TIdRFCReply> lastReply_;
  bool closedByPeer_ = false;
  bool lastLineSplit_ = false;
  bool lastLineTimedOut_ = false;
};
