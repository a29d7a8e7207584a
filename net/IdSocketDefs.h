#pragma once
// The numbers the connection layer passes around, named once. The socket
// service takes and gives these whatever the platform's own values are.

// The socket error table: every failure a socket call reports is one of
// these (TIdStack::TableText has their texts), or an errno value of its own
// below Base.
namespace SocketErrors {
inline constexpr int Base = 10000;
inline constexpr int Interrupted = 10004;
inline constexpr int BadDescriptor = 10009;
inline constexpr int AccessDenied = 10013;
inline constexpr int BadAddress = 10014;
inline constexpr int InvalidArgument = 10022;
inline constexpr int TooManyOpenFiles = 10024;
inline constexpr int WouldBlock = 10035;
inline constexpr int InProgress = 10036;
inline constexpr int AlreadyInProgress = 10037;
inline constexpr int NotASocket = 10038;
inline constexpr int DestinationRequired = 10039;
inline constexpr int MessageTooLong = 10040;
inline constexpr int WrongProtocolType = 10041;
inline constexpr int BadProtocolOption = 10042;
inline constexpr int ProtocolNotSupported = 10043;
inline constexpr int SocketTypeNotSupported = 10044;
inline constexpr int OperationNotSupported = 10045;
inline constexpr int ProtocolFamilyNotSupported = 10046;
inline constexpr int AddressFamilyNotSupported = 10047;
inline constexpr int AddressInUse = 10048;
inline constexpr int AddressNotAvailable = 10049;
inline constexpr int NetworkDown = 10050;
inline constexpr int NetworkUnreachable = 10051;
inline constexpr int NetworkReset = 10052;
inline constexpr int ConnectionAborted = 10053;
inline constexpr int ConnectionReset = 10054;
inline constexpr int NoBufferSpace = 10055;
inline constexpr int AlreadyConnected = 10056;
inline constexpr int NotConnected = 10057;
inline constexpr int ShutDown = 10058;  // send or receive after the socket was shut down
inline constexpr int TooManyReferences = 10059;
inline constexpr int TimedOut = 10060;
inline constexpr int ConnectionRefused = 10061;
inline constexpr int TooManySymbolicLinks = 10062;
inline constexpr int NameTooLong = 10063;
inline constexpr int HostDown = 10064;
inline constexpr int NoRouteToHost = 10065;
inline constexpr int DirectoryNotEmpty = 10066;
// Name lookups.
inline constexpr int HostNotFound = 11001;
inline constexpr int TryAgain = 11002;
}  // namespace SocketErrors

namespace AddressFamily {
inline constexpr int IPv4 = 2;
}

namespace SocketType {
inline constexpr int Stream = 1;
}

// What TIdStack::ShutdownSocket stops.
namespace ShutdownMode {
inline constexpr int Send = 1;
inline constexpr int Both = 2;
}  // namespace ShutdownMode

// Waits that stand in for a number of milliseconds.
namespace Wait {
// The caller's default: a connection's ReadTimeout; for a connect, no time-out of its own.
inline constexpr int Default = -1;
inline constexpr int NoLimit = -2;
}  // namespace Wait

// The largest count the connection layer takes at once: its counts are int.
inline constexpr int LargestCount = 2147483647;
