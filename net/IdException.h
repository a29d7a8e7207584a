#pragma once
// Every failure of the mail stack is an EIdException (or a descendant) whose
// what() is the message text, exactly as it is shown to the user.

#include <stdexcept>
#include <string>

class EIdException : public std::runtime_error {
public:
  explicit EIdException(const std::string& message) : std::runtime_error(message) {}
};

// A class that only groups others, or whose text the raiser supplies.
#define POCHTA_EXCEPTION(Name, Parent)                                    \
  class Name : public Parent {                                            \
  public:                                                                 \
    explicit Name(const std::string& message) : Parent(message) {}        \
  }

// A class with one fixed text; the raiser may still pass another.
#define POCHTA_EXCEPTION_TEXT(Name, Parent, Text)                         \
  class Name : public Parent {                                            \
  public:                                                                 \
    Name() : Parent(Text) {}                                              \
    explicit Name(const std::string& message) : Parent(message) {}        \
  }

POCHTA_EXCEPTION(EIdSilentException, EIdException);
POCHTA_EXCEPTION_TEXT(EIdConnClosedGracefully, EIdSilentException, "Connection Closed Gracefully.");
POCHTA_EXCEPTION_TEXT(EIdAlreadyConnected, EIdException, "Already connected.");
POCHTA_EXCEPTION_TEXT(EIdClosedSocket, EIdException, "Disconnected.");
POCHTA_EXCEPTION_TEXT(EIdReadTimeout, EIdException, "Read Timeout");
POCHTA_EXCEPTION_TEXT(EIdReadLnMaxLineLengthExceeded, EIdException, "Max line length exceeded.");
POCHTA_EXCEPTION(EIdInvalidServiceName, EIdException);  // "%s is not a valid service."
POCHTA_EXCEPTION_TEXT(EIdConnectTimeout, EIdException, "Connect timed out.");
POCHTA_EXCEPTION(EIdConnectException, EIdException);    // the worker thread's failure text
POCHTA_EXCEPTION_TEXT(EIdInvalidSocket, EIdException, "Cannot allocate socket.");

POCHTA_EXCEPTION(EIdStackError, EIdException);
POCHTA_EXCEPTION_TEXT(EIdStackInitializationFailed, EIdStackError, "Winsock Initialization Error.");
POCHTA_EXCEPTION_TEXT(EIdStackSetSizeExceeded, EIdStackError, "Set Size Exceeded.");
POCHTA_EXCEPTION_TEXT(EIdFailedToRetreiveTimeZoneInfo, EIdException,
                      "Failed attempting to retrieve time zone information.");

POCHTA_EXCEPTION(EIdSocketHandleError, EIdException);
POCHTA_EXCEPTION_TEXT(EIdCouldNotBindSocket, EIdSocketHandleError,
                      "Could not bind socket. Address and port are already in use.");
POCHTA_EXCEPTION(EIdCanNotBindPortInRange, EIdSocketHandleError);  // "Can not bind in port range (%d - %d)"
POCHTA_EXCEPTION(EIdInvalidPortRange, EIdSocketHandleError);       // "Invalid Port Range (%d - %d)"
POCHTA_EXCEPTION(EIdEndOfStream, EIdException);                    // "End of stream: %s at %d"

POCHTA_EXCEPTION(EIdTCPConnectionError, EIdException);
POCHTA_EXCEPTION_TEXT(EIdObjectTypeNotSupported, EIdTCPConnectionError, "Object type not supported.");
POCHTA_EXCEPTION_TEXT(EIdNotEnoughDataInBuffer, EIdTCPConnectionError, "Not enough data in buffer.");
POCHTA_EXCEPTION_TEXT(EIdNoDataToRead, EIdTCPConnectionError, "No data to read.");
POCHTA_EXCEPTION_TEXT(EIdNotConnected, EIdTCPConnectionError, "Not Connected");
POCHTA_EXCEPTION(EIdFileNotFound, EIdTCPConnectionError);  // "File "%s" not found"
POCHTA_EXCEPTION_TEXT(EIdReplyTooLong, EIdTCPConnectionError,
                      "Server reply too long: more than 1000 lines or 1 MiB.");

