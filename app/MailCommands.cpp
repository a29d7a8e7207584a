#include "app/MailCommands.h"

#include "app/MailWindow.h"
#include "app/Settings.h"
#include "message/IdMessage.h"
#include "net/IdSocketDefs.h"
#include "protocols/IdSMTP.h"

namespace {
// "подключился" in windows-1251, the page of the window's Russian texts.
constexpr const char* kConnected = "\xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE8\xEB\xF1\xFF";
}  // namespace

MailCommands::MailCommands(MailWindow& window, AccountSettings& settings)
    : window_(window),
      settings_(settings),
      idMessage_(std::make_unique<TIdMessage>()),
      smtp_(std::make_unique<TIdSMTP>()) {
  idMessage_->SetEncoding(meMIME);
  idMessage_->SetAttachmentEncoding("MIME");

  smtp_->SetMaxLineLength(86384);
  smtp_->SetMaxLineAction(maException);
  smtp_->SetReadTimeout(0);
  smtp_->SetRecvBufferSize(8192);
  smtp_->SetPort(25);
  smtp_->SetAuthenticationType(atLogin);
}

MailCommands::~MailCommands() = default;

// The fetch commands come with the POP3 client.
void MailCommands::Button1Click() {}
void MailCommands::Button2Click() {}
void MailCommands::Button3Click() {}

void MailCommands::Button4Click() {
  TIdSMTP& smtp = *smtp_;
  smtp.SetHost(settings_.MailHost);
  smtp.SetPort(settings_.SmtpPort);
  smtp.SetUsername(settings_.AccountUser);
  smtp.SetPassword(settings_.AccountPassword());
  smtp.SetAuthenticationType(atLogin);

  // A fetch leaves its message here; its copy recipients, parts and header
  // lines must not travel with the typed text.
  TIdMessage& message = *idMessage_;
  message.ClearMessage();
  message.SetBody(window_.MemoDisplayedLines());
  message.From().SetText(settings_.AccountAddress);
  message.Recipients().SetAddressesText(settings_.AccountAddress);
  message.SetSubject(settings_.MailSubject);

  smtp.OpenSession(Wait::Default);
  try {
    window_.ShowNotice(kConnected);
    smtp.SendMail(message);
  } catch (...) {
    try {
      smtp.CloseSession();
    } catch (...) {
      // The failure of the send is the one to show.
    }
    throw;
  }
  smtp.CloseSession();
}
