/*
 * Turns the command line, a settings file and the environment into a StartSettings, and keeps the
 * account's passwords in memory that is wiped. ReadSettings first scans the arguments and keeps
 * each recognised option. It then reads the settings file (the --config one, else the default
 * path) through ReadFile and ApplyFile, applies the kept options so that they override the file
 * wherever they stand, and finally takes the passwords from the environment. Apply converts and
 * range-checks each value by the kind of member its kSettings row points at. Every failure is a
 * SettingsError headed by the file and line or by the option.
 */
#include "app/Settings.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

#include "platform/ByteText.h"

namespace {
const char kPasswordAdvice[] =
    "set the environment variable POCHTA_PASSWORD, or leave it unset and type the password when asked";
const char kProxyPasswordAdvice[] = "set the environment variable POCHTA_PROXY_PASSWORD";

// One row per setting: its key in the file, its option, and one member pointer whose position
// tells the member's kind. Apply tests the pointers in order, and the last two, port and seconds,
// share the numeric path.
struct Setting {
  const char* name;    // in the settings file
  const char* option;  // on the command line
  std::string AccountSettings::*text = nullptr;
  int AccountSettings::*port = nullptr;
  TSocksVersion AccountSettings::*version = nullptr;
  TSocksAuthentication AccountSettings::*authentication = nullptr;
  TIdUseTLS AccountSettings::*security = nullptr;
  int AccountSettings::*seconds = nullptr;
};

// A day: longer than any server takes, and far inside an int of milliseconds.
constexpr int kMostSeconds = 86400;

// Each row sets exactly one member pointer, at the position of its kind. Apply relies on that: it
// stores a number into port whenever seconds is null.
const Setting kSettings[] = {
    {"MailHost", "--host", &AccountSettings::MailHost},
    {"Pop3Port", "--pop3-port", nullptr, &AccountSettings::Pop3Port},
    {"SmtpPort", "--smtp-port", nullptr, &AccountSettings::SmtpPort},
    {"AccountUser", "--user", &AccountSettings::AccountUser},
    {"AccountAddress", "--address", &AccountSettings::AccountAddress},
    {"MailSubject", "--subject", &AccountSettings::MailSubject},
    {"ProxyVersion", "--proxy-version", nullptr, nullptr, &AccountSettings::ProxyVersion},
    {"ProxyHost", "--proxy-host", &AccountSettings::ProxyHost},
    {"ProxyPort", "--proxy-port", nullptr, &AccountSettings::ProxyPort},
    {"ProxyAuthentication", "--proxy-auth", nullptr, nullptr, nullptr, &AccountSettings::ProxyAuthentication},
    {"ProxyUser", "--proxy-user", &AccountSettings::ProxyUser},
    {"Pop3Security", "--pop3-security", nullptr, nullptr, nullptr, nullptr, &AccountSettings::Pop3Security},
    {"SmtpSecurity", "--smtp-security", nullptr, nullptr, nullptr, nullptr, &AccountSettings::SmtpSecurity},
    {"TlsCAFile", "--tls-ca-file", &AccountSettings::TlsCAFile},
    {"TlsAcceptFingerprint", "--tls-accept-fingerprint", &AccountSettings::TlsAcceptFingerprint},
    {"Timeout", "--timeout", nullptr, nullptr, nullptr, nullptr, nullptr, &AccountSettings::Timeout},
};

struct Choice {
  const char* text;
  int value;
};
// The accepted words for the enumerated settings, matched without regard to case. The order here
// is the order in which the error message lists them.
const Choice kVersions[] = {{"none", svNoSocks}, {"4", svSocks4}, {"4a", svSocks4A}, {"5", svSocks5}};
const Choice kAuthentications[] = {{"none", saNoAuthentication}, {"password", saUsernamePassword}};
const Choice kSecurities[] = {{"none", utNoTLSSupport}, {"tls", utUseImplicitTLS}, {"starttls", utUseExplicitTLS}};

// Returns the value of the first choice whose text equals value ignoring case, so "TLS" gives
// utUseImplicitTLS. With no match the loop has collected every word, e.g. "must be one of none, 4,
// 4a, 5, not \"6\"".
template <std::size_t N>
int Choose(const Choice (&choices)[N], const Setting& setting, std::string_view value, const std::string& where) {
  std::string known;
  for (const Choice& c : choices) {
    if (pochta::EqualsNoCase(c.text, value)) return c.value;
    known += known.empty() ? "" : ", ";
    known += c.text;
  }
  throw SettingsError(where + ": " + setting.name + " must be one of " + known + ", not \"" + std::string(value) +
                      "\"");
}

// The file keys in table order, comma-separated, for the unknown-setting message.
std::string KnownNames() {
  std::string known;
  for (const Setting& s : kSettings) known += std::string(known.empty() ? "" : ", ") + s.name;
  return known;
}

// File keys match ignoring case, so "mailhost" finds MailHost. Options below must match exactly,
// so "--HOST" is unknown.
const Setting* SettingNamed(std::string_view name) {
  for (const Setting& s : kSettings)
    if (pochta::EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

const Setting* SettingForOption(std::string_view option) {
  for (const Setting& s : kSettings)
    if (option == s.option) return &s;
  return nullptr;
}

// where: "file:line" or "option --x", to head the message.
void Apply(AccountSettings& settings, const Setting& setting, std::string_view value, const TextConverter& toSystem,
           const std::string& where) {
  // The member kind decides the parsing: text is stored whole, an enumeration goes through Choose,
  // and whatever remains is a number.
  if (setting.text) {
    // A file name is opened as the bytes given, in whatever page they are.
    settings.*setting.text = setting.text == &AccountSettings::TlsCAFile ? std::string(value) : toSystem(value);
    return;
  }
  if (setting.version) {
    settings.*setting.version = static_cast<TSocksVersion>(Choose(kVersions, setting, value, where));
    return;
  }
  if (setting.authentication) {
    settings.*setting.authentication =
        static_cast<TSocksAuthentication>(Choose(kAuthentications, setting, value, where));
    return;
  }
  if (setting.security) {
    settings.*setting.security = static_cast<TIdUseTLS>(Choose(kSecurities, setting, value, where));
    return;
  }
  // Ports take 1 to 65535, and Timeout takes 0 to kMostSeconds because 0 means no limit. The whole
  // value must be digits: "60s" stops from_chars early, and "+60" or an unseparated leading blank
  // in an option fail it, so each is refused; 86401 is out of range.
  const int least = setting.seconds ? 0 : 1;
  const int most = setting.seconds ? kMostSeconds : 65535;
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < least || number > most)
    throw SettingsError(where + ": " + setting.name + " must be a number from " + std::to_string(least) + " to " +
                        std::to_string(most) + ", not \"" + std::string(value) + "\"");
  // Timeout goes through seconds; every other row that reaches this point is a port row.
  settings.*(setting.seconds ? setting.seconds : setting.port) = number;
}

// Any option beginning with --proxy-pass counts, so near spellings also get the advice rather than
// "unknown option".
bool IsProxyPasswordOption(std::string_view option) { return option.starts_with("--proxy-pass"); }

// -p and anything beginning with --pass (--password, --passwd) are refused before the option table
// is searched.
bool IsPasswordOption(std::string_view option) {
  return option.starts_with("--pass") || IsProxyPasswordOption(option) || option == "-p";
}

// Strips spaces and tabs at the two ends only; an all-blank text gives an empty string.
std::string TrimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

// Deleter for unique_ptr<FILE>, closing the stream when the pointer leaves scope.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A settings file is a few lines; anything larger is not one.
constexpr std::size_t kMostSettingsBytes = 1 << 20;

// Returns false when the file does not exist and missingIsFine. Only a
// regular file is read, never blocking (a FIFO would wait for a writer) and
// never past the limit (a link to /dev/zero would read for ever).
bool ReadFile(const std::string& path, bool missingIsFine, std::string& bytes) {
  // Every failure throws, naming the path and the reason; only a missing optional file returns
  // false.
  const auto fail = [&path](const std::string& why) {
    throw SettingsError("cannot read the settings file " + path + ": " + why);
  };
  // O_NONBLOCK lets open return at once on a FIFO, which the S_ISREG check below then refuses.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (missingIsFine && errno == ENOENT) return false;
    fail(strerror(errno));
  }
  // Closes the descriptor on every way out, including each throw from fail.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail(strerror(errno));
  if (!S_ISREG(status.st_mode)) fail("not a regular file");
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    // read returning 0 is the end of the file, and bytes then holds all of it.
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(strerror(errno));
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
    // Checked after each chunk, so at most one 4096-byte chunk past 1048576 bytes is held before
    // the failure.
    if (bytes.size() > kMostSettingsBytes) fail("larger than 1 MiB");
  }
}

