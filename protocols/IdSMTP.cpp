#include "protocols/IdSMTP.h"

#include "coders/IdCoderMIME.h"
#include "message/IdEMailAddress.h"
#include "message/IdHeaderList.h"
#include "message/IdMessage.h"
#include "net/CorkedText.h"
#include "net/IdException.h"
#include "net/IdIOHandlerSocket.h"
#include "net/IdSocketHandle.h"
#include "net/IdStack.h"
#include "platform/ByteText.h"
#include "platform/StringList.h"

using pochta::StringList;

namespace {

// CR, LF and NUL shown as escapes, so the failure names the text it refused.
std::string Shown(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (c == '\0') shown += "\\0";
    else shown += c;
  }
  return shown;
}

void RefuseUnsafe(std::string_view what, std::string_view text) {
  if (pochta::HoldsLineBreakOrNul(text)) throw EIdUnsafeCommandArgument(std::string(what) + " holds CR, LF or NUL: \"" + Shown(text) + "\"");
}

// A domain as a greeting may carry it: labels of letters, digits and inner
// hyphens, at most 63 bytes each, 255 in all.
bool IsDomainName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (std::string_view rest = name;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!letterOrDigit && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

std::string Base64(std::string_view text) { return TIdEncoder::EncodeWith<TIdEncoderMIME>(text); }

// A server may echo the line it refuses; the password never reaches a
// failure text, plain or in Base64.
[[noreturn]] void RethrowWithout(const EIdProtocolReplyError& e, const std::string& password) {
  std::string text = e.what();
  pochta::ReplaceAll(text, Base64(password), "***");
  pochta::ReplaceAll(text, password, "***");
  throw EIdLoginRefused(e.ReplyCode(), text);
}

}  // namespace

TIdSMTP::TIdSMTP(TIdBaseComponent* owner)
    : TIdMessageClient(owner), serverAuthMechanisms_(std::make_unique<StringList>()) {
  SetPort(25);
}

TIdSMTP::~TIdSMTP() = default;

void TIdSMTP::SetAuthenticationType(TAuthenticationType value) {
  authenticationType_ = value;
  if (value == atLogin) useEhlo_ = true;
}

void TIdSMTP::SetUseEhlo(bool value) {
  useEhlo_ = value;
  if (!value) authenticationType_ = atNone;
}

void TIdSMTP::CopySettings(const TIdBaseComponent& source) {
  const auto* other = dynamic_cast<const TIdSMTP*>(&source);
  if (!other) throw pochta::AssignError(pochta::ClassNameOf(source), "TIdSMTP");
  SetAuthenticationType(other->AuthenticationType());
  SetHost(other->Host());
  mailAgent_ = other->MailAgent();
  SetPassword(other->Password());
  SetPort(other->Port());
  SetUsername(other->Username());
  // A copy must not fall back to plain text.
  SetUseTLS(other->UseTLS());
  SetCAFile(other->CAFile());
  SetAcceptedFingerprint(other->AcceptedFingerprint());
}

void TIdSMTP::OpenSession(int timeout) {
  // Refused before the connect: nothing at all reaches the server.
  RefuseUnsafe("Greeting name", heloName_);
  // A session dropped without CloseSession left its login behind.
  authenticated_ = false;
  OpenThenGreet(timeout, [this] { Greet(); });
}

void TIdSMTP::Greet() {
  ReadReply({220});
  serverAuthMechanisms_->Clear();
  const std::string name = GreetingName();
  if (UseTLS() == utUseExplicitTLS) {
    // EHLO is needed to learn of STARTTLS; a refused one means no upgrade.
    if (SendCommand("EHLO " + name) != 250 || !OffersStartTls()) throw EIdTLSNotOffered(IdTexts::SmtpNoStartTls);
    SendCommand("STARTTLS", {220});
    StartTLS();
    // What came before the upgrade may have been altered on the way:
    // only the second EHLO's reply counts (RFC 3207).
    SendCommand("EHLO " + name, {250});
    ReadAuthMechanisms();
    return;
  }
  if (useEhlo_ && SendCommand("EHLO " + name) == 250) {
    ReadAuthMechanisms();
    return;
  }
  SendCommand("HELO " + name, {250});
}

std::string TIdSMTP::GreetingName() {
  if (!heloName_.empty()) return heloName_;
  const std::string local = LocalHostName();
  // A bare address is no domain: RFC 5321 wants it in brackets.
  if (TIdStack::IsDottedAddress(local)) return "[" + local + "]";
  if (IsDomainName(local)) return local;
  // No name a server would take: greet with the address of this end.
  std::string address;
  if (auto* transport = dynamic_cast<TIdIOHandlerSocket*>(IOHandler()); transport && transport->SocketHandle())
    address = transport->SocketHandle()->IP();
  if (address.empty()) address = "127.0.0.1";
  return "[" + address + "]";
}