// A command argument the wire cannot carry as it is: CR, LF or NUL in a login
// name, password or address, a SOCKS field too long for its length byte.
// Raised before anything is sent, ideally before connecting at all, so the
// one class covers every such refusal. The text names the argument.
POCHTA_EXCEPTION(EIdUnsafeCommandArgument, EIdException);  // "The %s must not hold CR, LF or NUL."

POCHTA_EXCEPTION_TEXT(EIdEmailParseError, EIdException, "@ Outside address");
POCHTA_EXCEPTION_TEXT(EIdMessageException, EIdException, "Invalid Encoding. UU only allows Body and Attachments");
POCHTA_EXCEPTION_TEXT(EIdCanNotCreateMessagePart, EIdMessageException,
                      "TIdMessagePart can not be created.  Use descendant classes. ");

// TLS: a handshake or session failure, a refused certificate (the text says
// why and shows its fingerprint), a server that does not offer the upgrade.
POCHTA_EXCEPTION(EIdTLSError, EIdException);
POCHTA_EXCEPTION(EIdTLSCertificateError, EIdTLSError);
POCHTA_EXCEPTION(EIdTLSNotOffered, EIdTLSError);

POCHTA_EXCEPTION(EIdSocksError, EIdException);
POCHTA_EXCEPTION_TEXT(EIdSocksRequestFailed, EIdSocksError, "Request rejected or failed.");
POCHTA_EXCEPTION_TEXT(EIdSocksRequestServerFailed, EIdSocksError,
                      "Request rejected because SOCKS server cannot connect.");
POCHTA_EXCEPTION_TEXT(EIdSocksRequestIdentFailed, EIdSocksError,
                      "Request rejected because the client program and identd report different user-ids.");
POCHTA_EXCEPTION_TEXT(EIdSocksUnknownError, EIdSocksError, "Unknown socks error.");
POCHTA_EXCEPTION_TEXT(EIdSocksServerRespondError, EIdSocksError, "Socks server did not respond.");
POCHTA_EXCEPTION_TEXT(EIdSocksAuthMethodError, EIdSocksError, "Invalid socks authentication method.");
POCHTA_EXCEPTION_TEXT(EIdSocksAuthError, EIdSocksError, "Authentication error to socks server.");
POCHTA_EXCEPTION_TEXT(EIdSocksServerGeneralError, EIdSocksError, "General SOCKS server failure.");
POCHTA_EXCEPTION_TEXT(EIdSocksServerPermissionError, EIdSocksError, "Connection not allowed by ruleset.");
POCHTA_EXCEPTION_TEXT(EIdSocksServerNetUnreachableError, EIdSocksError, "Network unreachable.");
POCHTA_EXCEPTION_TEXT(EIdSocksServerHostUnreachableError, EIdSocksError, "Host unreachable.");
POCHTA_EXCEPTION_TEXT(EIdSocksServerConnectionRefusedError, EIdSocksError, "Connection refused.");
POCHTA_EXCEPTION_TEXT(EIdSocksServerTTLExpiredError, EIdSocksError, "TTL expired.");
POCHTA_EXCEPTION_TEXT(EIdSocksServerCommandError, EIdSocksError, "Command not supported.");
POCHTA_EXCEPTION_TEXT(EIdSocksServerAddressError, EIdSocksError, "Address type not supported.");

#undef POCHTA_EXCEPTION
#undef POCHTA_EXCEPTION_TEXT

// A refused server reply: the message is the reply's text lines.
class EIdProtocolReplyError : public EIdException {
public:
  EIdProtocolReplyError(int replyCode, const std::string& message) : EIdException(message), replyCode_(replyCode) {}
  static EIdProtocolReplyError CreateWithCode(int replyCode, const std::string& message) {
    return EIdProtocolReplyError(replyCode, message);
  }
  int ReplyCode() const { return replyCode_; }

private:
  int replyCode_;
};

// The server refused the password (POP3 PASS or APOP, SMTP AUTH): a password
// the user typed is worth asking for again.
class EIdLoginRefused : public EIdProtocolReplyError {
public:
  using EIdProtocolReplyError::EIdProtocolReplyError;
};

