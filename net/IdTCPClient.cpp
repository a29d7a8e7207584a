/*
 * Connects a TIdTCPConnection to its server. OpenSession picks the transport: a handed-in one, a
 * new TIdIOHandlerTLS when a TLS mode is set, or one from the replaceable factory. It then opens
 * the transport, applies the TLS settings and connects, and drops the connection if any step
 * fails. OpenThenGreet and QuitAndClose wrap a text protocol's login and logout around that, and
 * ConnectAndReadAll reads until the peer closes. The factory is a single static shared by every
 * client.
 */
#include "net/IdTCPClient.h"

#include <exception>

#include "net/IdBuffer.h"
#include "net/IdConnectionIntercept.h"
#include "net/IdEvents.h"
#include "net/IdException.h"
#include "net/IdIOHandlerSocket.h"
#include "net/IdSocketDefs.h"

using pochta::Fire;

namespace {
std::unique_ptr<TIdIOHandler> MakeSocketTransport() { return std::make_unique<TIdIOHandlerSocket>(); }

// A function-local static is built on first use, whatever the order of static initialization;
// SetTransportFactory overwrites it for every client at once.
TIdTCPClient::TransportFactory& Factory() {
  static TIdTCPClient::TransportFactory factory = MakeSocketTransport;
  return factory;
}
}  // namespace

void TIdTCPClient::SetTransportFactory(TransportFactory factory) {
  // An empty function restores the socket transport, so OpenSession never calls an empty factory.
  Factory() = factory ? std::move(factory) : MakeSocketTransport;
}

TIdTCPClient::TIdTCPClient(TIdBaseComponent* owner) : TIdTCPConnection(owner) {}

TIdTCPClient::~TIdTCPClient() = default;

void TIdTCPClient::NotifyConnected() { Fire(OnConnected, this); }

TIdIOHandlerTLS* TIdTCPClient::TLSTransport() const { return dynamic_cast<TIdIOHandlerTLS*>(IOHandler()); }

// Runs after the transport is opened and before the connect. Without TLS, a TLS transport that is
// present is still told not to do an implicit handshake, so it acts as a plain socket.
void TIdTCPClient::PrepareTLS() {
  TIdIOHandlerTLS* transport = TLSTransport();
  if (useTLS_ == utNoTLSSupport) {
    if (transport) transport->SetImplicitTLS(false);
    return;
  }
  if (!transport) throw EIdTLSError(IdTexts::TLSNeedsTLSTransport);
  transport->SetImplicitTLS(useTLS_ == utUseImplicitTLS);
  transport->SetCAFile(caFile_);
  transport->SetAcceptedFingerprint(acceptedFingerprint_);
}

void TIdTCPClient::StartTLS() {
  TIdIOHandlerTLS* transport = TLSTransport();
  if (!transport) throw EIdTLSError(IdTexts::TLSNeedsTLSTransport);
  PendingInput().Clear();
  transport->StartTLS();
}

namespace {
// How long QUIT's answer may take when the connection waits without limit.
constexpr int kQuitReplyWait = 60000;
}  // namespace

void TIdTCPClient::OpenThenGreet(int timeout, const std::function<void()>& greetAndLogIn) {
  // The qualified call skips any subclass override of OpenSession.
  TIdTCPClient::OpenSession(timeout);
  try {
    greetAndLogIn();
  } catch (...) {
    // Each cleanup step has its own try, so a failed QUIT still lets the close run. Neither step's
    // failure replaces the original one, which is rethrown below.
    try {
      if (IsConnected()) WriteLine("QUIT");
    } catch (...) {
    }
    try {
      TIdTCPConnection::CloseSession();
    } catch (...) {
    }
    throw;
  }
}

void TIdTCPClient::QuitAndClose(const TIdReplyCodes& allowed, bool answerCounts) {
  std::exception_ptr failure;
  if (IsConnected()) {
    try {
      WriteLine("QUIT");
      try {
        // With ReadTimeout 0 the answer may take 60000 ms. ReadReplyWithin puts the old time-out
        // back afterwards.
        ReadReplyWithin(ReadTimeout() > 0 ? ReadTimeout() : kQuitReplyWait, allowed);
      } catch (...) {
        if (answerCounts) throw;
      }
    } catch (...) {
      // The failure is held rather than thrown, so CloseSession always runs before it travels on.
      failure = std::current_exception();
    }
  }
  TIdTCPConnection::CloseSession();
  if (failure) std::rethrow_exception(failure);
}

void TIdTCPClient::OpenSession(int timeout) {
  if (!IOHandler() && useTLS_ != utNoTLSSupport) {
    auto transport = std::make_unique<TIdIOHandlerTLS>();
    transport->OnStatus = OnStatus;
    AdoptTransport(std::move(transport));
  }
  if (!IOHandler()) {
    std::unique_ptr<TIdIOHandler> transport = Factory()();
    // Share our status handler, so the transport's statuses reach the application too.
    transport->OnStatus = OnStatus;
    AdoptTransport(std::move(transport));
  } else if (IOHandler()->TransportConnected()) {
    throw EIdAlreadyConnected();
  }
  try {
    IOHandler()->OpenTransport();
    // Clears input and the closed-by-peer flag left by an earlier session, so they cannot end the
    // new one early.
    ResetInputState();
    // A proxy negotiation inside the connect waits no longer than any read.
    IOHandler()->SetReadTimeout(ReadTimeout());
    PrepareTLS();
    IOHandler()->ConnectToHost(host_, port_, boundIP_, boundPort_, boundPortLow_, boundPortHigh_, timeout);
    if (Intercept()) Intercept()->NotifyConnect(this);
    ReportStatus(hsConnected, {host_});
    NotifyConnected();
  } catch (...) {
    // Only closes the transport: no disconnect status or event fires, and an owned transport stays
    // for the next attempt.
    DropConnection();
    throw;
  }
}

std::string TIdTCPClient::ConnectAndReadAll() {
  OpenSession(Wait::Default);
  std::string all;
  try {
    all = ReadUntilClosed();
  } catch (...) {
    CloseSession();
    throw;
  }
  CloseSession();
  return all;
}
