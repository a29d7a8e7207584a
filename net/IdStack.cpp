/*
 * Holds the process-wide socket service and the parts of TIdStack that do not touch the platform.
 * One StackState, a function-local static, keeps a mutex, the count of live users, the service
 * object and the factory that makes it. AcquireStack makes the service for the first user and
 * ReleaseStack frees it after the last, each under the mutex, and StackInstance and GStack read it
 * the same way. The byte-order helpers place bytes by shifting, so their result does not depend on
 * the host's byte order. Dotted addresses are split with NextPiece, and CheckSocketResult turns a
 * -1 result into a recorded error number that is either tolerated or raised.
 */
#include "net/IdStack.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string_view>

#include "net/IdException.h"
#include "net/IdSocketDefs.h"
#include "platform/ByteText.h"

using pochta::StringList;

namespace {
// The process-wide state behind the socket service; made before main runs.
struct StackState {
  std::mutex lock;
  int users = 0;
  std::unique_ptr<TIdStack> instance;
  TIdStackClass stackClass = PlatformStackClass();
};

StackState& State() {
  // A function-local static is built on the first call, so code that reaches the state during
  // static initialization still finds it constructed.
  static StackState state;
  return state;
}
// Calling State() during static initialization builds the state before main runs, ahead of any
// component.
[[maybe_unused]] const bool kStateMadeAtStart = (State(), true);

// The text up to the first '.', and `rest` moved past that dot; without a
// dot, the whole text, leaving `rest` empty.
std::string_view NextPiece(std::string_view& rest) {
  const std::size_t dot = rest.find('.');
  const std::string_view piece = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return piece;
}
}  // namespace

TIdStack::~TIdStack() = default;

TIdStack* StackInstance() {
  // The lock keeps this read from racing AcquireStack or ReleaseStack while they replace the
  // pointer; the pointer stays valid only while some component still holds a count.
  std::lock_guard guard(State().lock);
  return State().instance.get();
}

TIdStack& GStack() {
  TIdStack* stack = StackInstance();
  if (!stack) throw EIdException("No socket service.");
  return *stack;
}

void SetStackClass(TIdStackClass stackClass) {
  std::lock_guard guard(State().lock);
  State().stackClass = std::move(stackClass);
}

TIdStackClass StackClass() {
  std::lock_guard guard(State().lock);
  return State().stackClass;
}

void AcquireStack() {
  StackState& state = State();
  std::lock_guard guard(state.lock);
  // Only the first user makes the service. With no factory set, the count still rises and the
  // service stays null, so GStack raises; if the factory throws, the increment is skipped and the
  // guard releases the lock.
  if (state.users == 0 && state.stackClass) state.instance = state.stackClass();
  ++state.users;
}

void ReleaseStack() {
  StackState& state = State();
  std::lock_guard guard(state.lock);
  // The user that brings the count back to zero destroys the service under the lock; the next
  // AcquireStack makes a fresh one from whatever factory is set by then.
  if (--state.users == 0) state.instance.reset();
}

int StackUserCount() {
  std::lock_guard guard(State().lock);
  return State().users;
}

StringList& TIdStack::LocalAddressList() {
  // Made on the first call and kept for the object's life.
  if (!localAddresses_) localAddresses_ = std::make_unique<StringList>();
  return *localAddresses_;
}

std::string TIdStack::FirstLocalAddress() {
  const StringList& list = LocalAddresses();
  // An empty list gives an empty string instead of raising.
  return list.Empty() ? std::string() : list[0];
}

const StringList& TIdStack::LocalAddresses() {
  // Refills the list on every call, so the result follows the host's current addresses and a
  // failed lookup raises here.
  FillLocalAddresses();
  return LocalAddressList();
}

std::uint16_t TIdStack::HostToNet16(std::uint16_t value) {
  // Lays the bytes out most significant first and copies them into the result's memory: 0x1234 is
  // stored as the bytes 12 34, which a little-endian host reads back as 0x3412 and a big-endian
  // host as 0x1234.
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  std::uint16_t out;
  std::copy(bytes, bytes + 2, reinterpret_cast<std::uint8_t*>(&out));
  return out;
}

std::uint16_t TIdStack::NetToHost16(std::uint16_t value) {
  // Reads the two memory bytes as most significant first, which undoes HostToNet16 on any host.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::uint32_t TIdStack::HostToNet32(std::uint32_t value) {
  // The same layout as HostToNet16 over four bytes: 0x0A000001 is stored as 0A 00 00 01.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  std::uint32_t out;
  std::copy(bytes, bytes + 4, reinterpret_cast<std::uint8_t*>(&out));
  return out;
}

