#pragma once
// Text that goes out a line per send, corked (TCP_CORK) for as long as this
// object lives: the kernel fills whole segments and pushes the last one when
// the cork comes off, so a reply never waits for the peer's delayed
// acknowledgement of a small segment the Nagle delay held back. Does
// nothing on a transport that is not a socket.

class TIdIOHandler;
class TIdSocketHandle;

namespace pochta {

class CorkedText {
public:
  explicit CorkedText(TIdIOHandler* transport);
  // The cork comes off in every outcome; a socket gone bad fails the send itself.
  ~CorkedText();
  CorkedText(const CorkedText&) = delete;
  CorkedText& operator=(const CorkedText&) = delete;

private:
  void Set(int on);

  TIdSocketHandle* handle_ = nullptr;
};

}  // namespace pochta