bool TIdSMTP::OffersStartTls() {
  for (const std::string& line : LastReply().Text())
    if (pochta::EqualsNoCase(pochta::Trim(line), "STARTTLS")) return true;
  return false;
}

void TIdSMTP::ReadAuthMechanisms() {
  for (const std::string& line : LastReply().Text()) {
    const std::string upper = pochta::UpperCase(line);
    if (!upper.starts_with("AUTH ") && !upper.starts_with("AUTH=")) continue;
    std::string rest = upper.substr(4);
    for (char& c : rest)
      if (c == '=') c = ' ';
    std::string_view words = rest;
    while (!words.empty()) {
      const std::size_t blank = words.find(' ');
      const std::string_view word = words.substr(0, blank);
      if (!word.empty() && serverAuthMechanisms_->IndexOf(word) < 0) serverAuthMechanisms_->Add(std::string(word));
      if (blank == std::string_view::npos) break;
      words.remove_prefix(blank + 1);
    }
  }
}

bool TIdSMTP::AuthenticationAvailable(TAuthenticationType type) const {
  return type == atLogin && serverAuthMechanisms_->IndexOf("LOGIN") >= 0;
}

bool TIdSMTP::Authenticate() {
  bool ran = false;
  if (authenticationType_ == atLogin) {
    if (pochta::HoldsLineBreakOrNul(Username())) throw EIdUnsafeCommandArgument("Login name holds CR, LF or NUL");
    SendCommand("AUTH LOGIN", {334});
    SendCommand(Base64(Username()), {334});
    try {
      SendCommand(Base64(Password()), {235});
    } catch (const EIdProtocolReplyError& e) {
      RethrowWithout(e, Password());
    }
    ran = true;
  }
  authenticated_ = true;
  return ran;
}

bool TIdSMTP::WantsAuthentication() const {
  return authenticationType_ != atNone && AuthenticationAvailable(authenticationType_) && !authenticated_;
}

void TIdSMTP::RefuseUnsafeEnvelope(const TIdMessage& message, bool willAuthenticate) const {
  if (willAuthenticate && pochta::HoldsLineBreakOrNul(Username())) throw EIdUnsafeCommandArgument("Login name holds CR, LF or NUL");
  RefuseUnsafe("Sender address", message.From().Address());
  for (const TIdEMailAddressList* list : {&message.Recipients(), &message.CCList(), &message.BccList()})
    for (int i = 0; i < list->Count(); ++i) RefuseUnsafe("Recipient address", list->Items(i).Address());
}

void TIdSMTP::RefuseUnsafeArguments(const TIdMessage& message) const {
  RefuseUnsafeEnvelope(message, authenticationType_ != atNone);
}

void TIdSMTP::SendMail(TIdMessage& message) {
  const bool authenticate = WantsAuthentication();
  RefuseUnsafeEnvelope(message, authenticate);
  // Aborts a transaction a failed send may have left open at the server.
  SendCommand("RSET");
  if (authenticate) Authenticate();
  SendCommand("MAIL FROM:<" + message.From().Address() + ">", {250});
  for (const TIdEMailAddressList* list : {&message.Recipients(), &message.CCList(), &message.BccList()})
    for (int i = 0; i < list->Count(); ++i) SendCommand("RCPT TO:<" + list->Items(i).Address() + ">", {250, 251});
  SendCommand("DATA", {354});
  try {
    message.ExtraHeaders().SetHeaderValue("X-Mailer", mailAgent_);
    {
      pochta::CorkedText corked(IOHandler());
      WriteMessage(message, false);
      WriteLine(".");
    }
    ReadRawReply();
  } catch (...) {
    // The server may still be reading message text: only a new session is
    // in step with it.
    DropConnection();
    throw;
  }
  CheckReply(static_cast<std::int16_t>(LastReply().NumericCode() & 0xFFFF), {250});
}

void TIdSMTP::ExpandAddress(const std::string& name) {
  RefuseUnsafe("Address", name);
  SendCommand("EXPN " + name, {250, 251});
}

std::string TIdSMTP::VerifyAddress(const std::string& name) {
  RefuseUnsafe("Address", name);
  SendCommand("VRFY " + name, {250, 251});
  return LastReply().Text().Empty() ? std::string() : LastReply().Text()[0];
}

void TIdSMTP::CloseSession() {
  // Heard out, so the server ends the session in its own time rather than
  // on a reset; whatever it answers, the mail it took is taken.
  QuitAndClose({}, false);
  authenticated_ = false;
}