// Applies the lines in order, so a key given twice keeps its later value. Lines end at LF, one CR
// before it is removed, and the last line needs no LF.
void ApplyFile(AccountSettings& settings, const std::string& path, std::string_view bytes,
               const TextConverter& toSystem) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  int lineNumber = 0;
  while (!bytes.empty()) {
    // Blank and comment lines are counted too, so where matches the line an editor shows.
    ++lineNumber;
    const auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::string where = path + ":" + std::to_string(lineNumber);
    const std::string trimmed = TrimBlanks(line);
    // Only a # that comes first after the blanks makes a comment; a # after a value stays part of
    // the value.
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // A NUL would silently cut a value where the system reads it.
    if (trimmed.find('\0') != std::string::npos) throw SettingsError(where + ": a NUL byte in the line");
    // The first = splits the line, so "MailSubject = a=b" sets the subject to "a=b". An empty
    // name, as in "= x", then fails as unknown.
    const auto equals = trimmed.find('=');
    if (equals == std::string::npos)
      throw SettingsError(where + ": expected a line \"Name = value\" (or a # comment)");
    const std::string name = TrimBlanks(std::string_view(trimmed).substr(0, equals));
    // The value is deliberately left out of this message: it may be the password.
    if (pochta::EqualsNoCase(name, "AccountPassword"))
      throw SettingsError(where + ": the password is not read from a settings file; remove the line and " +
                          kPasswordAdvice);
    if (pochta::EqualsNoCase(name, "ProxyPassword"))
      throw SettingsError(where + ": the proxy password is not read from a settings file; remove the line and " +
                          kProxyPasswordAdvice);
    const Setting* setting = SettingNamed(name);
    if (!setting)
      throw SettingsError(where + ": unknown setting \"" + name + "\" (known: " + KnownNames() + ")");
    // The value may be empty: a text setting then stores an empty string, while a number or an
    // enumeration rejects it.
    Apply(settings, *setting, TrimBlanks(std::string_view(trimmed).substr(equals + 1)), toSystem, where);
  }
}

