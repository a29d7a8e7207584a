/*
 * Implements the socket transport. ConnectToHost picks the target (the proxy when SOCKS is on),
 * allocates and binds a descriptor, then connects either directly or on a TIdConnectThread while
 * waiting in slices, and only then negotiates with the proxy. Proxy settings are either the
 * transport's own object or an owned component it refers to and forgets by free notification.
 * Receives and sends check that the descriptor is open and pass straight to the socket handle.
 */
#include "net/IdIOHandlerSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>

#include "net/IdAntiFreezeBase.h"
#include "net/IdConnectThread.h"
#include "net/IdException.h"
#include "net/IdSocketDefs.h"
#include "net/IdSocketHandle.h"
#include "net/IdSocksInfo.h"
#include "net/IdStack.h"

namespace {
// Longest single wait between calls to the anti-freeze yield while a timed connect runs.
constexpr int kSliceMilliseconds = 125;
// Time-out used when none was given but an anti-freeze hook is in use, so the connect still runs
// on the worker and the application keeps being served.
constexpr int kHookDefaultTimeout = 120000;
}  // namespace

TIdIOHandlerSocket::TIdIOHandlerSocket(TIdBaseComponent* owner) : TIdIOHandler(owner) {}

TIdIOHandlerSocket::~TIdIOHandlerSocket() { CloseTransport(); }

TIdSocksInfo& TIdIOHandlerSocket::OwnSocksInfo() {
  // Made on first use and bound to this transport, so its negotiation talks through it.
  if (!ownSocksInfo_) {
    ownSocksInfo_ = std::make_unique<TIdSocksInfo>();
    ownSocksInfo_->SetProxyTransport(this);
  }
  return *ownSocksInfo_;
}

TIdSocksInfo* TIdIOHandlerSocket::SocksInfo() {
  if (!socksInfo_) socksInfo_ = &OwnSocksInfo();
  return socksInfo_;
}

void TIdIOHandlerSocket::SetSocksInfo(TIdSocksInfo* settings) {
  // Only a referenced component was registered for notification; the transport's own object never
  // is.
  if (socksInfo_ && socksInfo_ != ownSocksInfo_.get()) RemoveFreeNotification(socksInfo_);
  if (!settings) {
    socksInfo_ = nullptr;
    ownSocksInfo_.reset();
  } else if (settings->Owner()) {
    socksInfo_ = settings;
    FreeNotification(settings);
    settings->SetProxyTransport(this);
    // The own copy is dropped unless it is the very object handed in.
    if (settings != ownSocksInfo_.get()) ownSocksInfo_.reset();
  } else {
    // A settings object without an owner is copied, so the caller keeps and frees its own.
    OwnSocksInfo().Assign(*settings);
    socksInfo_ = ownSocksInfo_.get();
  }
}

void TIdIOHandlerSocket::Notification(TIdBaseComponent* gone) {
  if (gone == socksInfo_) socksInfo_ = nullptr;
  TIdIOHandler::Notification(gone);
}

void TIdIOHandlerSocket::CloseTransport() {
  if (socketHandle_) socketHandle_->CloseDescriptor();
}

// Reuses an existing handle, closing its descriptor first and clearing its addresses.
void TIdIOHandlerSocket::OpenTransport() {
  if (socketHandle_) {
    // A descriptor still open would be forgotten below and leak.
    socketHandle_->CloseDescriptor();
    socketHandle_->ResetAddresses(true);
  } else {
    socketHandle_ = std::make_unique<TIdSocketHandle>();
  }
}

