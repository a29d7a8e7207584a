#pragma once
// A connection that does its own connecting: it keeps the server's host and
// port plus an optional local end, and when no transport was handed to it,
// makes a socket transport (and then owns it).

#include <functional>
#include <memory>
#include <string>

#include "net/IdIOHandlerTLS.h"
#include "net/IdSocketDefs.h"
#include "net/IdTCPConnection.h"
#include "platform/SecretString.h"

class TIdTCPClient : public TIdTCPConnection {
public:
  explicit TIdTCPClient(TIdBaseComponent* owner = nullptr);
  ~TIdTCPClient() override;

  const std::string& Host() const { return host_; }
  virtual void SetHost(const std::string& host) { host_ = host; }
  int Port() const { return port_; }
  virtual void SetPort(int port) { port_ = port; }
  const std::string& BoundIP() const { return boundIP_; }
  void SetBoundIP(const std::string& address) { boundIP_ = address; }
  int BoundPort() const { return boundPort_; }
  void SetBoundPort(int port) { boundPort_ = port; }
  // Used only when BoundPort is 0 and both ends are set.
  int BoundPortLow() const { return boundPortLow_; }
  void SetBoundPortLow(int port) { boundPortLow_ = port; }
  int BoundPortHigh() const { return boundPortHigh_; }
  void SetBoundPortHigh(int port) { boundPortHigh_ = port; }
  // Kept for the protocol clients; this class does not use them.
  const std::string& Username() const { return username_; }
  void SetUsername(const std::string& name) { username_ = name; }
  // Wiped from memory when replaced and when the client goes.
  const std::string& Password() const { return password_.Value(); }
  void SetPassword(const std::string& password) { password_.Set(password); }

  // TLS: utNoTLSSupport (the default) is the plain session exactly. Any
  // other mode makes a TIdIOHandlerTLS when no transport is set (a handed-in
  // transport must be one) and gives it CAFile and AcceptedFingerprint;
  // utUseImplicitTLS runs the handshake right after the connect, and
  // utUseExplicitTLS leaves the upgrade to the protocol, which calls StartTLS.
  TIdUseTLS UseTLS() const { return useTLS_; }
  void SetUseTLS(TIdUseTLS value) { useTLS_ = value; }
  const std::string& CAFile() const { return caFile_; }
  void SetCAFile(const std::string& path) { caFile_ = path; }
  const std::string& AcceptedFingerprint() const { return acceptedFingerprint_; }
  void SetAcceptedFingerprint(const std::string& fingerprint) { acceptedFingerprint_ = fingerprint; }
  // The TLS transport in use, nullptr for any other.
  TIdIOHandlerTLS* TLSTransport() const;
  // Upgrades the connected plain session. What the server sent before the
  // handshake is dropped unread: it came in plain text and could have been
  // put there by anyone on the way.
  void StartTLS();

  TIdNotifyEvent OnConnected;

  virtual void NotifyConnected();
  // Time-out in milliseconds: Wait::Default for the default, Wait::NoLimit for none.
  virtual void OpenSession(int timeout = Wait::Default);
  virtual std::string ConnectAndReadAll();

  // Makes the transport OpenSession uses when none is set: a
  // TIdIOHandlerSocket, unless a test puts another in (nullptr restores it).
  using TransportFactory = std::function<std::unique_ptr<TIdIOHandler>()>;
  static void SetTransportFactory(TransportFactory factory);

protected:
  // The skeleton of a text protocol's session, for the clients above.
  // Connects, then greets and logs in. When that fails, QUIT goes out
  // unanswered (nothing was done that its answer would confirm, and a
  // silent server would only make it wait), the connection closes, and the
  // failure travels on.
  void OpenThenGreet(int timeout, const std::function<void()>& greetAndLogIn);
  // QUIT when still connected, then its answer with the allowed codes,
  // waited for at most ReadTimeout (a minute when that is 0); the
  // connection closes in every case. A failure to write QUIT travels on
  // after the close, and so does one of the answer when answerCounts.
  void QuitAndClose(const TIdReplyCodes& allowed, bool answerCounts);

private:
  void PrepareTLS();

  std::string host_;
  int port_ = 0;
  std::string boundIP_;
  int boundPort_ = 0;
  int boundPortLow_ = 0;
  int boundPortHigh_ = 0;
  std::string username_;
  pochta::SecretString password_;
  TIdUseTLS useTLS_ = utNoTLSSupport;
  std::string caFile_;
  std::string acceptedFingerprint_;
};
