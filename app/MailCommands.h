#pragma once
// The window's four commands and the mail components they share. The
// commands reach the window only through MailWindow and take the account
// settings from AccountSettings; no command catches anything, so a failure
// travels to the window's error box.

#include <memory>

class AccountSettings;
class MailWindow;
class TIdMessage;
class TIdSMTP;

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

  // The message all commands share; it keeps its contents between commands.
  TIdMessage& IdMessage() { return *idMessage_; }
  TIdSMTP& SMTP() { return *smtp_; }

private:
  MailWindow& window_;
  AccountSettings& settings_;
  // POP3 joins here with its client.
  std::unique_ptr<TIdMessage> idMessage_;
  std::unique_ptr<TIdSMTP> smtp_;
};
