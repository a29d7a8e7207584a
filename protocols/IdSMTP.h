#pragma once
// The mail-sending client: greeting, EHLO (falling back to HELO), LOGIN
// authentication, and one message per SendMail (envelope, DATA, the text
// through the message writer, the end-of-data line), plus EXPN and VRFY.
//
// Ownership: the client owns ServerAuthMechanisms; the message handed to
// SendMail stays the caller's (SendMail sets its "X-Mailer" extra header).
//
// Every text that goes into a command line (addresses, the greeting name,
// the login name, EXPN and VRFY arguments) is refused when it holds CR, LF
// or NUL, before anything of that step is sent: it would end the command
// early and start another. A failure after the server has taken DATA and
// before its final reply drops the connection, as the server still reads
// message text and would take the next command for part of it.

#include <memory>
#include <string>
#include <string_view>

#include "message/IdMessageClient.h"

namespace pochta {
class StringList;
}
class TIdMessage;

enum TAuthenticationType { atNone, atLogin };

class TIdSMTP : public TIdMessageClient {
public:
  explicit TIdSMTP(TIdBaseComponent* owner = nullptr);
  ~TIdSMTP() override;

  // Copies the settings of another TIdSMTP (the TLS ones too); any other source raises
  // pochta::AssignError.
  virtual void CopySettings(const TIdBaseComponent& source);
  // QUIT when still connected, its reply heard out for at most ReadTimeout
  // (a minute when that is 0) and never a failure; then the connection closes.
  void CloseSession() override;
  // What SendMail would refuse to put on the wire (a login name, sender or
  // recipient holding CR, LF or NUL) raises EIdUnsafeCommandArgument here,
  // so that a caller can ask before it connects.
  void RefuseUnsafeArguments(const TIdMessage& message) const;
  // Connect, greeting 220, then EHLO or HELO; a login left by a session that
  // was dropped is forgotten first. Any failure after the connect
  // closes the session before it travels on. With UseTLS utUseExplicitTLS:
  // EHLO, STARTTLS only when that reply offers it (else EIdTLSNotOffered,
  // never a plain session), the handshake, and EHLO again, whose reply alone
  // gives ServerAuthMechanisms (RFC 3207). utUseImplicitTLS starts TLS
  // before the greeting (set Port to 465 for the usual port).
  void OpenSession(int timeout = Wait::Default) override;

  virtual bool AuthenticationAvailable(TAuthenticationType type) const;
  // Whether AUTH LOGIN was actually carried out; atNone sends nothing and
  // gives false. A refused password raises EIdLoginRefused, whose text never
  // holds the password, plain or in Base64: a server may echo the line it
  // refuses.
  virtual bool Authenticate();
  // The text, from its first line to the end-of-data line, goes out corked
  // (pochta::CorkedText): sent a line at a time, the last segment would
  // otherwise wait on the Nagle delay for the server's delayed
  // acknowledgement, about 40 ms a message.
  virtual void SendMail(TIdMessage& message);
  // The expansion is in the text lines of LastReply.
  virtual void ExpandAddress(const std::string& name);
  // The first text line of the server's reply.
  virtual std::string VerifyAddress(const std::string& name);

  TAuthenticationType AuthenticationType() const { return authenticationType_; }
  // atLogin also sets UseEhlo.
  void SetAuthenticationType(TAuthenticationType value);
  bool UseEhlo() const { return useEhlo_; }
  // False also sets AuthenticationType to atNone.
  void SetUseEhlo(bool value);
  // Empty greets with the local host name, or with the local address in
  // brackets when that name is empty or no valid domain (a host name that is
  // a dotted address goes in brackets itself: an address is no domain).
  const std::string& HeloName() const { return heloName_; }
  void SetHeloName(const std::string& name) { heloName_ = name; }
  // The "X-Mailer" value of every message sent; empty sends none.
  const std::string& MailAgent() const { return mailAgent_; }
  void SetMailAgent(const std::string& agent) { mailAgent_ = agent; }

  // Mechanisms of the last EHLO reply, upper case, each once.
  const pochta::StringList& ServerAuthMechanisms() const { return *serverAuthMechanisms_; }
  bool Authenticated() const { return authenticated_; }

private:
  // The greeting, EHLO or HELO, and STARTTLS when asked for.
  void Greet();
  // The name EHLO or HELO carries.
  std::string GreetingName();
  void ReadAuthMechanisms();
  // The last EHLO reply names STARTTLS.
  bool OffersStartTls();
  void RefuseUnsafeEnvelope(const TIdMessage& message, bool willAuthenticate) const;
  bool WantsAuthentication() const;

  std::unique_ptr<pochta::StringList> serverAuthMechanisms_;
  TAuthenticationType authenticationType_ = atNone;
  bool useEhlo_ = true;
  bool authenticated_ = false;
  std::string heloName_;
  std::string mailAgent_;
};