// A failed socket call: "Socket Error # %d\r\n%s".
class EIdSocketError : public EIdException {
public:
  EIdSocketError(int errorNumber, const std::string& message) : EIdException(message), errorNumber_(errorNumber) {}
  static EIdSocketError CreateWithCode(int errorNumber, const std::string& message) {
    return EIdSocketError(errorNumber, message);
  }
  int ErrorNumber() const { return errorNumber_; }

private:
  int errorNumber_;
};

// The socket library could not be loaded or called: "Error on loading Winsock2
// library (%s)" or "Error on call Winsock2 library function %s".
class EIdWS2StubError : public EIdException {
public:
  EIdWS2StubError(const std::string& message, int systemError, std::string systemText, std::string title)
      : EIdException(message), systemError_(systemError), systemText_(std::move(systemText)), title_(std::move(title)) {}
  int Win32Error() const { return systemError_; }
  const std::string& Win32ErrorText() const { return systemText_; }
  const std::string& Title() const { return title_; }

private:
  int systemError_;
  std::string systemText_;
  std::string title_;
};

// Texts raised as plain EIdException by several units.
namespace IdTexts {
inline constexpr const char* OnlyOneAntiFreeze = "Only one TIdAntiFreeze can exist per application.";
inline constexpr const char* UnrecognizedPop3Header = "Unrecognized POP3 Response Header:\n\"%s\"";
inline constexpr const char* ApopNotSupported = "Server do not support APOP (no timestamp)";
inline constexpr const char* UnknownMessagePartType = "Unknown Message Part Type.";
inline constexpr const char* MessageEncoderNotFound = "Message encoder not found";
inline constexpr const char* UnevenSizeInDecode = "Uneven size in DecodeToStream.";
inline constexpr const char* UnevenSizeInEncode = "Uneven size in Encode.";
inline constexpr const char* UnrecognizedUue = "Unrecognized UUE encoding scheme.";
inline constexpr const char* SocketError = "Socket Error # %d\r\n%s";
inline constexpr const char* InvalidServiceName = "%s is not a valid service.";
inline constexpr const char* CanNotBindPortInRange = "Can not bind in port range (%d - %d)";
inline constexpr const char* InvalidPortRange = "Invalid Port Range (%d - %d)";
inline constexpr const char* EndOfStream = "End of stream: %s at %d";
inline constexpr const char* FileNotFound = "File \"%s\" not found";
inline constexpr const char* Ws2LoadError = "Error on loading Winsock2 library (%s)";
inline constexpr const char* TLSCertificateRefused = "TLS certificate of %s refused: %s. SHA-256 fingerprint: %s";
inline constexpr const char* TLSHandshakeFailed = "TLS handshake with %s failed: %s.";
inline constexpr const char* TLSSessionFailed = "TLS session with %s failed: %s.";
inline constexpr const char* TLSNeedsTLSTransport = "TLS needs a TLS transport (TIdIOHandlerTLS).";
inline constexpr const char* TLSClosedInHandshake = "The server closed the connection during the TLS handshake.";
inline constexpr const char* TLSCAFileUnreadable = "Cannot read the CA file \"%s\".";
inline constexpr const char* TLSStarted = "TLS started: %s, %s.";
inline constexpr const char* Pop3NoStls = "The server does not offer STLS.";
inline constexpr const char* SmtpNoStartTls = "The server does not offer STARTTLS.";
inline constexpr const char* Ws2CallError = "Error on call Winsock2 library function %s";
}  // namespace IdTexts

namespace pochta {
// Whether the failure is of any of these classes (or derives from one).
template <class... Kinds>
bool IsA(const std::exception& failure) {
  return (... || (dynamic_cast<const Kinds*>(&failure) != nullptr));
}

// An object given a value of a class it cannot copy from: "Cannot assign a
// TIdText to a TIdAttachment".
class AssignError : public EIdException {
public:
  AssignError(const std::string& sourceClass, const std::string& targetClass)
      : EIdException("Cannot assign a " + sourceClass + " to a " + targetClass) {}
};
}  // namespace pochta
