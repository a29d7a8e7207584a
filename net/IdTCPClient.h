#pragma once
// The connection that opens itself: it holds the server's host and port and
// the optional local end, and makes (and then owns) a socket transport when
// none was handed to it.

#include <functional>
#include <memory>
#include <string>

#include "net/IdSocketDefs.h"
#include "net/IdTCPConnection.h"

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
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password) { password_ = password; }

  TIdNotifyEvent OnConnected;

  virtual void NotifyConnected();
  // Time-out in milliseconds: Wait::Default for the default, Wait::NoLimit for none.
  virtual void OpenSession(int timeout = Wait::Default);
  virtual std::string ConnectAndReadAll();

  // Makes the transport OpenSession uses when none is set: a
  // TIdIOHandlerSocket, unless a test puts another in (nullptr restores it).
  using TransportFactory = std::function<std::unique_ptr<TIdIOHandler>()>;
  static void SetTransportFactory(TransportFactory factory);

private:
  std::string host_;
  int port_ = 0;
  std::string boundIP_;
  int boundPort_ = 0;
  int boundPortLow_ = 0;
  int boundPortHigh_ = 0;
  std::string username_;
  std::string password_;
};