// An option kept until the file has been applied: its row, its raw value, and the option as
// written, which heads any error.
struct Parsed {
  const Setting* setting;
  std::string value;
  std::string option;
};
}  // namespace

// Copied, not moved: a short secret would otherwise stay behind in the
// moved-from string's inline buffer.
Secret::Secret(Secret&& other) noexcept : value_(other.value_), set_(other.set_) { other.Wipe(); }

// The self check keeps Wipe from erasing the value before it is copied.
Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    value_ = other.value_;
    set_ = other.set_;
    other.Wipe();
  }
  return *this;
}

// The old bytes are wiped first. The value is then copied from the parameter and the parameter's
// bytes are zeroed; explicit_bzero is not removed as a dead store.
void Secret::Set(std::string text) {
  Wipe();
  value_ = text;
  explicit_bzero(text.data(), text.size());
  set_ = true;
}

// Zeroed before clear, because clear alone leaves the old bytes in the buffer.
void Secret::Wipe() {
  explicit_bzero(value_.data(), value_.size());
  value_.clear();
  set_ = false;
}

// Asks only while no password is set. With no prompt installed, the empty prompt_ counts as a
// decline and throws.
const std::string& AccountSettings::AccountPassword() {
  if (!password_.IsSet()) {
    std::optional<std::string> typed = prompt_ ? prompt_() : std::nullopt;
    if (!typed) throw SettingsError("No password was given.");
    // The typed text is converted to the system page when a converter was given, and the typed
    // copy is then zeroed.
    SetAccountPassword(promptToSystem_ ? promptToSystem_(*typed) : *typed);
    explicit_bzero(typed->data(), typed->size());
    // Set after SetAccountPassword, which clears the flag. In the other order a typed password
    // would look like one from the environment, and ForgetTypedPassword would keep it.
    passwordTyped_ = true;
  }
  return password_.Value();
}

