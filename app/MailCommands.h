#pragma once
// The window's four commands and the mail components they share. The
// commands reach the window only through MailWindow and take the account
// settings from AccountSettings; no command catches anything, so a failure
// travels to the window's error box. Sessions are not guarded: when a fetch
// fails once logged in, its session stays open and the next fetch stops at
// "Already connected." (a lost connection is opened afresh). With a proxy
// in the settings, the POP3 and SMTP clients connect through socket
// transports that the commands make and own and hand to them.

#include <memory>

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
  void Button4Click();

  // The components, with their stored settings; host, port and account are
  // set from the settings by every command. The message keeps its contents
  // between commands.
  TIdPOP3& POP3() { return *pop3_; }
  TIdMessage& IdMessage() { return *idMessage_; }
  TIdSMTP& SMTP() { return *smtp_; }

  // Milliseconds the proxy may take over each reply of its negotiation when
  // the client's ReadTimeout is 0 (no limit), as the stored settings have it.
  int ProxyReplyWait() const { return proxyReplyWait_; }
  void SetProxyReplyWait(int milliseconds) { proxyReplyWait_ = milliseconds; }

private:
  class ProxyTransport;

  void SetPop3Account();
  // Hands the client a transport carrying the proxy settings. Without a
  // proxy, and none used before, the client keeps making its own transport.
  void UseTLS(TIdTCPClient& client, TIdUseTLS mode);
  void UseProxy(TIdTCPClient& client, std::unique_ptr<ProxyTransport>& transport);
  // RETR into IdMessage; a refusal fails with the server's reply.
  void Retrieve(int number);
  // Body, then the text of every text part, in order.
  void ShowMessageText();

  MailWindow& window_;
  AccountSettings& settings_;
  int proxyReplyWait_ = 60000;
  // Declared before the clients, so that they outlive them.
  std::unique_ptr<ProxyTransport> pop3Transport_;
  std::unique_ptr<ProxyTransport> smtpTransport_;
  std::unique_ptr<TIdPOP3> pop3_;
  std::unique_ptr<TIdMessage> idMessage_;
  std::unique_ptr<TIdSMTP> smtp_;
};
