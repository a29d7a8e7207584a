#pragma once
// The socket transport. Connecting resolves the host, binds the local end and
// reaches the port over TCP, with optional extras: no Nagle delay, a time-out
// (the connect then runs on a worker thread), a SOCKS proxy. Afterwards it
// waits for data and passes receives and sends through. It makes and owns its
// socket handle and its own proxy settings object; a settings component with
// an owner is only referred to.

#include <memory>
#include <string>

#include "net/IdIOHandler.h"

class TIdSocketHandle;
class TIdSocksInfo;

class TIdIOHandlerSocket : public TIdIOHandler {
public:
  explicit TIdIOHandlerSocket(TIdBaseComponent* owner = nullptr);
  ~TIdIOHandlerSocket() override;

  // Set to false before connecting to disable Nagle's algorithm, so small sends leave at once.
  bool UseNagle() const { return useNagle_; }
  void SetUseNagle(bool value) { useNagle_ = value; }
  // Made by the first OpenTransport; nullptr before.
  TIdSocketHandle* SocketHandle() const { return socketHandle_.get(); }

  // The proxy settings, made on first access when none are set. A settings
  // component that has an owner is only referred to (and forgotten when it
  // is destroyed); one without an owner has its settings copied into the
  // transport's own object; nullptr forgets the settings. The settings in
  // use always negotiate through this transport.
  TIdSocksInfo* SocksInfo();
  void SetSocksInfo(TIdSocksInfo* settings);

  void CloseTransport() override;
  void ConnectToHost(const std::string& host, int port, const std::string& localAddress, int localPort,
                     int portLow, int portHigh, int timeout) override;
  bool TransportConnected() override;
  void OpenTransport() override;
  bool WaitReadable(int milliseconds) override;
  int ReceiveInto(void* buffer, int count) override;
  int SendFrom(const void* buffer, int count) override;

protected:
  void Notification(TIdBaseComponent* gone) override;

private:
  void ConnectWithTimeout(int timeout);
  TIdSocksInfo& OwnSocksInfo();

  std::unique_ptr<TIdSocketHandle> socketHandle_;
  bool useNagle_ = true;
  std::unique_ptr<TIdSocksInfo> ownSocksInfo_;
  TIdSocksInfo* socksInfo_ = nullptr;  // ownSocksInfo_, a handed-in one, or none
};
