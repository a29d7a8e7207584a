/*
 * Implements the socket service over POSIX sockets for IPv4. Failures come back as -1 with errno
 * set, either by the system call or by helpers such as MakeAddress and CheckFamily, and
 * LastSocketError turns errno into the socket error table's number through kErrnoNumbers; resolver
 * failures go through ErrorNumberOfLookup and are raised at once. Calls the system may interrupt
 * are repeated through Resumed, an interrupted connect is waited out, and WaitSockets gives
 * select-like results using poll. New and accepted descriptors are close-on-exec, and sends never
 * raise SIGPIPE.
 */
#include "net/IdStackPosix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "net/IdException.h"
#include "net/IdSocketDefs.h"
#include "platform/ByteText.h"

using pochta::StringList;

namespace {

// errno values and the socket error numbers that mean the same. EPIPE (a send
// after this end shut down, or on a connection the peer has reset) is the
// "cannot send after socket is closed" case.
constexpr std::pair<int, int> kErrnoNumbers[] = {
    {EINTR, SocketErrors::Interrupted},
    {EBADF, SocketErrors::BadDescriptor},
    {EACCES, SocketErrors::AccessDenied},
    {EPERM, SocketErrors::AccessDenied},
    {EFAULT, SocketErrors::BadAddress},
    {EINVAL, SocketErrors::InvalidArgument},
    {EMFILE, SocketErrors::TooManyOpenFiles},
    {ENFILE, SocketErrors::TooManyOpenFiles},
    {EAGAIN, SocketErrors::WouldBlock},
    {EINPROGRESS, SocketErrors::InProgress},
    {EALREADY, SocketErrors::AlreadyInProgress},
    {ENOTSOCK, SocketErrors::NotASocket},
    {EDESTADDRREQ, SocketErrors::DestinationRequired},
    {EMSGSIZE, SocketErrors::MessageTooLong},
    {EPROTOTYPE, SocketErrors::WrongProtocolType},
    {ENOPROTOOPT, SocketErrors::BadProtocolOption},
    {EPROTONOSUPPORT, SocketErrors::ProtocolNotSupported},
    {ESOCKTNOSUPPORT, SocketErrors::SocketTypeNotSupported},
    {EOPNOTSUPP, SocketErrors::OperationNotSupported},
    {EPFNOSUPPORT, SocketErrors::ProtocolFamilyNotSupported},
    {EAFNOSUPPORT, SocketErrors::AddressFamilyNotSupported},
    {EADDRINUSE, SocketErrors::AddressInUse},
    {EADDRNOTAVAIL, SocketErrors::AddressNotAvailable},
    {ENETDOWN, SocketErrors::NetworkDown},
    {ENETUNREACH, SocketErrors::NetworkUnreachable},
    {ENETRESET, SocketErrors::NetworkReset},
    {ECONNABORTED, SocketErrors::ConnectionAborted},
    {ECONNRESET, SocketErrors::ConnectionReset},
    {ENOBUFS, SocketErrors::NoBufferSpace},
    {ENOMEM, SocketErrors::NoBufferSpace},
    {EISCONN, SocketErrors::AlreadyConnected},
    {ENOTCONN, SocketErrors::NotConnected},
    {ESHUTDOWN, SocketErrors::ShutDown},
    {EPIPE, SocketErrors::ShutDown},
    {ETOOMANYREFS, SocketErrors::TooManyReferences},
    {ETIMEDOUT, SocketErrors::TimedOut},
    {ECONNREFUSED, SocketErrors::ConnectionRefused},
    {ELOOP, SocketErrors::TooManySymbolicLinks},
    {ENAMETOOLONG, SocketErrors::NameTooLong},
    {EHOSTDOWN, SocketErrors::HostDown},
    {EHOSTUNREACH, SocketErrors::NoRouteToHost},
    {ENOTEMPTY, SocketErrors::DirectoryNotEmpty},
};

// Because these match, the family, type and shutdown mode are handed to the system calls without
// translation.
static_assert(AddressFamily::IPv4 == AF_INET && SocketType::Stream == SOCK_STREAM &&
                  ShutdownMode::Send == SHUT_WR && ShutdownMode::Both == SHUT_RDWR,
              "the service hands these to the system unchanged");

// Both flavours of strerror_r: the GNU one returns the text, the XSI one fills the buffer.
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }
// The XSI form returns 0 on success; any other result leaves the text empty.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) { return result == 0 ? buffer : ""; }