void TIdIOHandlerSocket::ConnectToHost(const std::string& host, int port, const std::string& localAddress,
                                       int localPort, int portLow, int portHigh, int timeout) {
  if (!socketHandle_) OpenTransport();
  TIdStack& stack = GStack();
  // Settings never asked for are not made just to learn that they are off.
  TIdSocksInfo* socks = socksInfo_;
  // With a proxy, the TCP connect goes to the proxy's host and port; the requested host and port
  // go to the proxy afterwards.
  const bool viaProxy = socks && socks->Version() != svNoSocks;
  const std::string targetHost = viaProxy ? socks->Host() : host;
  const int targetPort = viaProxy ? socks->Port() : port;
  // A request the proxy could not be sent is refused before it is even reached.
  if (viaProxy) socks->CheckRequest(host, port);

  socketHandle_->AllocateDescriptor(SocketType::Stream, 0);
  socketHandle_->SetIP(localAddress);
  socketHandle_->SetPort(localPort);
  socketHandle_->SetClientPortMin(portLow);
  socketHandle_->SetClientPortMax(portHigh);
  socketHandle_->BindLocal();

  if (!TIdStack::IsDottedAddress(targetHost)) ReportStatus(hsResolving, {targetHost});
  socketHandle_->SetRemote(stack.LookUpHost(targetHost), targetPort);
  if (!useNagle_) {
    const int on = 1;
    socketHandle_->SetOption(IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ReportStatus(hsConnecting, {socketHandle_->RemoteIP()});

  // Example: timeout 0 with no hook blocks in the connect, and CheckSocketResult raises on
  // failure.
  if (timeout != Wait::Default && timeout != 0)
    ConnectWithTimeout(timeout);
  else if (TIdAntiFreezeBase::HookInUse())
    ConnectWithTimeout(kHookDefaultTimeout);
  else
    stack.CheckSocketResult(socketHandle_->ConnectPeer(AddressFamily::IPv4));
  // The proxy is negotiated only once the TCP connect to it has succeeded.
  if (viaProxy) {
    // Settings shared by several transports talk through the one connecting now.
    socks->SetProxyTransport(this);
    socks->ConnectThroughProxy(host, port);
  }
}

void TIdIOHandlerSocket::ConnectWithTimeout(int timeout) {
  TIdConnectThread worker;
  worker.SetSocketHandle(socketHandle_.get());
  worker.Start();

  int slice = kSliceMilliseconds;
  // The hook's idle time-out can shorten the slice, but never below 1 ms or above 125 ms.
  if (TIdAntiFreezeBase::HookInUse()) slice = std::max(1, std::min(TIdAntiFreezeBase::Hook()->IdleTimeOut(), slice));
  // Example: timeout 300 waits 125, 125, then the final 50. With no limit, remaining stays at
  // slice+1 and the loop runs until the worker finishes.
  int remaining = timeout == Wait::NoLimit ? slice + 1 : timeout;
  // The waits end early once the worker is done, so a quick connect costs no slice.
  while (remaining > slice) {
    worker.WaitFor(slice);
    remaining = timeout == Wait::NoLimit ? slice + 1 : remaining - slice;
    TIdAntiFreezeBase::YieldToApplication(true);
    if (worker.Finished()) {
      remaining = 0;
      break;
    }
  }
  worker.WaitFor(remaining);

  // Worker still running after the full time-out: the connect is abandoned and the descriptor
  // closed.
  if (!worker.Finished()) {
    // The worker is stopped before the descriptor is closed, so it never
    // connects a descriptor number that has been reused meanwhile.
    worker.Terminate();
    CloseTransport();
    throw EIdConnectTimeout();
  }
  // The worker's failure is raised again on the caller's thread with the same text.
  if (worker.Failed()) throw EIdConnectException(worker.FailureText());
}

bool TIdIOHandlerSocket::TransportConnected() { return socketHandle_ && socketHandle_->IsOpen(); }

bool TIdIOHandlerSocket::WaitReadable(int milliseconds) {
  // A transport that was never opened is reported as closed.
  if (!socketHandle_) throw EIdConnClosedGracefully();
  return socketHandle_->WaitReadable(milliseconds);
}

int TIdIOHandlerSocket::ReceiveInto(void* buffer, int count) {
  if (!TransportConnected()) throw EIdClosedSocket();
  return socketHandle_->ReceiveInto(buffer, count);
}

int TIdIOHandlerSocket::SendFrom(const void* buffer, int count) {
  if (!TransportConnected()) throw EIdClosedSocket();
  return socketHandle_->SendFrom(buffer, count);
}
