#pragma once
// The real servers of the integration sandbox, as `scripts/servers.sh start`
// left them: Dovecot's POP3, Postfix's and aiosmtpd's SMTP (both servers
// with TLS too, under the sandbox's CA), and the SOCKS
// proxies (two Dante, two microsocks, ssh -D for SOCKS 4A) on 127.0.0.1,
// with one mailbox. The CTest fixture
// RealServers starts them and names their env file in POCHTA_SERVERS_ENV.
// A suite derives from RealServersTest (RealServersTest.h), which reads
// them, skips when they are not there and empties the mailbox:
//
//   class Smoke : public RealServersTest {};
//   TEST_F(Smoke, Deposit) { servers->DepositMessage("Subject: x\r\n\r\nbody\r\n"); }
//
// The mailbox is shared by every integration test: a test clears it first,
// and its CTest entry holds RESOURCE_LOCK RealServersMailbox.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RealServers {
public:
  // Reads the env file; std::runtime_error when it is missing or lacks a value.
  explicit RealServers(const std::string& envFile);
  // From the file named by POCHTA_SERVERS_ENV; nothing when the variable is
  // unset (a test program run by hand, outside CTest).
  static std::optional<RealServers> FromEnvironment();
  static constexpr const char* NotStarted =
      "POCHTA_SERVERS_ENV is unset: run through CTest, or scripts/servers.sh start DIR and set it to DIR/servers.env";

  const std::string& Host() const { return host_; }
  int Pop3Port() const { return pop3Port_; }
  int SmtpPort() const { return smtpPort_; }        // Postfix, delivering into the mailbox
  // TLS: the sandbox's CA, which issued the servers' certificate for
  // localhost and 127.0.0.1. Pop3Port offers STLS and SmtpPort STARTTLS.
  const std::string& CAFile() const { return caFile_; }
  int Pop3sPort() const { return pop3sPort_; }          // Dovecot, TLS from the first byte
  int Pop3NoTlsPort() const { return pop3NoTlsPort_; }  // a second Dovecot, no STLS
  int SmtpsPort() const { return smtpsPort_; }          // Postfix, TLS from the first byte
  int SmtpNoTlsPort() const { return smtpNoTlsPort_; }  // Postfix, no STARTTLS
  // Postfix over TLS from the first byte with a bad certificate: expired,
  // for mail.example.org only, from a CA the client does not know.
  int SmtpsExpiredPort() const { return smtpsExpiredPort_; }
  int SmtpsWrongNamePort() const { return smtpsWrongNamePort_; }
  int SmtpsUnknownCAPort() const { return smtpsUnknownCAPort_; }
  int AiosmtpdPort() const { return aiosmtpdPort_; }  // aiosmtpd, storing into AiosmtpdFolder
  int SocksPort() const { return socksPort_; }        // SOCKS 4 and 5, no authentication
  int SocksAuthPort() const { return socksAuthPort_; }  // SOCKS 5 with username and password
  const std::string& SocksUser() const { return socksUser_; }
  const std::string& SocksPassword() const { return socksPassword_; }
  int MicrosocksPort() const { return microsocksPort_; }          // SOCKS 5 only, no authentication
  int MicrosocksAuthPort() const { return microsocksAuthPort_; }  // SOCKS 5 with username and password
  const std::string& MicrosocksUser() const { return microsocksUser_; }
  const std::string& MicrosocksPassword() const { return microsocksPassword_; }
  // OpenSSH's dynamic forwarding: SOCKS 4, 4A and 5 without authentication;
  // it resolves names itself and reaches only 127.0.0.1.
  int SshSocksPort() const { return sshSocksPort_; }
  const std::string& MailUser() const { return mailUser_; }
  const std::string& MailAddress() const { return mailAddress_; }
  const std::string& MailPassword() const { return mailPassword_; }
  // The mailbox's Maildir new/ folder.
  const std::string& Maildir() const { return maildir_; }
  // Where aiosmtpd puts each message it accepts, one file per message.
  const std::string& AiosmtpdFolder() const { return aiosmtpdFolder_; }

  // Puts a message into the mailbox as a delivery does: CR LF becomes LF,
  // the file is written in tmp/, owned by Dovecot's mail user, and renamed
  // into new/, so the server never sees half of it.
  void DepositMessage(std::string_view bytes) const;
  // Removes every message, read or not, and what aiosmtpd stored, and
  // Dovecot's index, which would go on counting files removed behind its back.
  void ClearMailbox() const;
  // Messages in the mailbox, read (cur/) or not (new/).
  std::size_t MessageCount() const;
  // Polls until the mailbox holds at least `count` messages; false when the
  // wait ran out first. For a send: Postfix delivers a moment (about 0.1 s)
  // after its 250.
  bool WaitForMessages(std::size_t count, std::chrono::milliseconds wait) const;
  // Polls until the mailbox holds exactly `count` messages; false when the
  // wait ran out first. Dovecot removes deleted ones before it answers QUIT,
  // and the POP3 client waits for that answer, so after a fetch the count
  // may be taken at once (MessageCount); older tests still poll.
  bool MailboxSettlesAt(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5)) const;
  // The contents of the messages aiosmtpd stored, oldest first.
  std::vector<std::string> AiosmtpdMessages() const;

private:
  std::string host_;
  int pop3Port_ = 0;
  int smtpPort_ = 0;
  std::string caFile_;
  int pop3sPort_ = 0;
  int pop3NoTlsPort_ = 0;
  int smtpsPort_ = 0;
  int smtpNoTlsPort_ = 0;
  int smtpsExpiredPort_ = 0;
  int smtpsWrongNamePort_ = 0;
  int smtpsUnknownCAPort_ = 0;
  int aiosmtpdPort_ = 0;
  int socksPort_ = 0;
  int socksAuthPort_ = 0;
  std::string socksUser_;
  std::string socksPassword_;
  int microsocksPort_ = 0;
  int microsocksAuthPort_ = 0;
  std::string microsocksUser_;
  std::string microsocksPassword_;
  int sshSocksPort_ = 0;
  std::string mailUser_;
  std::string mailAddress_;
  std::string mailPassword_;
  std::string maildir_;
  std::string aiosmtpdFolder_;
};
