#pragma once
// One socket: its descriptor, the local binding (address, port or a range of
// ports) and the peer's address. The transport owns it; it closes its
// descriptor when it is destroyed.

#include <string>

#include "net/IdSocketDefs.h"

class TIdSocketHandle {
public:
  TIdSocketHandle();
  virtual ~TIdSocketHandle();
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

  // Copies the local and remote address and port.
  void Assign(const TIdSocketHandle& source);

  // Local address; empty means any.
  const std::string& IP() const { return ip_; }
  void SetIP(std::string value) { ip_ = std::move(value); }
  // Local port; 0 means any.
  int Port() const { return port_; }
  void SetPort(int value) { port_ = value; }
  int ClientPortMin() const { return clientPortMin_; }
  void SetClientPortMin(int value) { clientPortMin_ = value; }
  int ClientPortMax() const { return clientPortMax_; }
  void SetClientPortMax(int value) { clientPortMax_ = value; }

  // -1 when reset; after a close it keeps its old number.
  int Descriptor() const { return descriptor_; }
  bool IsOpen() const { return isOpen_; }
  const std::string& RemoteIP() const { return remoteIP_; }
  int RemotePort() const { return remotePort_; }

  // Shuts down the sending side and releases the descriptor, if open. The
  // flag is accepted and ignored.
  virtual void CloseDescriptor(bool resetLocal = true);
  // Connects to RemoteIP:RemotePort; on success the local and remote
  // addresses are read back. Returns the platform's raw result.
  virtual int ConnectPeer(int family = AddressFamily::IPv4);
  virtual int ReceiveDatagram(void* buffer, int length, std::string& ip, int& port);

  // Closes any descriptor and makes a new one (a stream socket by default).
  void AllocateDescriptor(int type = SocketType::Stream, int protocol = 0);
  // Forgets the descriptor (without closing it) and the remote end, and with
  // withLocal the local address and port too.
  void ResetAddresses(bool withLocal);
  // Binds to IP and Port, or to the highest free port of the client range.
  void BindLocal();
  // False when the address and port are in use; other failures raise.
  bool TryBindLocal();
  void BindInPortRange();
  void SetRemote(const std::string& ip, int port);
  // Raises EIdSocketError on failure.
  void SetOption(int level, int option, const void* value, int length);

  // Milliseconds, Wait::NoLimit for no limit. EIdConnClosedGracefully if not open.
  // Without a limit and without an anti-freeze hook it answers true at once
  // and leaves the waiting to the (blocking) receive.
  bool WaitReadable(int milliseconds);
  // The platform's raw results, as TIdIOHandler::ReceiveInto and SendFrom give them.
  int ReceiveInto(void* buffer, int count);
  int SendFrom(const void* buffer, int count);

private:
  bool WaitOnce(int milliseconds);

  std::string ip_;
  int port_ = 0;
  int clientPortMin_ = 0;
  int clientPortMax_ = 0;
  int descriptor_ = -1;
  bool isOpen_ = false;
  std::string remoteIP_;
  int remotePort_ = 0;
};
