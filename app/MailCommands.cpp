#include "app/MailCommands.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/MailWindow.h"
#include "app/MessageText.h"
#include "app/Settings.h"
#include "app/ShownText.h"
#include "coders/IdCoderHeader.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "net/IdIOHandlerTLS.h"
#include "net/IdSocketDefs.h"
#include "net/IdSocksInfo.h"
#include "platform/ByteText.h"
#include "platform/SecretString.h"
#include "platform/DateTime.h"
#include "platform/LocaleTime.h"
#include "platform/Stream.h"
#include "protocols/IdPOP3.h"
#include "protocols/IdSMTP.h"

using pochta::StringList;

namespace {
// A notice is UTF-8 (MailWindow.h), so it reads right on any code page.
constexpr const char* kConnected = "подключился";

// "dd mmm yyyy hh:mm:ss" with the locale's short month and time separator.
std::string LabelDate(pochta::DateTime date) {
  int year, month, day, hour, minute, second, millisecond;
  pochta::DecodeDate(date, year, month, day);
  pochta::DecodeTime(date, hour, minute, second, millisecond);
  const pochta::LocaleTimeNames& names = pochta::SystemTimeNames();
  const std::string& colon = names.timeSeparator;
  return pochta::Format("%02d %s %04d %02d%s%02d%s%02d", day,
                        names.shortMonths[static_cast<std::size_t>(month - 1)].c_str(), year, hour, colon.c_str(),
                        minute, colon.c_str(), second);
}

// The line shown in place of text that the reader kept in a file.
std::string LeftOutNote(const std::string& path) {
  std::error_code failed;
  const std::uintmax_t size = std::filesystem::file_size(path, failed);
  if (failed) return "[... more text was not shown; it was kept in " + path + "]";
  return "[... " + std::to_string(size) + " more bytes of text were not shown; they are kept in " + path + "]";
}

// The whole text as it is, in a new owner-only file in place of whatever
// was there (a link is replaced, not followed); "Cannot create file" when it
// cannot be made.
void WriteWholeText(const std::string& path, const std::string& text) { pochta::ReplaceFile(path, text); }
}  // namespace

// A socket transport whose proxy negotiation never waits without limit: a
// proxy that accepts and then stops answering would hold the window for good.
class MailCommands::ProxyTransport : public TIdIOHandlerTLS {
public:
  void SetReplyWait(int milliseconds) { replyWait_ = milliseconds; }

  void ConnectToHost(const std::string& host, int port, const std::string& localAddress, int localPort,
                     int portLow, int portHigh, int timeout) override {
    // Only the negotiation reads this; the client has just set it from its own.
    if (ReadTimeout() <= 0) SetReadTimeout(replyWait_);
    TIdIOHandlerTLS::ConnectToHost(host, port, localAddress, localPort, portLow, portHigh, timeout);
  }

private:
  int replyWait_ = 0;
};

MailCommands::MailCommands(MailWindow& window, AccountSettings& settings)
    : window_(window),
      settings_(settings),
      pop3_(std::make_unique<TIdPOP3>()),
      idMessage_(std::make_unique<TIdMessage>()),
      smtp_(std::make_unique<TIdSMTP>()) {
  // The components' stored settings.
  pop3_->SetMaxLineAction(maException);
  pop3_->SetReadTimeout(0);
  idMessage_->SetEncoding(meMIME);
  idMessage_->SetAttachmentEncoding("MIME");
  idMessage_->Recipients().Clear();
  idMessage_->CCList().Clear();
  idMessage_->BccList().Clear();
  idMessage_->ReplyTo().Clear();

  smtp_->SetMaxLineLength(86384);
  smtp_->SetMaxLineAction(maException);
  smtp_->SetReadTimeout(0);
  smtp_->SetRecvBufferSize(8192);
  smtp_->SetPort(25);
  smtp_->SetAuthenticationType(atLogin);
}

MailCommands::~MailCommands() = default;

bool IsConnectionFailure(const std::exception& failure) {
  return pochta::IsA<EIdSocketError, EIdConnClosedGracefully, EIdClosedSocket, EIdNotConnected, EIdReadTimeout,
             EIdConnectTimeout, EIdConnectException, EIdSocksError, EIdTLSError>(failure);
}

std::vector<std::string> MailCommands::KnownSecrets() const {
  std::vector<std::string> known;
  known.reserve(2);  // never grown: a move would leave a short secret's bytes behind
  if (settings_.HasAccountPassword()) known.push_back(settings_.AccountPasswordIfKnown());
  if (settings_.HasProxyPassword()) known.push_back(settings_.ProxyPassword());
  return known;
}

