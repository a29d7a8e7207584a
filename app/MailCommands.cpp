#include "app/MailCommands.h"

#include "app/MailWindow.h"
#include "app/Settings.h"

MailCommands::MailCommands(MailWindow& window, AccountSettings& settings) : window_(window), settings_(settings) {}

MailCommands::~MailCommands() = default;

// The command bodies come with the POP3 and SMTP clients.
void MailCommands::Button1Click() {}
void MailCommands::Button2Click() {}
void MailCommands::Button3Click() {}
void MailCommands::Button4Click() {}
