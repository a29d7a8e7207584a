#pragma once
// The socket service: the one process-wide object through which every
// component reaches the platform's sockets. The concrete class is chosen by
// StackClass() and created with the first component (see the end of this file).
//
// Most operations just forward to the platform and hand back what it returns
// (a descriptor, a count, or -1 on failure); error numbers are those of the
// socket error table (SocketErrors in IdSocketDefs.h: ConnectionRefused,
// 10061 "Connection refused.", and so on), whatever the platform's own
// numbers are. IPv4 only.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/StringList.h"

// An IPv4 address: four bytes in network order.
using TIdInAddr = std::array<std::uint8_t, 4>;

class TIdStack {
public:
  TIdStack() = default;
  virtual ~TIdStack();
  TIdStack(const TIdStack&) = delete;
  TIdStack& operator=(const TIdStack&) = delete;

  // Every IPv4 address of the local host name; a failed lookup raises.
  virtual void FillLocalAddresses() = 0;
  virtual std::string FirstLocalAddress();
  virtual const pochta::StringList& LocalAddresses();

  // Returns the new descriptor (or -1) and the peer's address and port.
  virtual int AcceptConnection(int socket, std::string& ip, int& port) = 0;
  // An empty address means any local address.
  virtual int BindSocket(int socket, int family, int port, const std::string& ip) = 0;
  virtual int ReleaseSocket(int socket) = 0;
  virtual int ConnectSocket(int socket, int family, int port, const std::string& ip) = 0;
  // The first IPv4 address of a name; a failed lookup raises EIdSocketError.
  virtual std::string AddressOfHost(const std::string& host) = 0;
  virtual std::string HostName() = 0;
  virtual std::string HostOfAddress(const std::string& address) = 0;
  // A service name's port, else the name as a decimal number; else EIdInvalidServiceName.
  virtual int PortOfService(const std::string& service) = 0;
  // A port's service name followed by its aliases; an empty list for an unknown port.
  virtual pochta::StringList ServicesOfPort(int port) = 0;
  virtual std::uint16_t HostToNet16(std::uint16_t value);
  virtual int ListenSocket(int socket, int backlog) = 0;
  virtual std::uint16_t NetToHost16(std::uint16_t value);
  virtual std::uint32_t HostToNet32(std::uint32_t value);
  virtual std::uint32_t NetToHost32(std::uint32_t value);
  // The count of bytes read; 0 once the peer has shut its side, -1 on failure.
  virtual int ReceiveSocket(int socket, void* buffer, int length, int flags) = 0;
  virtual int ReceiveDatagramFrom(int socket, void* buffer, int length, int flags, std::string& ip,
                                  int& port) = 0;
  // Each given list (any may be null) is refilled with its ready descriptors.
  // Wait in milliseconds, Wait::NoLimit for no limit. Returns the number ready, 0 on
  // time-out, or -1 on failure without raising. More than 64 descriptors in a
  // list raise EIdStackSetSizeExceeded.
  virtual int WaitSockets(std::vector<int>* read, std::vector<int>* write, std::vector<int>* error,
                          int milliseconds) = 0;
  virtual int SendSocket(int socket, const void* buffer, int length, int flags) = 0;
  virtual int SendDatagramTo(int socket, const void* buffer, int length, int flags, const std::string& ip,
                             int port) = 0;
  virtual int SetSocketOption(int socket, int level, int option, const void* value, int length) = 0;
  virtual int NewSocket(int family, int type, int protocol) = 0;
  virtual int ShutdownSocket(int socket, int how) = 0;
  // "Socket Error # <number>\r\n<text of the number>".
  virtual std::string SocketErrorText(int number);
  // This thread's most recent socket error number.
  virtual int LastSocketError() = 0;
  // Raise EIdSocketError on failure.
  virtual void PeerAddressOf(int socket, int& family, std::string& ip, int& port) = 0;
  virtual void LocalAddressOf(int socket, int& family, std::string& ip, int& port) = 0;
  virtual int GetSocketOption(int socket, int level, int option, void* value, int& length) = 0;
  virtual std::string AddressToText(const TIdInAddr& address);
  // Each of the first four "."-separated pieces must be an integer (else
  // ConvertError); its low eight bits become the byte.
  virtual TIdInAddr TextToAddress(const std::string& text);

  // "LOCALHOST" (any case) is 127.0.0.1 and a dotted address is itself, both
  // without a lookup; anything else goes to AddressOfHost.
  std::string LookUpHost(const std::string& host);
  // Four "."-separated decimal numbers from 0 to 255.
  static bool IsDottedAddress(const std::string& text);
  // False for any result but -1; true when the failure's error number is one of
  // `tolerated`; any other failure raises EIdSocketError.
  bool CheckSocketResult(int result, std::initializer_list<int> tolerated = {});
  [[noreturn]] void FailWithSocketError(int number);
  // A new IPv4 descriptor; EIdInvalidSocket when none can be made.
  int MakeSocket(int type, int protocol);

  // The number of the last failure that CheckSocketResult looked at, on any thread.
  int LastErrorNumber() const { return lastErrorNumber_.load(); }

  // The table's text of a number, empty when the number is not in it.
  static std::string TableText(int number);

protected:
  // The local address list, made on first use. Not used by this system and
  // not guarded against other threads.
  pochta::StringList& LocalAddressList();

private:
  std::atomic<int> lastErrorNumber_{0};
  std::unique_ptr<pochta::StringList> localAddresses_;
};

// The shared service lives while any TIdComponent does: the first component
// made creates it from StackClass(), the last one freed frees it.

// The service while a component lives, else nullptr.
TIdStack* StackInstance();
// The same for code that cannot go on without it; EIdException "No socket
// service." when there is none.
TIdStack& GStack();

// The factory of the service's class: PlatformStackClass() unless a program
// or test sets another, which takes effect with the next service made.
using TIdStackClass = std::function<std::unique_ptr<TIdStack>()>;
void SetStackClass(TIdStackClass stackClass);
TIdStackClass StackClass();
// The platform's own service class, defined by the platform's unit.
TIdStackClass PlatformStackClass();

// Each TIdComponent calls these as it is made and destroyed; the count and
// the service change under one lock. A failing service start propagates and
// leaves the caller uncounted.
void AcquireStack();
void ReleaseStack();
int StackUserCount();

// Descriptors gathered for a wait, capped at 64: a 65th add, or an index
// outside the list, raises EIdStackSetSizeExceeded. Removal fills the gap with
// the last entry, so the order is not kept.
class TIdSocketList {
public:
  static constexpr int MaxCount = 64;

  TIdSocketList() = default;
  virtual ~TIdSocketList() = default;
  TIdSocketList(const TIdSocketList&) = delete;
  TIdSocketList& operator=(const TIdSocketList&) = delete;

  virtual void Add(int descriptor) = 0;
  virtual void Remove(int descriptor) = 0;
  virtual int Count() const = 0;
  virtual int Items(int index) const = 0;
  virtual bool Contains(int descriptor) const = 0;
  virtual void Clear() = 0;
};
