#pragma once
// SOCKS proxy settings and the negotiation of SOCKS 4, 4A and 5 (with the
// user name and password login) between the TCP connect to the proxy and the
// mail protocol. The settings talk through ProxyTransport, which they are
// handed: a plain pointer, forgotten when that transport is destroyed.

#include <cstdint>
#include <string>

#include "net/IdComponent.h"
#include "platform/SecretString.h"

class TIdIOHandler;

enum TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };
enum TSocksAuthentication { saNoAuthentication, saUsernamePassword };

class TIdSocksInfo : public TIdComponent {
public:
  explicit TIdSocksInfo(TIdBaseComponent* owner = nullptr);
  ~TIdSocksInfo() override;

  TSocksVersion Version() const { return version_; }
  void SetVersion(TSocksVersion value) { version_ = value; }
  TSocksAuthentication Authentication() const { return authentication_; }
  void SetAuthentication(TSocksAuthentication value) { authentication_ = value; }
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& value) { host_ = value; }
  int Port() const { return port_; }
  void SetPort(int value) { port_ = value; }
  // The SOCKS 4 user id; the SOCKS 5 login name.
  const std::string& Username() const { return username_; }
  void SetUsername(const std::string& value) { username_ = value; }
  // Wiped from memory when replaced and when the settings go.
  const std::string& Password() const { return password_.Value(); }
  void SetPassword(const std::string& value) { password_.Set(value); }

  TIdIOHandler* ProxyTransport() const { return proxyTransport_; }
  void SetProxyTransport(TIdIOHandler* transport);

  // Copies the six settings of another TIdSocksInfo (not its transport); any
  // other source raises pochta::AssignError.
  void Assign(const TIdBaseComponent& source);

  // Right after the TCP connect to the proxy: asks it for the destination.
  // Does nothing with svNoSocks.
  virtual void ConnectThroughProxy(const std::string& host, int port);
  // Raises EIdUnsafeCommandArgument for a host name, user name or password
  // that the request cannot carry (over 255 bytes, or holding a NUL) and for
  // a port outside 0 to 65535. The transport asks before it connects to the
  // proxy; the negotiations ask again before their first byte. The text
  // names the field, never its bytes: one of them may be the password.
  void CheckRequest(const std::string& host, int port) const;
  // Each receive waits at most the transport's ReadTimeout.
  virtual void NegotiateSocks4(const std::string& host, int port);
  // Failures while receiving become EIdSocksServerRespondError, and so does
  // an answer to the offer of methods or to the login in another version
  // (5 and 1); a reply to the request in another version than 5 raises
  // EIdSocksServerGeneralError, one whose address type is none of 1, 3 and 4
  // EIdSocksUnknownError.
  virtual void NegotiateSocks5(const std::string& host, int port);

protected:
  void Notification(TIdBaseComponent* gone) override;

private:
  TIdIOHandler& Transport() const;
  void Send(const std::string& bytes);
  // Exactly count bytes, however many pieces they come in. A close is
  // EIdConnClosedGracefully; a failed receive raises as the socket service
  // judges it (CheckSocketResult).
  void Receive(std::uint8_t* into, int count);
  // Receive, its failures replaced by "Socks server did not respond.".
  void ReceiveReply(std::uint8_t* into, int count);

  TSocksVersion version_ = svNoSocks;
  TSocksAuthentication authentication_ = saNoAuthentication;
  std::string host_;
  int port_ = 1080;
  std::string username_;
  pochta::SecretString password_;
  TIdIOHandler* proxyTransport_ = nullptr;
};