std::string MailCommands::FailureText(const std::exception& failure) const {
  std::string text = failure.what();
  SecretMask secrets;
  for (std::string& secret : KnownSecrets()) {
    secrets.AddWithBase64(secret);
    pochta::WipeString(secret);
  }
  secrets.Add(pop3_->ApopDigest());
  secrets.Conceal(text);
  text = EscapeControls(text, true);
  if (server_.empty() || !IsConnectionFailure(failure)) return text;
  return server_ + ": " + text;
}

void MailCommands::SetPop3Account() {
  pop3_->SetHost(settings_.MailHost);
  pop3_->SetPort(settings_.Pop3Port);
  pop3_->SetUsername(settings_.AccountUser);
  pop3_->SetPassword(settings_.AccountPassword());
  UseTLS(*pop3_, settings_.Pop3Security);
  UseProxy(*pop3_, pop3Transport_);
  UseTimeout(*pop3_);
  NameServer("POP3", settings_.Pop3Port);
}

void MailCommands::NameServer(std::string_view protocol, int port) {
  server_ = pochta::Format("%s %s:%d", std::string(protocol).c_str(), settings_.MailHost.c_str(), port);
  if (settings_.ProxyVersion != svNoSocks)
    server_ += pochta::Format(" via SOCKS proxy %s:%d", settings_.ProxyHost.c_str(), settings_.ProxyPort);
}

void MailCommands::UseTimeout(TIdTCPClient& client) { client.SetReadTimeout(settings_.TimeoutMilliseconds()); }

int MailCommands::ConnectWait() const {
  const int wait = settings_.TimeoutMilliseconds();
  return wait > 0 ? wait : Wait::Default;
}

void MailCommands::OpenPop3Session() {
  try {
    pop3_->OpenSession(ConnectWait());
  } catch (const EIdLoginRefused&) {
    settings_.ForgetTypedPassword();
    throw;
  }
}

void MailCommands::InPop3Session(const std::function<void()>& steps) {
  OpenPop3Session();
  try {
    steps();
    pop3_->CloseSession();
  } catch (...) {
    // Without QUIT the server deletes nothing of this session, and the next
    // command connects afresh instead of finding this one still open.
    pop3_->DropConnection();
    throw;
  }
}

void MailCommands::UseTLS(TIdTCPClient& client, TIdUseTLS mode) {
  client.SetUseTLS(mode);
  client.SetCAFile(settings_.TlsCAFile);
  client.SetAcceptedFingerprint(settings_.TlsAcceptFingerprint);
}

void MailCommands::UseProxy(TIdTCPClient& client, std::unique_ptr<ProxyTransport>& transport) {
  if (settings_.ProxyVersion == svNoSocks && !transport) return;
  if (!transport) transport = std::make_unique<ProxyTransport>();
  transport->SetReplyWait(proxyReplyWait_);
  // As with a transport the client makes: its statuses reach the client's handler.
  transport->OnStatus = client.OnStatus;
  TIdSocksInfo& socks = *transport->SocksInfo();
  socks.SetVersion(settings_.ProxyVersion);
  socks.SetHost(settings_.ProxyHost);
  socks.SetPort(settings_.ProxyPort);
  socks.SetAuthentication(settings_.ProxyAuthentication);
  socks.SetUsername(settings_.ProxyUser);
  socks.SetPassword(settings_.ProxyPassword());
  client.SetIOHandler(transport.get());
}

void MailCommands::Retrieve(int number) {
  // A refused RETR would otherwise show, save and delete what was not read.
  if (!pop3_->RetrieveMessage(number, *idMessage_))
    throw EIdProtocolReplyError(pop3_->LastReply().NumericCode(), pop3_->LastReply().Text().Text());
}

