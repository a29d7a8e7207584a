#pragma once
// The account settings. They come from the settings file in the user's
// config folder ($XDG_CONFIG_HOME or ~/.config, then pochta/pochta.conf; or
// the file named by --config) and from command-line options, which win.
// Texts come in the locale's character set (the command line, the file and
// the environment speak it) and are kept in the system code page, converted
// by the caller's converter; a file name stays the file system's bytes. The password is never taken from the file or the
// command line: it comes from POCHTA_PASSWORD or, when a command first needs
// it, from a prompt, and it lives in memory only. The SOCKS proxy password
// is kept the same way; it comes from POCHTA_PROXY_PASSWORD.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/IdIOHandlerTLS.h"
#include "net/IdSocksInfo.h"

// A settings file or an option that cannot be used; the message names the
// file and line or the option.
class SettingsError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Text from outside in (the caller knows its set), system code page out.
using TextConverter = std::function<std::string(std::string_view utf8)>;
// The environment variable's value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;
// The password as the prompt got it (its converter takes it to the system
// page), or nothing when the user declines.
using PasswordPrompt = std::function<std::optional<std::string>()>;

// A secret kept in memory only: its bytes are wiped when it is replaced,
// moved from or freed.
class Secret {
public:
  Secret() = default;
  ~Secret() { Wipe(); }
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const std::string& Value() const { return value_; }
  bool IsSet() const { return set_; }
  // Takes the text and wipes the caller's copy.
  void Set(std::string text);
  void Wipe();

private:
  std::string value_;
  bool set_ = false;
};

class AccountSettings {
public:
  AccountSettings() = default;
  AccountSettings(AccountSettings&&) noexcept = default;
  AccountSettings& operator=(AccountSettings&&) noexcept = default;
  AccountSettings(const AccountSettings&) = delete;
  AccountSettings& operator=(const AccountSettings&) = delete;

  std::string MailHost;
  int Pop3Port = 110;
  int SmtpPort = 25;
  std::string AccountUser;
  std::string AccountAddress;
  std::string MailSubject;

  // The SOCKS proxy the POP3 and SMTP connections go through; off by default.
  // Whoever builds a client's transport copies these into its TIdSocksInfo.
  TSocksVersion ProxyVersion = svNoSocks;
  std::string ProxyHost;
  int ProxyPort = 1080;
  TSocksAuthentication ProxyAuthentication = saNoAuthentication;
  std::string ProxyUser;
  // In the system code page; empty when none was given.
  const std::string& ProxyPassword() const { return proxyPassword_.Value(); }
  bool HasProxyPassword() const { return proxyPassword_.IsSet(); }
  void SetProxyPassword(std::string password) { proxyPassword_.Set(std::move(password)); }

  // TLS per component: none (the default), from the first byte, or by the
  // upgrade in the session (POP3 STLS, SMTP STARTTLS). The CA file adds
  // trusted CAs to the system's; the fingerprint (SHA-256, hex pairs)
  // accepts that one certificate even when it fails verification.
  TIdUseTLS Pop3Security = utNoTLSSupport;
  TIdUseTLS SmtpSecurity = utNoTLSSupport;
  std::string TlsCAFile;
  std::string TlsAcceptFingerprint;

  // Seconds to wait for a connect, for each read and for the proxy's and
  // TLS's handshakes; 0 waits for ever.
  int Timeout = 60;
  // Timeout for the components: milliseconds, 0 still meaning no limit.
  int TimeoutMilliseconds() const;

  // In the system code page. Asks the prompt the first time when no password
  // is known yet; a declined prompt raises SettingsError and asks again next time.
  const std::string& AccountPassword();
  bool HasAccountPassword() const { return password_.IsSet(); }
  // The password when one is known, never asking; empty otherwise.
  const std::string& AccountPasswordIfKnown() const { return password_.Value(); }
  void SetAccountPassword(std::string password);
  void SetPasswordPrompt(PasswordPrompt prompt, TextConverter toSystem);
  // After the server refused the login: a password typed at the prompt is
  // dropped, so that the next command asks again; one given in the
  // environment stays (asking would not change it).
  void ForgetTypedPassword();

private:
  bool passwordTyped_ = false;
  Secret password_;
  Secret proxyPassword_;
  PasswordPrompt prompt_;
  TextConverter promptToSystem_;
};

struct StartSettings {
  bool showHelp = false;
  AccountSettings settings;
  std::string settingsFile;  // the file that was read; empty when none was
};

// The arguments without the program name. The password is taken from
// POCHTA_PASSWORD, the proxy password from POCHTA_PROXY_PASSWORD, each when
// it is set and not empty.
StartSettings ReadSettings(const std::vector<std::string>& args, const EnvironmentLookup& environment,
                           const TextConverter& toSystem);

// pochta/pochta.conf in the user's config folder; empty when neither
// XDG_CONFIG_HOME nor HOME gives one.
std::string DefaultSettingsFile(const EnvironmentLookup& environment);

// Before a command or the window runs: a mail server must be named and a
// CA file, when given, readable. SettingsError says which and how to mend it.
void CheckReadyToRun(const AccountSettings& settings);

std::string SettingsUsage(std::string_view programName);
