/*
 * Drives one descriptor through the global socket service. It allocates the descriptor, binds it
 * locally to a fixed address or the highest free port of a range, connects and reads both ends
 * back, waits for readability, and does raw receives and sends. AllocateDescriptor must come
 * before binding or connecting. Closing acts only while isOpen_ is set, so a second close, or the
 * destructor after a close, does nothing. When an anti-freeze hook is in use, waits are cut into
 * pieces of its idle time, and the application is yielded to after each piece.
 */
#include "net/IdSocketHandle.h"

#include <vector>

#include "net/IdAntiFreezeBase.h"
#include "net/IdException.h"
#include "net/IdSocketDefs.h"
#include "net/IdStack.h"
#include "platform/ByteText.h"

TIdSocketHandle::TIdSocketHandle() { ResetAddresses(true); }

TIdSocketHandle::~TIdSocketHandle() {
  // A handle must not leak its descriptor. Its owner keeps the service alive;
  // without one there is nothing to close with.
  if (isOpen_ && StackInstance()) CloseDescriptor();
}

void TIdSocketHandle::Assign(const TIdSocketHandle& source) {
  ip_ = source.ip_;
  port_ = source.port_;
  remoteIP_ = source.remoteIP_;
  remotePort_ = source.remotePort_;
}

void TIdSocketHandle::CloseDescriptor(bool /*resetLocal*/) {
  if (!isOpen_) return;
  // The flag is cleared before the service is called, so the same descriptor is never released
  // twice.
  isOpen_ = false;
  TIdStack& stack = GStack();
  stack.ShutdownSocket(descriptor_, ShutdownMode::Send);
  stack.ReleaseSocket(descriptor_);
}

int TIdSocketHandle::ConnectPeer(int family) {
  TIdStack& stack = GStack();
  const int result = stack.ConnectSocket(descriptor_, family, remotePort_, remoteIP_);
  // Only -1 counts as failure. On success the addresses the service settled on replace the set
  // ones, so a local Port of 0 becomes the port actually used.
  if (result != -1) {
    int ignored;
    stack.LocalAddressOf(descriptor_, ignored, ip_, port_);
    stack.PeerAddressOf(descriptor_, ignored, remoteIP_, remotePort_);
  }
  return result;
}

int TIdSocketHandle::ReceiveDatagram(void* buffer, int length, std::string& ip, int& port) {
  return GStack().ReceiveDatagramFrom(descriptor_, buffer, length, 0, ip, port);
}

void TIdSocketHandle::AllocateDescriptor(int type, int protocol) {
  // Any open descriptor is closed first, so reallocating never leaks the old one.
  CloseDescriptor();
  descriptor_ = GStack().MakeSocket(type, protocol);
  isOpen_ = true;
}

void TIdSocketHandle::ResetAddresses(bool withLocal) {
  isOpen_ = false;
  descriptor_ = -1;
  remoteIP_.clear();
  remotePort_ = 0;
  if (withLocal) {
    ip_.clear();
    port_ = 0;
  }
}

void TIdSocketHandle::BindLocal() {
  // A fixed port, or a range with either end 0, gets a single bind to IP:Port. For example, Port 0
  // with range 0..0 binds once to any free port, and any failure raises.
  if (port_ != 0 || clientPortMin_ == 0 || clientPortMax_ == 0) {
    if (!TryBindLocal()) throw EIdCouldNotBindSocket();
  } else if (clientPortMax_ < clientPortMin_) {
    throw EIdInvalidPortRange(pochta::Format(IdTexts::InvalidPortRange, clientPortMin_, clientPortMax_));
  } else {
    BindInPortRange();
  }
}

bool TIdSocketHandle::TryBindLocal() {
  TIdStack& stack = GStack();
  const int result = stack.BindSocket(descriptor_, AddressFamily::IPv4, port_, ip_);
  if (stack.CheckSocketResult(result, {SocketErrors::AddressInUse})) return false;
  int ignored;
  // The bound address and port are read back, so a request for port 0 leaves the port the service
  // chose.
  stack.LocalAddressOf(descriptor_, ignored, ip_, port_);
  return true;
}

void TIdSocketHandle::BindInPortRange() {
  // For the range 4000..4002, this tries 4002, then 4001, then 4000. If all are in use, port_ is
  // left at 4000 and the range error is raised.
  for (int port = clientPortMax_; port >= clientPortMin_; --port) {
    port_ = port;
    if (TryBindLocal()) return;
  }
  throw EIdCanNotBindPortInRange(pochta::Format(IdTexts::CanNotBindPortInRange, clientPortMin_, clientPortMax_));
}

void TIdSocketHandle::SetRemote(const std::string& ip, int port) {
  remoteIP_ = ip;
  remotePort_ = port;
}

void TIdSocketHandle::SetOption(int level, int option, const void* value, int length) {
  TIdStack& stack = GStack();
  stack.CheckSocketResult(stack.SetSocketOption(descriptor_, level, option, value, length));
}

bool TIdSocketHandle::WaitReadable(int milliseconds) {
  if (!isOpen_) throw EIdConnClosedGracefully();
  const bool hook = TIdAntiFreezeBase::HookInUse();
  // Nothing to serve and no limit: the blocking receive that follows waits
  // just as long, so a wait of its own would only cost a system call.
  if (milliseconds == Wait::NoLimit && !hook) return true;
  if (hook) {
    // Wait in pieces of the hook's idle time so that the application keeps
    // being served; the odd remainder comes first.
    const int idle = TIdAntiFreezeBase::Hook()->IdleTimeOut();
    if (idle > 0 && milliseconds == Wait::NoLimit) {
      // With no limit and a hook, this waits idle-sized pieces, yielding after each, until data
      // arrives.
      while (!WaitOnce(idle)) {
      }
      return true;
    }
    if (idle > 0 && milliseconds > idle) {
      int left = milliseconds;
      // Example with 2500 ms and an idle time of 1000: the pieces are 500, 1000 and 1000. left
      // goes 2500, 2000, 1000, 0, and the wait answers false. With 3000 ms, the first piece is a
      // whole 1000.
      for (int piece = milliseconds % idle == 0 ? idle : milliseconds % idle;; piece = idle) {
        if (WaitOnce(piece)) return true;
        if ((left -= piece) <= 0) return false;
      }
    }
  }
  // This is reached without a hook, when the idle time is not positive, or when the wait is no
  // longer than one idle time. In each case a single wait covers the whole time.
  return WaitOnce(milliseconds);
}

bool TIdSocketHandle::WaitOnce(int milliseconds) {
  std::vector<int> read = {descriptor_};
  // Readable only when exactly one descriptor is reported ready. A time-out or an error result
  // gives false.
  const bool readable = GStack().WaitSockets(&read, nullptr, nullptr, milliseconds) == 1;
  TIdAntiFreezeBase::YieldToApplication(!readable);
  return readable;
}

int TIdSocketHandle::ReceiveInto(void* buffer, int count) {
  return GStack().ReceiveSocket(descriptor_, buffer, count, 0);
}

int TIdSocketHandle::SendFrom(const void* buffer, int count) {
  return GStack().SendSocket(descriptor_, buffer, count, 0);
}
