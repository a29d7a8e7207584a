#pragma once
// The socket transport: opens a TCP connection to a host and port (resolving
// the name, binding the local end, optionally without the Nagle delay,
// optionally with a time-out run on a worker thread), waits for data, and
// passes receives and sends through. It makes and owns its socket handle.

#include <memory>
#include <string>

#include "net/IdIOHandler.h"

class TIdSocketHandle;

class TIdIOHandlerSocket : public TIdIOHandler {
public:
  explicit TIdIOHandlerSocket(TIdBaseComponent* owner = nullptr);
  ~TIdIOHandlerSocket() override;

  // False turns off the TCP send delay before connecting.
  bool UseNagle() const { return useNagle_; }
  void SetUseNagle(bool value) { useNagle_ = value; }
  // Made by the first OpenTransport; nullptr before.
  TIdSocketHandle* SocketHandle() const { return socketHandle_.get(); }

  // The proxy settings (SocksInfo) come with SOCKS support; until then every
  // connect goes straight to the host.

  void CloseTransport() override;
  void ConnectToHost(const std::string& host, int port, const std::string& localAddress, int localPort,
                     int portLow, int portHigh, int timeout) override;
  bool TransportConnected() override;
  void OpenTransport() override;
  bool WaitReadable(int milliseconds) override;
  int ReceiveInto(void* buffer, int count) override;
  int SendFrom(const void* buffer, int count) override;

private:
  void ConnectWithTimeout(int timeout);

  std::unique_ptr<TIdSocketHandle> socketHandle_;
  bool useNagle_ = true;
};