// Fills out from a port and dotted text. On failure it returns false with errno set, so callers
// can just return -1 and LastSocketError reports the cause.
bool MakeAddress(const std::string& ip, int port, bool emptyIsAny, sockaddr_in& out) {
  // Zero-filled first, so the padding bytes reach the system as zeros.
  out = {};
  out.sin_family = AF_INET;
  // A port outside 0 to 65535 is EINVAL, which LastSocketError maps to InvalidArgument.
  if (port < 0 || port > 65535) {
    errno = EINVAL;
    return false;
  }
  out.sin_port = htons(static_cast<std::uint16_t>(port));
  // Only when emptyIsAny is set (binding) does an empty address mean any local address; connects
  // and sends pass false and fail below.
  if (ip.empty() && emptyIsAny) {
    out.sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  // Only our own dotted form: inet_pton reads leading zeros differently, and
  // an empty peer address must not quietly mean this host.
  if (!TIdStack::IsDottedAddress(ip)) {
    // EADDRNOTAVAIL maps to AddressNotAvailable.
    errno = EADDRNOTAVAIL;
    return false;
  }
  std::string rest = ip;
  std::uint8_t bytes[4];
  for (std::uint8_t& byte : bytes) {
    const std::size_t dot = rest.find('.');
    byte = static_cast<std::uint8_t>(std::stoi(rest.substr(0, dot)));
    rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
  }
  // The bytes are in text order, which is network order.
  std::memcpy(&out.sin_addr, bytes, 4);
  return true;
}

bool CheckFamily(int family) {
  if (family == AF_INET) return true;
  errno = EAFNOSUPPORT;
  return false;
}

std::string TextOf(const in_addr& address) {
  char text[INET_ADDRSTRLEN];
  // A failed conversion gives an empty string rather than raising.
  return inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

// Repeats the call while it fails with EINTR; any other result, including other failures, is
// returned with errno as the call left it.
template <typename Call>
auto Resumed(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace

TIdStackClass PlatformStackClass() {
  return []() -> std::unique_ptr<TIdStack> { return std::make_unique<TIdStackPosix>(); };
}

// EWOULDBLOCK is folded into EAGAIN so both match one row, and the first matching row wins. An
// errno with no row is returned unchanged, and SocketErrorText later describes it with the
// system's own text.
int TIdStackPosix::ErrorNumberOfErrno(int error) {
  if (error == EWOULDBLOCK) error = EAGAIN;
  for (const auto& [system, number] : kErrnoNumbers)
    if (system == error) return number;
  return error;
}

int TIdStackPosix::ErrorNumberOfLookup(int lookupError, int error) {
  // error must be the errno read right after the lookup call; it is used only for EAI_SYSTEM.
  switch (lookupError) {
    case 0: return 0;
    case EAI_AGAIN: return SocketErrors::TryAgain;
    case EAI_SYSTEM: return ErrorNumberOfErrno(error);
    case EAI_MEMORY: return SocketErrors::NoBufferSpace;
    case EAI_NONAME:
    case EAI_FAIL:
#ifdef EAI_NODATA
    case EAI_NODATA:  // the name exists but has no address
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:  // ... or no IPv4 address
#endif
      return SocketErrors::HostNotFound;
    default: return SocketErrors::InvalidArgument;  // a malformed request
  }
}

std::string TIdStackPosix::SocketErrorText(int number) {
  // Raw errno values passed through by ErrorNumberOfErrno fall below SocketErrors::Base and miss
  // the table, so they get the system's text; every other number uses the table.
  if (number > 0 && number < SocketErrors::Base && TableText(number).empty()) {
    char buffer[256] = "";
    return pochta::Format(IdTexts::SocketError, number, ErrorText(strerror_r(number, buffer, sizeof buffer), buffer));
  }
  return TIdStack::SocketErrorText(number);
}

int TIdStackPosix::LastSocketError() { return ErrorNumberOfErrno(errno); }

void TIdStackPosix::FillLocalAddresses() {
  StringList& list = LocalAddressList();
  // Cleared first, so a failed lookup leaves an empty list behind when it raises.
  list.Clear();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(HostName().c_str(), nullptr, &hints, &found);
  // errno is read right away, before anything can change it; on failure found was never allocated,
  // so nothing is freed.
  if (result != 0) FailWithSocketError(ErrorNumberOfLookup(result, errno));
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const std::string text = TextOf(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
    // The resolver may return one address more than once; only its first appearance is kept, in
    // the order returned.
    if (list.IndexOf(text) < 0) list.Add(text);
  }
  freeaddrinfo(found);
}

int TIdStackPosix::AcceptConnection(int socket, std::string& ip, int& port) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // SOCK_CLOEXEC keeps the new descriptor out of programs this process runs; an accept interrupted
  // by a signal is retried.
  const int result =
      Resumed([&] { return accept4(socket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC); });
  // The peer's address and port are written only on success; on failure the caller's values stay
  // as they were.
  if (result != -1) {
    ip = TextOf(peer.sin_addr);
    port = ntohs(peer.sin_port);
  }
  return result;
}

int TIdStackPosix::BindSocket(int socket, int family, int port, const std::string& ip) {
  sockaddr_in address;
  if (!CheckFamily(family) || !MakeAddress(ip, port, true, address)) return -1;
  return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int TIdStackPosix::ReleaseSocket(int socket) {
  // Not resumed after EINTR: Linux has released the descriptor by then.
  return close(socket);
}

int TIdStackPosix::ConnectSocket(int socket, int family, int port, const std::string& ip) {
  sockaddr_in address;
  // An empty peer address fails here with EADDRNOTAVAIL instead of meaning any address.
  if (!CheckFamily(family) || !MakeAddress(ip, port, false, address)) return -1;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  if (errno != EINTR) return -1;
  // An interrupted connect goes on in the background; wait for its outcome.
  pollfd p{socket, POLLOUT, 0};
  // A wait of -1 has no limit; the socket turns writable once the background attempt ends either
  // way.
  if (Resumed([&] { return poll(&p, 1, -1); }) == -1) return -1;
  int error = 0;
  socklen_t length = sizeof error;
  // SO_ERROR holds the connect's own outcome; copying it into errno lets LastSocketError report
  // it, for example as ConnectionRefused.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == -1) return -1;
  if (error == 0) return 0;
  errno = error;
  return -1;
}

std::string TIdStackPosix::AddressOfHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) FailWithSocketError(ErrorNumberOfLookup(result, errno));
  // A zero getaddrinfo result has at least one entry; only the first address is returned, copied
  // out before the list is freed.
  const std::string text = TextOf(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  freeaddrinfo(found);
  return text;
}

std::string TIdStackPosix::HostName() {
  char name[251] = "";
  // On failure the name is empty. Only 250 bytes are offered and slot 250 is set to NUL, since a
  // truncated name may come back unterminated.
  if (gethostname(name, 250) != 0) return {};
  name[250] = '\0';
  return std::string(name, std::strlen(name));
}

std::string TIdStackPosix::HostOfAddress(const std::string& address) {
  sockaddr_in a;
  // The port is irrelevant here; an empty or non-dotted address raises AddressNotAvailable.
  if (!MakeAddress(address, 0, false, a)) FailWithSocketError(LastSocketError());
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address with no name a failure instead of returning its numeric text.
  const int result =
      getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (result != 0) FailWithSocketError(ErrorNumberOfLookup(result, errno));
  return host;
}

int TIdStackPosix::PortOfService(const std::string& service) {
  servent entry;
  servent* found = nullptr;
  char buffer[1024];
  // A null protocol matches the service under any protocol; s_port is in network order, hence
  // ntohs.
  if (getservbyname_r(service.c_str(), nullptr, &entry, buffer, sizeof buffer, &found) == 0 && found)
    return ntohs(static_cast<std::uint16_t>(found->s_port));
  int port = 0;
  const auto [end, error] = std::from_chars(service.data(), service.data() + service.size(), port);
  // Otherwise the whole text must parse as a number: "110" gives 110, while "", "110x" and an
  // unknown name raise.
  if (service.empty() || error != std::errc() || end != service.data() + service.size())
    throw EIdInvalidServiceName(pochta::Format(IdTexts::InvalidServiceName, service.c_str()));
  return port;
}

StringList TIdStackPosix::ServicesOfPort(int port) {
  StringList names;
  servent entry;
  servent* found = nullptr;
  char buffer[1024];
  // An out-of-range port returns the empty list without a lookup.
  if (port < 0 || port > 65535) return names;
  // getservbyport_r takes the port already in network order.
  const int netPort = htons(static_cast<std::uint16_t>(port));
  if (getservbyport_r(netPort, nullptr, &entry, buffer, sizeof buffer, &found) == 0 && found) {
    // The official name comes first, then each alias up to the null entry.
    names.Add(found->s_name);
    for (char** alias = found->s_aliases; alias && *alias; ++alias) names.Add(*alias);
  }
  return names;
}

int TIdStackPosix::ListenSocket(int socket, int backlog) { return listen(socket, backlog); }

int TIdStackPosix::ReceiveSocket(int socket, void* buffer, int length, int flags) {
  // A negative length would become a huge size_t in the cast, so it fails with EINVAL first.
  if (length < 0) return errno = EINVAL, -1;
  // Interrupted receives are retried, so -1 never means EINTR here.
  return static_cast<int>(Resumed([&] { return recv(socket, buffer, static_cast<std::size_t>(length), flags); }));
}

int TIdStackPosix::ReceiveDatagramFrom(int socket, void* buffer, int length, int flags, std::string& ip, int& port) {
  if (length < 0) return errno = EINVAL, -1;
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const auto result = Resumed([&] {
    return recvfrom(socket, buffer, static_cast<std::size_t>(length), flags, reinterpret_cast<sockaddr*>(&from),
                    &fromLength);
  });
  if (result != -1) {
    // The sender's fields are written only on success.
    ip = TextOf(from.sin_addr);
    port = ntohs(from.sin_port);
  }
  return static_cast<int>(result);
}

int TIdStackPosix::WaitSockets(std::vector<int>* read, std::vector<int>* write, std::vector<int>* error,
                               int milliseconds) {
  std::vector<int>* lists[3] = {read, write, error};
  // The 64-entry limit is checked before anything is polled, so an oversized list raises with
  // every list untouched.
  for (const std::vector<int>* list : lists)
    if (list && list->size() > static_cast<std::size_t>(TIdSocketList::MaxCount)) throw EIdStackSetSizeExceeded();
  // poll, not select: select writes out of bounds for descriptors above 1023.
  // Readiness as select reports it: readable includes a hang-up or error,
  // writable an error.
  constexpr short kEvents[3] = {POLLIN, POLLOUT, POLLPRI};
  // POLLHUP and POLLERR are reported even when not asked for, so this mask decides which lists
  // count them; the error list watches POLLPRI, urgent data, as select's exception set does.
  constexpr short kReady[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLERR, POLLPRI};
  std::vector<pollfd> polled;
  // One pollfd per entry, in the order read, write, error; a descriptor in two lists gets two
  // entries, and the loop below walks them in the same order.
  for (int i = 0; i < 3; ++i)
    if (lists[i])
      for (const int descriptor : *lists[i]) polled.push_back({descriptor, kEvents[i], 0});

  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so each retry after EINTR waits only the time left; a negative
  // time other than Wait::NoLimit counts as 0.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
  int result;
  for (;;) {
    int wait = -1;
    if (milliseconds != Wait::NoLimit) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of becoming an early 0 wait.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<int>(std::max<decltype(left)>(left, 0));
    }
    result = poll(polled.data(), polled.size(), wait);
    if (result != -1 || errno != EINTR) break;
  }
  // On failure the lists are left as they were.
  if (result == -1) return -1;
  // A descriptor that is not open fails the whole wait, as select does.
  if (std::any_of(polled.begin(), polled.end(), [](const pollfd& p) { return p.revents & POLLNVAL; })) {
    errno = EBADF;
    return -1;
  }
  // Each list is rebuilt from its own slice of polled. Example: read {5, 7} and write {7}, with 7
  // readable and writable, leave read {7} and write {7} and return 2, since a descriptor counts
  // once per list it is ready in.
  int ready = 0;
  std::size_t next = 0;
  for (int i = 0; i < 3; ++i) {
    if (!lists[i]) continue;
    std::vector<int> kept;
    for (std::size_t n = 0; n < lists[i]->size(); ++n, ++next)
      if (polled[next].revents & kReady[i]) kept.push_back(polled[next].fd);
    ready += static_cast<int>(kept.size());
    *lists[i] = std::move(kept);
  }
  return ready;
}

int TIdStackPosix::SendSocket(int socket, const void* buffer, int length, int flags) {
  // A negative length fails before the cast to size_t.
  if (length < 0) return errno = EINVAL, -1;
  // MSG_NOSIGNAL: a peer that has gone must not end the process with SIGPIPE.
  return static_cast<int>(
      Resumed([&] { return send(socket, buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL); }));
}

int TIdStackPosix::SendDatagramTo(int socket, const void* buffer, int length, int flags, const std::string& ip,
                                  int port) {
  sockaddr_in to;
  if (length < 0) return errno = EINVAL, -1;
  // An empty or non-dotted destination fails with EADDRNOTAVAIL.
  if (!MakeAddress(ip, port, false, to)) return -1;
  return static_cast<int>(Resumed([&] {
    return sendto(socket, buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }));
}

int TIdStackPosix::SetSocketOption(int socket, int level, int option, const void* value, int length) {
  if (length < 0) return errno = EINVAL, -1;
  return setsockopt(socket, level, option, value, static_cast<socklen_t>(length));
}

int TIdStackPosix::NewSocket(int family, int type, int protocol) {
  // SOCK_CLOEXEC is added to whatever type is asked for, as accept4 does for accepted sockets.
  return socket(family, type | SOCK_CLOEXEC, protocol);
}

int TIdStackPosix::ShutdownSocket(int socket, int how) { return shutdown(socket, how); }

void TIdStackPosix::PeerAddressOf(int socket, int& family, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // No number is tolerated, so any failure raises and the outputs are set only after success.
  CheckSocketResult(getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length));
  family = address.sin_family;
  ip = TextOf(address.sin_addr);
  port = ntohs(address.sin_port);
}

void TIdStackPosix::LocalAddressOf(int socket, int& family, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  CheckSocketResult(getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length));
  family = address.sin_family;
  ip = TextOf(address.sin_addr);
  port = ntohs(address.sin_port);
}

