#include "net/IdSocksInfo.h"

#include "net/IdException.h"
#include "net/IdIOHandler.h"
#include "net/IdSocketDefs.h"
#include "net/IdStack.h"

namespace {
constexpr std::size_t kMostNameBytes = 255;

// A text that travels with one length byte, or up to a NUL: a longer one
// would go out with a wrong length, and a NUL would end it early, so that
// the proxy reads what follows as another field (a SOCKS 4A user "a", NUL,
// "b" names the host "b"). The message names the field, never its bytes.
void RequireField(const std::string& text, const char* what) {
  if (text.size() > kMostNameBytes) throw EIdUnsafeCommandArgument(std::string(what) + " is longer than 255 bytes.");
  if (text.find('\0') != std::string::npos) throw EIdUnsafeCommandArgument(std::string(what) + " holds a NUL byte.");
}

void RequirePort(int port) {
  if (port < 0 || port > 65535) throw EIdUnsafeCommandArgument("The SOCKS destination port is outside 0 to 65535.");
}

void AppendPort(std::string& bytes, int port) {
  bytes += static_cast<char>((port >> 8) & 0xFF);
  bytes += static_cast<char>(port & 0xFF);
}

void AppendCounted(std::string& bytes, const std::string& text) {
  bytes += static_cast<char>(text.size());
  bytes += text;
}

// A wait for one receive: the transport's ReadTimeout, 0 meaning no limit.
int ReceiveWait(const TIdIOHandler& transport) {
  return transport.ReadTimeout() > 0 ? transport.ReadTimeout() : Wait::NoLimit;
}
}  // namespace

TIdSocksInfo::TIdSocksInfo(TIdBaseComponent* owner) : TIdComponent(owner) {}

TIdSocksInfo::~TIdSocksInfo() = default;

void TIdSocksInfo::SetProxyTransport(TIdIOHandler* transport) {
  if (transport == proxyTransport_) return;
  if (proxyTransport_) RemoveFreeNotification(proxyTransport_);
  proxyTransport_ = transport;
  if (proxyTransport_) FreeNotification(proxyTransport_);
}

void TIdSocksInfo::Notification(TIdBaseComponent* gone) {
  if (gone == proxyTransport_) proxyTransport_ = nullptr;
  TIdComponent::Notification(gone);
}

void TIdSocksInfo::Assign(const TIdBaseComponent& source) {
  const auto* other = dynamic_cast<const TIdSocksInfo*>(&source);
  if (!other) throw pochta::AssignError(pochta::ClassNameOf(source), "TIdSocksInfo");
  if (other == this) return;
  version_ = other->version_;
  authentication_ = other->authentication_;
  host_ = other->host_;
  port_ = other->port_;
  username_ = other->username_;
  password_ = other->password_;
}

void TIdSocksInfo::ConnectThroughProxy(const std::string& host, int port) {
  switch (version_) {
    case svSocks4:
    case svSocks4A:
      NegotiateSocks4(host, port);
      break;
    case svSocks5:
      NegotiateSocks5(host, port);
      break;
    case svNoSocks:
      break;
  }
}

TIdIOHandler& TIdSocksInfo::Transport() const {
  if (!proxyTransport_) throw EIdSocksError("The SOCKS settings have no transport to negotiate through.");
  return *proxyTransport_;
}

void TIdSocksInfo::Send(const std::string& bytes) {
  TIdIOHandler& transport = Transport();
  const int count = static_cast<int>(bytes.size());
  int position = 0;
  while (position < count) {
    int n = transport.SendFrom(bytes.data() + position, count - position);
    if (n == 0) throw EIdConnClosedGracefully();
    if (n < 0) {
      GStack().CheckSocketResult(-1);
      // The error was no failure after all (a lost errno): do not spin on it.
      throw EIdClosedSocket();
    }
    position += n;
  }
}

void TIdSocksInfo::Receive(std::uint8_t* into, int count) {
  TIdIOHandler& transport = Transport();
  const int wait = ReceiveWait(transport);
  int got = 0;
  while (got < count) {
    if (!transport.WaitReadable(wait)) throw EIdReadTimeout();
    int n = transport.ReceiveInto(into + got, count - got);
    if (n == 0) throw EIdConnClosedGracefully();
    if (n < 0) {
      GStack().CheckSocketResult(-1);
      throw EIdClosedSocket();
    }
    got += n > count - got ? count - got : n;
  }
}

void TIdSocksInfo::ReceiveReply(std::uint8_t* into, int count) {
  try {
    Receive(into, count);
  } catch (const EIdException&) {
    throw EIdSocksServerRespondError();
  }
}

