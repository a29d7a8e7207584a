#pragma once
// The socket service over POSIX sockets, the platform's own (PlatformStackClass).
// Platform error numbers are translated into the numbers of the socket error
// table (see ErrorNumberOfErrno); sends never raise SIGPIPE, descriptors are
// made close-on-exec, and interrupted calls are resumed.

#include "net/IdStack.h"

class TIdStackPosix : public TIdStack {
public:
  TIdStackPosix() = default;
  ~TIdStackPosix() override = default;

  void FillLocalAddresses() override;
  int AcceptConnection(int socket, std::string& ip, int& port) override;
  int BindSocket(int socket, int family, int port, const std::string& ip) override;
  int ReleaseSocket(int socket) override;
  int ConnectSocket(int socket, int family, int port, const std::string& ip) override;
  std::string AddressOfHost(const std::string& host) override;
  std::string HostName() override;
  std::string HostOfAddress(const std::string& address) override;
  int PortOfService(const std::string& service) override;
  pochta::StringList ServicesOfPort(int port) override;
  int ListenSocket(int socket, int backlog) override;
  int ReceiveSocket(int socket, void* buffer, int length, int flags) override;
  int ReceiveDatagramFrom(int socket, void* buffer, int length, int flags, std::string& ip, int& port) override;
  int WaitSockets(std::vector<int>* read, std::vector<int>* write, std::vector<int>* error,
                  int milliseconds) override;
  int SendSocket(int socket, const void* buffer, int length, int flags) override;
  int SendDatagramTo(int socket, const void* buffer, int length, int flags, const std::string& ip,
                     int port) override;
  int SetSocketOption(int socket, int level, int option, const void* value, int length) override;
  int NewSocket(int family, int type, int protocol) override;
  int ShutdownSocket(int socket, int how) override;
  // Numbers the table lacks but that stand for a system error of their own
  // (see ErrorNumberOfErrno) get the system's text instead of an empty one.
  std::string SocketErrorText(int number) override;
  int LastSocketError() override;
  void PeerAddressOf(int socket, int& family, std::string& ip, int& port) override;
  void LocalAddressOf(int socket, int& family, std::string& ip, int& port) override;
  int GetSocketOption(int socket, int level, int option, void* value, int& length) override;

  // The table's number for an errno value; an errno without an equivalent
  // keeps its own number, which lies below 10000 and so cannot clash.
  static int ErrorNumberOfErrno(int error);
  // The table's number for a failed name lookup (a getaddrinfo result; with
  // EAI_SYSTEM the errno value it left).
  static int ErrorNumberOfLookup(int lookupError, int error);
};

class TIdSocketListPosix : public TIdSocketList {
public:
  void Add(int descriptor) override;
  void Remove(int descriptor) override;
  int Count() const override { return count_; }
  int Items(int index) const override;
  bool Contains(int descriptor) const override;
  void Clear() override { count_ = 0; }

private:
  int descriptors_[MaxCount] = {};
  int count_ = 0;
};