int TIdStackPosix::GetSocketOption(int socket, int level, int option, void* value, int& length) {
  if (length < 0) return errno = EINVAL, -1;
  // length carries the buffer size in and the option's size out; it is updated only on success.
  socklen_t size = static_cast<socklen_t>(length);
  const int result = getsockopt(socket, level, option, value, &size);
  if (result == 0) length = static_cast<int>(size);
  return result;
}

void TIdSocketListPosix::Add(int descriptor) {
  // A 65th add raises and leaves the list unchanged.
  if (count_ >= MaxCount) throw EIdStackSetSizeExceeded();
  descriptors_[count_++] = descriptor;
}

void TIdSocketListPosix::Remove(int descriptor) {
  for (int i = 0; i < count_; ++i)
    if (descriptors_[i] == descriptor) {
      // The last entry moves into the gap: removing 3 from [3, 5, 9] leaves [9, 5]. Only the first
      // match goes, and a descriptor not present changes nothing.
      descriptors_[i] = descriptors_[--count_];
      return;
    }
}

int TIdSocketListPosix::Items(int index) const {
  if (index < 0 || index >= count_) throw EIdStackSetSizeExceeded();
  return descriptors_[index];
}

bool TIdSocketListPosix::Contains(int descriptor) const {
  // Only the first count_ slots are searched, so values left beyond them never match.
  return std::find(descriptors_, descriptors_ + count_, descriptor) != descriptors_ + count_;
}
