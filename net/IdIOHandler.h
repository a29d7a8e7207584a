#pragma once
// The abstract transport a connection talks to; it never touches sockets
// itself. TIdIOHandlerSocket is the concrete one.

#include <string>

#include "net/IdComponent.h"

class TIdIOHandler : public TIdComponent {
public:
  explicit TIdIOHandler(TIdBaseComponent* owner = nullptr) : TIdComponent(owner) {}
  // Derived transports call CloseTransport in their own destructor: it is
  // virtual, so the base cannot do it for them.
  ~TIdIOHandler() override = default;

  // The longest wait of one receive that the transport makes on its own
  // (the proxy negotiation inside a connect), in milliseconds, 0 for no
  // limit. A client passes its connection's ReadTimeout on before connecting.
  int ReadTimeout() const { return readTimeout_; }
  void SetReadTimeout(int milliseconds) { readTimeout_ = milliseconds; }

  virtual void PrepareAccepted() {}
  virtual void CloseTransport() {}
  // Time-out in milliseconds: Wait::Default (or 0) for the default, Wait::NoLimit for none.
  virtual void ConnectToHost(const std::string& host, int port, const std::string& localAddress, int localPort,
                             int portLow, int portHigh, int timeout) {
    (void)host, (void)port, (void)localAddress, (void)localPort, (void)portLow, (void)portHigh, (void)timeout;
  }
  virtual bool TransportConnected() = 0;
  virtual void OpenTransport() {}
  // Milliseconds, Wait::NoLimit for no limit; true when a receive may follow:
  // data can be read, or, without a limit, the receive itself blocks until it can.
  virtual bool WaitReadable(int milliseconds) = 0;
  // Called with count > 0 while the transport is connected (when it is not,
  // they may raise EIdClosedSocket). Each returns
  //   1 to count: the bytes moved; a send may take fewer than offered and is
  //      called again for the rest;
  //   0: the peer has closed (receive) or is gone (send);
  //   -1, or any negative: failure, its error left where the socket
  //      service's LastSocketError() reads it (errno, for the POSIX service).
  // Only a failure goes to the service: ShutDown and ConnectionAborted (and,
  // for a send, ConnectionReset) count as a lost connection, any other error
  // raises EIdSocketError. A receive may block until a byte or the close arrives.
  virtual int ReceiveInto(void* buffer, int count) = 0;
  virtual int SendFrom(const void* buffer, int count) = 0;

private:
  int readTimeout_ = 0;
};
