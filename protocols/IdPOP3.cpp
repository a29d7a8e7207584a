#include "protocols/IdPOP3.h"

#include <string_view>

#include "coders/IdHashMessageDigest.h"
#include "message/IdMessage.h"
#include "net/IdException.h"
#include "platform/ByteText.h"

namespace {
constexpr std::int16_t kOk = 1;
constexpr std::int16_t kErr = 2;

void RequireSafe(std::string_view what, std::string_view argument) {
  if (pochta::HoldsLineBreakOrNul(argument))
    throw EIdUnsafeCommandArgument("The " + std::string(what) + " must not hold CR, LF or NUL.");
}

// The first "<...>" of the greeting text, brackets included; empty when none.
std::string ApopTimestamp(std::string_view greeting) {
  const std::size_t open = greeting.find('<');
  if (open == std::string_view::npos) return {};
  const std::size_t close = greeting.find('>', open);
  if (close == std::string_view::npos) return {};
  return std::string(greeting.substr(open, close - open + 1));
}
}  // namespace

TIdPOP3::TIdPOP3(TIdBaseComponent* owner) : TIdMessageClient(owner) { SetPort(110); }

TIdPOP3::~TIdPOP3() = default;

std::int16_t TIdPOP3::ReadReply(const TIdReplyCodes& allowed) {
  ReadRawReply();
  TIdRFCReply& reply = LastReply();
  if (pochta::EqualsNoCase(reply.TextCode(), "+OK")) {
    reply.SetNumericCode(kOk);
  } else if (pochta::EqualsNoCase(reply.TextCode(), "-ERR")) {
    reply.SetNumericCode(kErr);
  } else {
    throw EIdException(pochta::FormatTexts(IdTexts::UnrecognizedPop3Header, {reply.Text().Text()}));
  }
  return CheckReply(static_cast<std::int16_t>(reply.NumericCode()), allowed);
}

void TIdPOP3::OpenSession(int timeout) {
  // Checked before connecting, so that nothing at all reaches the server.
  RequireSafe("login name", Username());
  RequireSafe("password", Password());
  OpenThenGreet(timeout, [this] { LogIn(); });
}

void TIdPOP3::LogIn() {
  ReadReply({kOk});
  // APOP's timestamp is the greeting's, also when STLS came in between.
  const std::string greeting = LastReply().Text().Empty() ? std::string() : LastReply().Text()[0];
  if (UseTLS() == utUseExplicitTLS) {
    // Never on in plain text: the login would go out unprotected.
    if (SendCommand("STLS") != kOk) throw EIdTLSNotOffered(IdTexts::Pop3NoStls);
    StartTLS();
  }
  if (apop_) {
    const std::string timestamp = ApopTimestamp(greeting);
    if (timestamp.empty()) throw EIdException(IdTexts::ApopNotSupported);
    TIdHashMessageDigest5 md5;
    apopDigest_ = pochta::LowerCase(TIdHash128::DigestToHex(md5.HashText(timestamp + Password())));
    SendLogin("APOP " + Username() + " " + apopDigest_);
  } else {
    SendCommand("USER " + Username(), TIdReplyCodes{kOk});
    SendLogin("PASS " + Password());
  }
}

void TIdPOP3::SendLogin(const std::string& command) {
  try {
    SendCommand(command, TIdReplyCodes{kOk});
  } catch (const EIdProtocolReplyError& refused) {
    throw EIdLoginRefused(refused.ReplyCode(), refused.what());
  }
}

void TIdPOP3::CloseSession() {
  // The server removes what DELE marked only once it has answered QUIT.
  // Closing before that can cut it short (a server whose TLS runs in a
  // process of its own is killed with the connection), and "-ERR" means
  // some of those messages are still there.
  QuitAndClose(TIdReplyCodes{kOk}, true);
}

int TIdPOP3::MessageCount() {
  SendCommand("STAT", TIdReplyCodes{kOk});
  const pochta::StringList& text = LastReply().Text();
  if (text.Empty() || text[0].empty()) return 0;
  // The count stands before the first blank; the size after it is not used.
  // A line without a blank has no count in that place, and fails as an empty one.
  const std::string_view line = text[0];
  const std::size_t blank = line.find(' ');
  return pochta::RequireDigits(blank == std::string_view::npos ? std::string_view() : line.substr(0, blank));
}

bool TIdPOP3::RetrieveMessage(int number, TIdMessage& message) {
  SendCommand("RETR " + std::to_string(number), TIdReplyCodes{});
  if (LastReply().NumericCode() != kOk) return false;
  try {
    if (ReadMessageHeader(message, "").empty()) ReadMessageBody(message, ".");
  } catch (...) {
    // Where the reading stopped is unknown: the rest of the message must
    // not be taken for replies to the commands that follow.
    DropConnection();
    throw;
  }
  return true;
}

bool TIdPOP3::DeleteMessage(int number) {
  return SendCommand("DELE " + std::to_string(number), TIdReplyCodes{kOk}) == kOk;
}
