#pragma once
// The window's four commands and the mail components they share. The
// commands reach the window only through MailWindow and take the account
// settings from AccountSettings; a failure travels on to the window's error
// box. A command that fails after connecting drops its connection first
// (POP3 without QUIT, so the server deletes nothing of that session), so
// the next one always starts afresh. Every wait is bounded by the Timeout
// setting. With a proxy in the settings, the POP3 and SMTP clients connect
// through socket transports that the commands make and own and hand to them.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/IdIOHandlerTLS.h"

namespace pochta {
class StringList;
}
class AccountSettings;
class MailWindow;
class TIdMessage;
class TIdPOP3;
class TIdSMTP;
class TIdTCPClient;

// A failure of the connection itself (connect, lost, time-out, proxy, TLS)
// rather than a refusal by the server or a failure of our own.
bool IsConnectionFailure(const std::exception& failure);

class MailCommands {
public:
  // Both are the caller's and outlive this object.
  MailCommands(MailWindow& window, AccountSettings& settings);
  ~MailCommands();
  MailCommands(const MailCommands&) = delete;
  MailCommands& operator=(const MailCommands&) = delete;

  // "получить первое письмо": fetch the first message, show its body, delete it.
  void Button1Click();
  // "Получить до 10 писем": save up to ten message bodies as 1.txt ... 10.txt.
  void Button2Click();
  // "Получить письмо с атрибутами": the first message's body and header fields.
  void Button3Click();
  // "Отправить письмо на сервер": send the typed text to the account itself.
  // The message a fetch left is cleared first, so that none of its copy
  // recipients, parts or header lines travel with the text. A refusal by the
  // server ends the session with QUIT, as the server is still in step; any
  // other failure drops the connection.
  void Button4Click();

  // The components, with their stored settings; host, port and account are
  // set from the settings by every command. The message keeps its contents
  // between commands.
  TIdPOP3& POP3() { return *pop3_; }
  TIdMessage& IdMessage() { return *idMessage_; }
  TIdSMTP& SMTP() { return *smtp_; }

  // The failure's text as the user sees it: no secret we know in any form
  // we sent it, control characters escaped, and a connection failure headed
  // by the server it concerns ("POP3 mail.example.org:995: Read Timeout").
  std::string FailureText(const std::exception& failure) const;
  // The passwords known so far (account, proxy), for a transcript to mask.
  std::vector<std::string> KnownSecrets() const;

  // Characters of received text that the system page lacks and that were
  // shown as a mark since the last call.
  std::size_t TakeLostCharacters() { return std::exchange(lostCharacters_, 0); }

  // Milliseconds the proxy may take over each reply of its negotiation when
  // the client's ReadTimeout is 0 (no limit), as the stored settings have it.
  int ProxyReplyWait() const { return proxyReplyWait_; }
  void SetProxyReplyWait(int milliseconds) { proxyReplyWait_ = milliseconds; }

private:
  class ProxyTransport;

  void SetPop3Account();
  // "POP3 host:port" (and the proxy) for FailureText.
  void NameServer(std::string_view protocol, int port);
  void UseTimeout(TIdTCPClient& client);
  // The connect's wait from the Timeout setting.
  int ConnectWait() const;
  // A refused login forgets a typed password.
  void OpenPop3Session();
  // Opens the session, runs the steps and closes it with QUIT; a failure
  // drops the connection instead, so nothing of it is deleted.
  void InPop3Session(const std::function<void()>& steps);
  void UseTLS(TIdTCPClient& client, TIdUseTLS mode);
  // Hands the client a transport carrying the proxy settings, whose statuses
  // go to the client's OnStatus as those of a transport it made would.
  // Without a proxy, and none used before, the client keeps making its own.
  void UseProxy(TIdTCPClient& client, std::unique_ptr<ProxyTransport>& transport);
  // RETR into IdMessage; a refusal fails with the server's reply.
  void Retrieve(int number);
  // Body, then the text of every text part, in order; a text the reader
  // kept partly in a file is followed by a note of what was left out.
  void ShowMessageText();

  MailWindow& window_;
  AccountSettings& settings_;
  int proxyReplyWait_ = 60000;
  std::size_t lostCharacters_ = 0;
  std::string server_;
  // Declared before the clients, so that they outlive them.
  std::unique_ptr<ProxyTransport> pop3Transport_;
  std::unique_ptr<ProxyTransport> smtpTransport_;
  std::unique_ptr<TIdPOP3> pop3_;
  std::unique_ptr<TIdMessage> idMessage_;
  std::unique_ptr<TIdSMTP> smtp_;
};