void MailCommands::ShowMessageText() {
  // Text past the reader's limit is in files: a note after the text it
  // continues says how much and where.
  const TIdMessageParts& parts = idMessage_->Parts();
  const auto noteRests = [&](pochta::TextRest whose, int from, int to) {
    for (int i = from; i < to; ++i) {
      const auto* rest = dynamic_cast<const TIdAttachment*>(&parts.Items(i));
      if (rest && rest->RestOfText() == whose) window_.MemoAppendLines({LeftOutNote(rest->DataFilePath())});
    }
  };
  const auto show = [&](const StringList& lines, std::string_view contentType) {
    TextToShow shown = ShownLines(lines, contentType);
    lostCharacters_ += shown.replaced;
    window_.MemoAppendLines(shown.Lines());
  };
  show(idMessage_->Body(), idMessage_->ContentType());
  noteRests(pochta::TextRest::Body, 0, parts.Count());
  // A quoted-printable, Base64 or multipart message has its text in its
  // parts; a text part's rest comes right after it. A text without a header
  // of its own is the message's whole body, encoded. An HTML part is the
  // other form of a plain one when there is one.
  const auto typeOf = [&](const TIdText& text) {
    std::string type = text.ContentType();
    return type.empty() ? idMessage_->ContentType() : type;
  };
  bool hasPlainText = false;
  for (int i = 0; i < parts.Count(); ++i) {
    const auto* text = dynamic_cast<const TIdText*>(&parts.Items(i));
    if (text && !IsHtmlText(typeOf(*text))) hasPlainText = true;
  }
  for (int i = 0; i < parts.Count(); ++i) {
    const auto* text = dynamic_cast<const TIdText*>(&parts.Items(i));
    if (!text) continue;
    const std::string type = typeOf(*text);
    if (hasPlainText && IsHtmlText(type)) continue;
    show(text->Body(), type);
    noteRests(pochta::TextRest::TextPart, i + 1, std::min(i + 2, parts.Count()));
  }
}

void MailCommands::Button1Click() {
  SetPop3Account();
  idMessage_->ClearMessage();
  InPop3Session([this] {
    window_.MemoClear();
    Retrieve(1);
    ShowMessageText();
    pop3_->DeleteMessage(1);
  });
}

void MailCommands::Button2Click() {
  SetPop3Account();
  const std::string directory = window_.ProgramDirectory();
  InPop3Session([this, &directory] {
    for (int n = 1; n <= 10; ++n) {
      // The server counts only messages not yet deleted, so this drops each pass.
      if (pop3_->MessageCount() <= 0) break;
      idMessage_->ClearMessage();
      window_.MemoClear();
      Retrieve(n);
      ShowMessageText();
      WriteWholeText(directory + std::to_string(n) + ".txt", window_.MemoText());
      pop3_->DeleteMessage(n);
    }
  });
}

void MailCommands::Button3Click() {
  SetPop3Account();
  idMessage_->ClearMessage();
  InPop3Session([this] {
    window_.MemoClear();
    Retrieve(1);
    ShowMessageText();
    const TIdMessage& m = *idMessage_;
    window_.SetLabelText(1, m.From().Text());
    window_.SetLabelText(2, m.Recipients().AddressesText());
    window_.SetLabelText(3, m.CCList().AddressesText());
    window_.SetLabelText(4, m.Subject());
    // Without a Date line the model's date is no date the message gave.
    window_.SetLabelText(5, m.RawHeaders().HeaderValue("Date").empty() ? std::string() : LabelDate(m.Date()));
    window_.SetLabelText(6, m.ReceiptRecipient().Text());
    // The model keeps Organization as it came; the label shows its words decoded.
    lostCharacters_ += m.HeaderCharactersLost();
    window_.SetLabelText(7, DecodeHeaderWordsKeepingBroken(m.Organization(), &lostCharacters_));
    pop3_->DeleteMessage(1);
  });
}

void MailCommands::Button4Click() {
  TIdSMTP& smtp = *smtp_;
  smtp.SetHost(settings_.MailHost);
  smtp.SetPort(settings_.SmtpPort);
  smtp.SetUsername(settings_.AccountUser);
  smtp.SetPassword(settings_.AccountPassword());
  smtp.SetAuthenticationType(atLogin);
  UseTLS(smtp, settings_.SmtpSecurity);
  UseProxy(smtp, smtpTransport_);
  UseTimeout(smtp);
  NameServer("SMTP", settings_.SmtpPort);

  // A fetch leaves its message here; its copy recipients, parts and header
  // lines must not travel with the typed text.
  TIdMessage& message = *idMessage_;
  message.ClearMessage();
  message.SetBody(window_.MemoDisplayedLines());
  message.From().SetText(settings_.AccountAddress);
  message.Recipients().SetAddressesText(settings_.AccountAddress);
  message.SetSubject(settings_.MailSubject);

  // Refused here rather than halfway through the session.
  smtp.RefuseUnsafeArguments(message);

  smtp.OpenSession(ConnectWait());
  try {
    window_.ShowNotice(kConnected);
    smtp.SendMail(message);
  } catch (const EIdProtocolReplyError& refused) {
    // The server is still talking: end the session properly. The failure of
    // the send is the one to show.
    if (dynamic_cast<const EIdLoginRefused*>(&refused)) settings_.ForgetTypedPassword();
    try {
      smtp.CloseSession();
    } catch (...) {
    }
    throw;
  } catch (...) {
    // Lost, timed out or never answering: a QUIT would only wait in vain.
    smtp.DropConnection();
    throw;
  }
  smtp.CloseSession();
}