void AccountSettings::SetAccountPassword(std::string password) {
  password_.Set(std::move(password));
  passwordTyped_ = false;
}

void AccountSettings::ForgetTypedPassword() {
  if (!passwordTyped_) return;
  password_.Wipe();
  passwordTyped_ = false;
}

// Timeout is at most 86400, so the product is at most 86400000 and fits an int; 0 stays 0.
int AccountSettings::TimeoutMilliseconds() const { return Timeout * 1000; }

void CheckReadyToRun(const AccountSettings& settings) {
  if (settings.MailHost.empty())
    throw SettingsError("no mail server is set: give --host HOST, or MailHost = HOST in the settings file");
  if (!settings.TlsCAFile.empty()) {
    // The CA file is only opened, to prove it readable, not parsed; FileCloser closes it as the
    // block ends.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(settings.TlsCAFile.c_str(), "rb"));
    if (!file) throw SettingsError("cannot read the TLS CA file " + settings.TlsCAFile + ": " + strerror(errno));
  }
}

void AccountSettings::SetPasswordPrompt(PasswordPrompt prompt, TextConverter toSystem) {
  prompt_ = std::move(prompt);
  promptToSystem_ = std::move(toSystem);
}

// With XDG_CONFIG_HOME=/cfg the result is /cfg plus the fixed subpath. With that unset or relative
// and HOME=/home/u, it is /home/u/.config plus the same subpath. With neither it is empty, and
// ReadSettings then reads no file.
std::string DefaultSettingsFile(const EnvironmentLookup& environment) {
  // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base
  // directory rules ask.
  const char* config = environment("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/pochta/pochta.conf";
  const char* home = environment("HOME");
  if (home && *home) return std::string(home) + "/.config/pochta/pochta.conf";
  return {};
}

StartSettings ReadSettings(const std::vector<std::string>& args, const EnvironmentLookup& environment,
                           const TextConverter& toSystem) {
  StartSettings start;
  std::vector<Parsed> options;
  std::string configFile;
  bool configGiven = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --help or -h returns at once with the defaults: later arguments, the file and the
    // environment are not looked at, though an earlier bad option has already thrown.
    if (arg == "--help" || arg == "-h") {
      start.showHelp = true;
      return start;
    }
    std::string option = arg;
    std::optional<std::string> value;
    // Only arguments beginning with -- are split at the first =, so --host=a.b gives option --host
    // and value a.b, while -p=x stays whole.
    if (const auto equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      option = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (IsPasswordOption(option))
      throw SettingsError(std::string("the password is not taken on the command line; ") +
                          (IsProxyPasswordOption(option) ? kProxyPasswordAdvice : kPasswordAdvice));
    const Setting* setting = SettingForOption(option);
    // --config has no table row; it is the one other option accepted.
    if (!setting && option != "--config") {
      if (!arg.starts_with("-")) throw SettingsError("unexpected argument \"" + arg + "\"; see --help");
      throw SettingsError("unknown option " + option + "; see --help");
    }
    if (!value) {
      // An option without = takes the next argument as its value, whatever that argument looks
      // like.
      if (i + 1 >= args.size()) throw SettingsError("option " + option + " needs a value");
      value = args[++i];
    }
    if (setting) {
      options.push_back({setting, std::move(*value), option});
    } else {
      // A repeated --config keeps the last file.
      configFile = std::move(*value);
      configGiven = true;
    }
  }

  if (!configGiven) configFile = DefaultSettingsFile(environment);
  if (!configFile.empty()) {
    std::string bytes;
    // A missing default file is skipped, but a file named by --config must exist.
    if (ReadFile(configFile, !configGiven, bytes)) {
      ApplyFile(start.settings, configFile, bytes, toSystem);
      start.settingsFile = configFile;
    }
  }
  // Options run after the file so that they override it, and in argument order so that a repeated
  // option keeps its last value.
  for (const Parsed& p : options) Apply(start.settings, *p.setting, p.value, toSystem, "option " + p.option);

  // The environment passwords are taken last and only when not empty; an empty variable leaves the
  // password unset, so the prompt is used.
  if (const char* password = environment("POCHTA_PASSWORD"); password && *password)
    start.settings.SetAccountPassword(toSystem(password));
  if (const char* password = environment("POCHTA_PROXY_PASSWORD"); password && *password)
    start.settings.SetProxyPassword(toSystem(password));
  return start;
}

// The defaults printed here (110, 25, 1080, 60) repeat the member initializers in AccountSettings,
// and the bracketed names repeat kSettings; a change to one needs the other.
std::string SettingsUsage(std::string_view programName) {
  const std::string name(programName);
  return "Usage: " + name + " [OPTION]...\n"
         "A mail tester for one mailbox: fetch messages over POP3 and send one over SMTP.\n"
         "\n"
         "  --host HOST        mail server for POP3 and SMTP (MailHost)\n"
         "  --pop3-port PORT   POP3 port, default 110 (Pop3Port)\n"
         "  --smtp-port PORT   SMTP port, default 25 (SmtpPort)\n"
         "  --user NAME        login name for POP3 and SMTP (AccountUser)\n"
         "  --address ADDRESS  the mailbox's address, sender and recipient of the\n"
         "                     send command (AccountAddress)\n"
         "  --subject TEXT     subject of the sent message (MailSubject)\n"
         "  --proxy-version V  SOCKS proxy for the mail connections: none (the\n"
         "                     default), 4, 4a or 5 (ProxyVersion)\n"
         "  --proxy-host HOST  the proxy's host (ProxyHost)\n"
         "  --proxy-port PORT  the proxy's port, default 1080 (ProxyPort)\n"
         "  --proxy-auth A     SOCKS 5 login: none (the default) or password\n"
         "                     (ProxyAuthentication)\n"
         "  --proxy-user NAME  SOCKS 4 user id, SOCKS 5 login name (ProxyUser)\n"
         "  --pop3-security S  POP3 over TLS: none (the default), tls (from the\n"
         "                     first byte, port 995) or starttls (STLS after the\n"
         "                     greeting; refused when the server does not offer\n"
         "                     it) (Pop3Security)\n"
         "  --smtp-security S  SMTP over TLS: none (the default), tls (port 465)\n"
         "                     or starttls (STARTTLS after EHLO) (SmtpSecurity)\n"
         "  --tls-ca-file FILE PEM file of CAs to trust besides the system's, for\n"
         "                     a private server (TlsCAFile)\n"
         "  --tls-accept-fingerprint FP\n"
         "                     accept this one server certificate although it\n"
         "                     fails verification: its SHA-256 fingerprint as the\n"
         "                     refusal shows it (TlsAcceptFingerprint)\n"
         "  --timeout SECONDS  how long to wait for the server, or a proxy, to\n"
         "                     connect and to answer each time, default 60; 0\n"
         "                     waits for ever (Timeout)\n"
         "  --config FILE      read the settings from FILE instead of\n"
         "                     $XDG_CONFIG_HOME/pochta/pochta.conf (~/.config/...)\n"
         "  --help             show this help and exit\n"
         "\n"
         "The settings file holds lines \"Name = value\" with the names in brackets\n"
         "above; lines starting with # are comments. Options override the file.\n"
         "\n"
         "The password is never taken from the command line or the file: set it in\n"
         "the environment variable POCHTA_PASSWORD, or leave that unset and " + name + "\n"
         "asks for it when a command first needs it and keeps it in memory only.\n"
         "The proxy password likewise comes only from POCHTA_PROXY_PASSWORD.\n";
}