std::uint32_t TIdStack::NetToHost32(std::uint32_t value) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&value);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::string TIdStack::TableText(int number) {
  using namespace SocketErrors;
  // Any number not listed falls to the default and gives an empty text.
  switch (number) {
    case Interrupted: return "Interrupted system call.";
    case BadDescriptor: return "Bad file number.";
    case AccessDenied: return "Access denied.";
    case BadAddress: return "Bad address.";
    case InvalidArgument: return "Invalid argument.";
    case TooManyOpenFiles: return "Too many open files.";
    case WouldBlock: return "Operation would block. ";
    case InProgress: return "Operation now in progress.";
    case AlreadyInProgress: return "Operation already in progress.";
    case NotASocket: return "Socket operation on non-socket.";
    case DestinationRequired: return "Destination address required.";
    case MessageTooLong: return "Message too long.";
    case WrongProtocolType: return "Protocol wrong type for socket.";
    case BadProtocolOption: return "Bad protocol option.";
    case ProtocolNotSupported: return "Protocol not supported.";
    case SocketTypeNotSupported: return "Socket type not supported.";
    case OperationNotSupported: return "Operation not supported on socket.";
    case ProtocolFamilyNotSupported: return "Protocol family not supported.";
    case AddressFamilyNotSupported: return "Address family not supported by protocol family.";
    case AddressInUse: return "Address already in use.";
    case AddressNotAvailable: return "Cannot assign requested address.";
    case NetworkDown: return "Network is down.";
    case NetworkUnreachable: return "Network is unreachable.";
    case NetworkReset: return "Net dropped connection or reset.";
    case ConnectionAborted: return "Software caused connection abort.";
    case ConnectionReset: return "Connection reset by peer.";
    case NoBufferSpace: return "No buffer space available.";
    case AlreadyConnected: return "Socket is already connected.";
    case NotConnected: return "Socket is not connected.";
    case ShutDown: return "Cannot send or receive after socket is closed.";
    case TooManyReferences: return "Too many references, cannot splice.";
    case TimedOut: return "Connection timed out.";
    case ConnectionRefused: return "Connection refused.";
    case TooManySymbolicLinks: return "Too many levels of symbolic links.";
    case NameTooLong: return "File name too long.";
    case HostDown: return "Host is down.";
    case NoRouteToHost: return "No route to host.";
    case DirectoryNotEmpty: return "Directory not empty";
    case HostNotFound: return "Host not found.";
    default: return {};
  }
}

std::string TIdStack::SocketErrorText(int number) {
  // A number missing from the table still yields the first line, followed by empty text.
  return pochta::Format(IdTexts::SocketError, number, TableText(number).c_str());
}

std::string TIdStack::AddressToText(const TIdInAddr& address) {
  return pochta::Format("%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
}

TIdInAddr TIdStack::TextToAddress(const std::string& text) {
  std::string_view rest = text;
  TIdInAddr address{};
  for (std::uint8_t& byte : address) byte = static_cast<std::uint8_t>(pochta::RequireDecimalOrHex(NextPiece(rest)) & 0xFF);
  return address;
}

std::string TIdStack::LookUpHost(const std::string& host) {
  // The name check runs first, then a dotted form is returned unchanged, so neither reaches the
  // resolver.
  if (pochta::EqualsNoCase(host, "LOCALHOST")) return "127.0.0.1";
  if (IsDottedAddress(host)) return host;
  return AddressOfHost(host);
}

bool TIdStack::IsDottedAddress(const std::string& text) {
  std::string_view rest = text;
  std::string_view pieces[4];
  // The first three pieces end at dots and the fourth takes all the rest, so extra dots land in
  // the fourth piece and fail the digit test; "1.2.3" leaves the fourth piece empty and fails too.
  for (int i = 0; i < 3; ++i) pieces[i] = NextPiece(rest);
  pieces[3] = rest;
  return std::all_of(std::begin(pieces), std::end(pieces), [](std::string_view piece) {
    // Digits only, so signs and spaces fail before parsing; from_chars then rejects numbers too
    // large for an int and the last test caps at 255. Leading zeros pass: "010" counts as 10.
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    int value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    return error == std::errc() && value <= 255;
  });
}

bool TIdStack::CheckSocketResult(int result, std::initializer_list<int> tolerated) {
  // Any result other than -1 counts as success and leaves the recorded error number alone.
  if (result != -1) return false;
  const int number = LastSocketError();
  // Recorded before the tolerance test, so tolerated failures also show through LastErrorNumber.
  lastErrorNumber_ = number;
  if (std::find(tolerated.begin(), tolerated.end(), number) != tolerated.end()) return true;
  // FailWithSocketError never returns, so no value is needed after it.
  FailWithSocketError(number);
}

void TIdStack::FailWithSocketError(int number) { throw EIdSocketError::CreateWithCode(number, SocketErrorText(number)); }

int TIdStack::MakeSocket(int type, int protocol) {
  // The family is always IPv4; NewSocket's -1 becomes an exception instead of a returned
  // descriptor.
  const int descriptor = NewSocket(AddressFamily::IPv4, type, protocol);
  if (descriptor == -1) throw EIdInvalidSocket();
  return descriptor;
}