void TIdSocksInfo::CheckRequest(const std::string& host, int port) const {
  if (version_ == svNoSocks) return;
  RequireField(host, "The SOCKS destination host name");
  const bool login = version_ != svSocks5 || authentication_ == saUsernamePassword;
  if (login) RequireField(username_, "The SOCKS user name");
  if (version_ == svSocks5 && login) RequireField(password_.Value(), "The SOCKS password");
  RequirePort(port);
}

void TIdSocksInfo::NegotiateSocks4(const std::string& host, int port) {
  const bool proxyResolves = version_ == svSocks4A;
  CheckRequest(host, port);
  Transport();

  std::string request;
  request += '\x04';
  request += '\x01';
  AppendPort(request, port);
  if (proxyResolves) {
    request.append("\x00\x00\x00\x01", 4);
  } else {
    TIdStack& stack = GStack();
    const TIdInAddr address = stack.TextToAddress(stack.LookUpHost(host));
    request.append(reinterpret_cast<const char*>(address.data()), address.size());
  }
  request += username_;
  request += '\0';
  if (proxyResolves) {
    request += host;
    request += '\0';
  }
  Send(request);

  std::uint8_t reply[8];
  Receive(reply, sizeof reply);
  switch (reply[1]) {
    case 90:
      return;
    case 91:
      throw EIdSocksRequestFailed();
    case 92:
      throw EIdSocksRequestServerFailed();
    case 93:
      throw EIdSocksRequestIdentFailed();
    default:
      throw EIdSocksUnknownError();
  }
}

void TIdSocksInfo::NegotiateSocks5(const std::string& host, int port) {
  const bool login = authentication_ == saUsernamePassword;
  CheckRequest(host, port);
  Transport();

  const char method = login ? '\x02' : '\x00';
  Send(std::string{'\x05', '\x01', method});
  std::uint8_t answer[2];
  ReceiveReply(answer, sizeof answer);
  // Whatever answered is no SOCKS 5 proxy: its second byte means nothing.
  if (answer[0] != 5) throw EIdSocksServerRespondError();
  if (answer[1] != static_cast<std::uint8_t>(method)) throw EIdSocksAuthMethodError();

  if (login) {
    std::string request(1, '\x01');
    // One buffer, wiped however the send ends: a grown one would be freed
    // with the password in it.
    request.reserve(1 + 2 * (1 + kMostNameBytes));
    struct Wiped {
      std::string& bytes;
      ~Wiped() { pochta::WipeString(bytes); }
    } wiped{request};
    AppendCounted(request, username_);
    AppendCounted(request, password_.Value());
    Send(request);
    ReceiveReply(answer, sizeof answer);
    // The login has a version of its own, 1. Another is no answer to it, and
    // neither a refusal of the password nor leave to go on.
    if (answer[0] != 1) throw EIdSocksServerRespondError();
    if (answer[1] != 0) throw EIdSocksAuthError();
  }

  std::string request{'\x05', '\x01', '\x00', '\x03'};
  AppendCounted(request, host);
  AppendPort(request, port);
  Send(request);

  std::uint8_t reply[5];
  ReceiveReply(reply, sizeof reply);
  // The proxy spoke SOCKS 5 so far; a reply in another version is its failure.
  if (reply[0] != 5) throw EIdSocksServerGeneralError();
  switch (reply[1]) {
    case 0:
      break;
    case 1:
      throw EIdSocksServerGeneralError();
    case 2:
      throw EIdSocksServerPermissionError();
    case 3:
      throw EIdSocksServerNetUnreachableError();
    case 4:
      throw EIdSocksServerHostUnreachableError();
    case 5:
      throw EIdSocksServerConnectionRefusedError();
    case 6:
      throw EIdSocksServerTTLExpiredError();
    case 7:
      throw EIdSocksServerCommandError();
    case 8:
      throw EIdSocksServerAddressError();
    default:
      throw EIdSocksUnknownError();
  }

  // The bound address and port: read to their end and dropped, so that the
  // mail protocol's first byte is the first one it reads.
  int rest = 0;
  switch (reply[3]) {
    case 1:
      rest = 3 + 2;
      break;
    case 3:
      rest = reply[4] + 2;
      break;
    case 4:
      rest = 15 + 2;
      break;
    default:
      // Its length is unknown, so no count of bytes to skip would be right.
      throw EIdSocksUnknownError("Unknown address type " + std::to_string(reply[3]) +
                                 " in the socks server's reply.");
  }
  std::uint8_t bound[255 + 2];
  ReceiveReply(bound, rest);
}
