/*
 * Tests reading of the start settings: the default file under the configuration folder,
 * command-line options over it, passwords only from the environment or a prompt, and the messages
 * given for bad input. The fixture keeps a temporary folder and a fake environment map. Read
 * passes the arguments, a lookup into that map and To1251 to ReadSettings, so every text read from
 * a file, an option or the environment is expected in page 1251. Tests either write the default
 * file and check the returned StartSettings, or use FailureOf to get the SettingsError message.
 * CheckReadyToRun, DefaultSettingsFile, SettingsUsage and the moves of AccountSettings are checked
 * directly.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "platform/CharsetConverter.h"
#include "tests/support/TempDir.h"

namespace {
// Calls ConvertBetweenPages from page 65001 to page 1251 and keeps only its text; ReadSettings
// gets this same converter, so expected values are built with it too.
std::string To1251(std::string_view utf8) { return pochta::ConvertBetweenPages(utf8, 65001, 1251).text; }

class SettingsTest : public ::testing::Test {
protected:
  // Each test gets its own XDG_CONFIG_HOME inside the temporary folder, so the default settings
  // file resolves to DefaultFile and no real user configuration is ever read.
  SettingsTest() { environment["XDG_CONFIG_HOME"] = dir.Path() + "config"; }

  std::string DefaultFile() const { return dir.Path() + "config/pochta/pochta.conf"; }

  void WriteDefaultFile(const std::string& text) {
    // The folder does not exist until a test writes a file; create_directories does nothing when
    // it already exists, so the loops below can rewrite the file case after case.
    std::filesystem::create_directories(dir.Path() + "config/pochta");
    WriteWholeFile(DefaultFile(), text);
  }

  // The lambda gives nullptr for a name missing from the map, which ReadSettings takes as unset;
  // the pointer returned points into the map entry, so the map must not change during the call.
  StartSettings Read(std::vector<std::string> args) {
    return ReadSettings(
        args,
        [this](const char* name) -> const char* {
          const auto found = environment.find(name);
          return found == environment.end() ? nullptr : found->second.c_str();
        },
        To1251);
  }

  // The message of the failure, or "" when there was none.
  std::string FailureOf(std::vector<std::string> args) {
    // Only SettingsError is caught, so any other exception thrown by Read fails the test instead
    // of being reported as a message.
    try {
      Read(std::move(args));
    } catch (const SettingsError& failure) {
      return failure.what();
    }
    return "";
  }

  TempDir dir;
  std::map<std::string, std::string> environment;
};
}  // namespace

// The folder is fresh, so there is no default file and settingsFile stays empty; every text stays
// empty and only the ports take their defaults 110, 25 and 1080.
TEST_F(SettingsTest, WithoutFileOrOptionsOnlyThePortsHaveValues) {
  StartSettings start = Read({});
  EXPECT_FALSE(start.showHelp);
  EXPECT_EQ(start.settingsFile, "");
  const AccountSettings& s = start.settings;
  EXPECT_EQ(s.MailHost, "");
  EXPECT_EQ(s.Pop3Port, 110);
  EXPECT_EQ(s.SmtpPort, 25);
  EXPECT_EQ(s.AccountUser, "");
  EXPECT_EQ(s.AccountAddress, "");
  EXPECT_EQ(s.MailSubject, "");
  EXPECT_FALSE(s.HasAccountPassword());
  EXPECT_EQ(s.ProxyVersion, svNoSocks);
  EXPECT_EQ(s.ProxyHost, "");
  EXPECT_EQ(s.ProxyPort, 1080);
  EXPECT_EQ(s.ProxyAuthentication, saNoAuthentication);
  EXPECT_EQ(s.ProxyUser, "");
  EXPECT_FALSE(s.HasProxyPassword());
}

TEST_F(SettingsTest, FileInTheConfigFolderIsReadAndItsTextsComeInTheCodePage) {
  // The file mixes CRLF and LF endings, a blank line, spaces before a name, a lowercase name and
  // an indented comment without a final newline, and all of it must be accepted. The subject shows
  // that a '#' inside a value is kept and that the spaces around a value are trimmed.
  WriteDefaultFile(
      "\xEF\xBB\xBF# account\r\n"
      "\r\n"
      "MailHost = mail.example.org\r\n"
      "  Pop3Port=1110\n"
      "smtpport = 2525\n"
      "AccountUser = ivan\n"
      "AccountAddress = ivan@example.org\n"
      "MailSubject =   Проверка # не комментарий  \n"
      "   # indented comment");
  StartSettings start = Read({});
  EXPECT_EQ(start.settingsFile, DefaultFile());
  const AccountSettings& s = start.settings;
  EXPECT_EQ(s.MailHost, "mail.example.org");
  EXPECT_EQ(s.Pop3Port, 1110);
  EXPECT_EQ(s.SmtpPort, 2525);
  EXPECT_EQ(s.AccountUser, "ivan");
  EXPECT_EQ(s.AccountAddress, "ivan@example.org");
  EXPECT_EQ(s.MailSubject, To1251("Проверка # не комментарий"));
}

// With XDG_CONFIG_HOME unset or relative, the folder is HOME followed by /.config; with neither
// variable there is no default file and the result is empty.
TEST_F(SettingsTest, ConfigFolderFallsBackToHome) {
  EXPECT_EQ(DefaultSettingsFile([](const char* name) -> const char* {
              return std::string_view(name) == "HOME" ? "/home/u" : nullptr;
            }),
            "/home/u/.config/pochta/pochta.conf");
  // A relative XDG_CONFIG_HOME is not valid and is ignored.
  EXPECT_EQ(DefaultSettingsFile([](const char* name) -> const char* {
              return std::string_view(name) == "HOME" ? "/home/u" : "relative";
            }),
            "/home/u/.config/pochta/pochta.conf");
  EXPECT_EQ(DefaultSettingsFile([](const char*) -> const char* { return nullptr; }), "");
}

// Options are applied after the file, so host, POP3 port and subject from the options replace the
// file's; both "--name value" and "--name=value" are accepted.
TEST_F(SettingsTest, OptionsOverrideTheFile) {
  WriteDefaultFile("MailHost = from.file\nPop3Port = 1110\nMailSubject = file\n");
  StartSettings start = Read({"--host", "from.option", "--pop3-port=995", "--smtp-port", "587", "--user", "петя",
                              "--address=p@example.org", "--subject", "Тема"});
  const AccountSettings& s = start.settings;
  EXPECT_EQ(s.MailHost, "from.option");
  EXPECT_EQ(s.Pop3Port, 995);
  EXPECT_EQ(s.SmtpPort, 587);
  EXPECT_EQ(s.AccountUser, To1251("петя"));
  EXPECT_EQ(s.AccountAddress, "p@example.org");
  EXPECT_EQ(s.MailSubject, To1251("Тема"));

  // --config replaces the default file, wherever it stands.
  WriteWholeFile(dir.File("other.conf"), "MailHost = other\nSmtpPort = 26\n");
  // Although --config comes last, the file it names is read instead of the default one, and it is
  // still overridden by the earlier option: SmtpPort is 27, not the file's 26, while Pop3Port
  // falls back to 110 because other.conf does not set it.
  StartSettings other = Read({"--smtp-port", "27", "--config", dir.File("other.conf")});
  EXPECT_EQ(other.settingsFile, dir.File("other.conf"));
  EXPECT_EQ(other.settings.MailHost, "other");
  EXPECT_EQ(other.settings.Pop3Port, 110);
  EXPECT_EQ(other.settings.SmtpPort, 27);
}

// Help is asked for by either --help or -h, even after other options; the usage text must name
// every option and both password variables.
TEST_F(SettingsTest, HelpIsAskedForAnywhere) {
  EXPECT_TRUE(Read({"--help"}).showHelp);
  EXPECT_TRUE(Read({"--host", "x", "-h"}).showHelp);
  const std::string usage = SettingsUsage("pochta");
  for (const char* option : {"--host", "--pop3-port", "--smtp-port", "--user", "--address", "--subject", "--config",
                             "--help", "POCHTA_PASSWORD", "--proxy-version", "--proxy-host", "--proxy-port",
                             "--proxy-auth", "--proxy-user", "POCHTA_PROXY_PASSWORD", "--pop3-security",
                             "--smtp-security", "--tls-ca-file", "--tls-accept-fingerprint"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST_F(SettingsTest, BadFileLinesAreNamedByFileAndLine) {
  struct Case {
    const char* text;
    const char* where;  // line
    const char* what;
  } cases[] = {
      {"MailHost = a\nno equals sign\n", ":2: ", "Name = value"},
      {"# c\n\nMailHst = a\n", ":3: ", "unknown setting \"MailHst\""},
      {"Pop3Port = 0\n", ":1: ", "Pop3Port must be a number from 1 to 65535, not \"0\""},
      {"SmtpPort = 65536\n", ":1: ", "SmtpPort must be a number from 1 to 65535"},
      {"SmtpPort = 25x\n", ":1: ", "SmtpPort must be a number"},
      {"SmtpPort = -1\n", ":1: ", "SmtpPort must be a number"},
      {"Pop3Port =\n", ":1: ", "Pop3Port must be a number"},
      {"MailHost = a\nAccountPassword = hunter2\n", ":2: ", "POCHTA_PASSWORD"},
      {" accountpassword=hunter2", ":1: ", "not read from a settings file"},
      {"ProxyPassword = hunter2\n", ":1: ", "POCHTA_PROXY_PASSWORD"},
      {"ProxyVersion = 6\n", ":1: ", "ProxyVersion must be one of none, 4, 4a, 5, not \"6\""},
      {"ProxyAuthentication = login\n", ":1: ", "ProxyAuthentication must be one of none, password"},
      {"ProxyPort = 0\n", ":1: ", "ProxyPort must be a number from 1 to 65535"},
      {"Timeout = -1\n", ":1: ", "Timeout must be a number from 0 to 86400, not \"-1\""},
  };
  for (const auto& c : cases) {
    WriteDefaultFile(c.text);
    const std::string failure = FailureOf({});
    EXPECT_NE(failure.find(DefaultFile() + c.where), std::string::npos) << c.text << " -> " << failure;
    EXPECT_NE(failure.find(c.what), std::string::npos) << c.text << " -> " << failure;
    // Password lines are refused without echoing their value, so "hunter2" must never appear in
    // any message.
    EXPECT_EQ(failure.find("hunter2"), std::string::npos) << failure;
  }
}

TEST_F(SettingsTest, BadOptionsAreRefusedClearly) {
  struct Case {
    std::vector<std::string> args;
    const char* what;
  } cases[] = {
      {{"--hots", "x"}, "unknown option --hots"},
      {{"--host"}, "option --host needs a value"},
      {{"stray"}, "unexpected argument \"stray\""},
      {{"--pop3-port", "pop"}, "option --pop3-port: Pop3Port must be a number from 1 to 65535, not \"pop\""},
      {{"--smtp-port=70000"}, "option --smtp-port: SmtpPort must be a number"},
      {{"--password", "hunter2"}, "the password is not taken on the command line"},
      {{"--password=hunter2"}, "POCHTA_PASSWORD"},
      {{"--proxy-password", "hunter2"}, "POCHTA_PROXY_PASSWORD"},
      {{"--proxy-version", "socks5"}, "option --proxy-version: ProxyVersion must be one of"},
      {{"--config", "/nonexistent/pochta.conf"}, "cannot read the settings file /nonexistent/pochta.conf: "},
      {{"--timeout", "86401"}, "option --timeout: Timeout must be a number from 0 to 86400"},
      {{"--timeout=1m"}, "Timeout must be a number"},
  };
  // An option error names the option and then repeats the same message as a file error would, as
  // the port and timeout cases show; a missing --config file is refused with its path.
  for (const auto& c : cases) {
    const std::string failure = FailureOf(c.args);
    EXPECT_NE(failure.find(c.what), std::string::npos) << c.args[0] << " -> " << failure;
    EXPECT_EQ(failure.find("hunter2"), std::string::npos) << failure;
  }
}

// The environment value goes through the converter like the other texts, and an empty value is
// treated as unset.
TEST_F(SettingsTest, PasswordComesFromTheEnvironment) {
  environment["POCHTA_PASSWORD"] = "пароль";
  AccountSettings s = Read({}).settings;
  ASSERT_TRUE(s.HasAccountPassword());
  EXPECT_EQ(s.AccountPassword(), To1251("пароль"));

  environment["POCHTA_PASSWORD"] = "";  // set but empty counts as not set
  EXPECT_FALSE(Read({}).settings.HasAccountPassword());
}

// With no prompt set, AccountPassword throws. A declined prompt also throws and keeps nothing. The
// first accepted answer is kept, so asked ends at 2: one decline, one acceptance, and no prompt on
// the second successful call.
TEST_F(SettingsTest, PasswordIsAskedForOnceWhenFirstNeeded) {
  AccountSettings s = Read({}).settings;
  EXPECT_THROW(s.AccountPassword(), SettingsError);  // no prompt at all

  int asked = 0;
  bool decline = true;
  s.SetPasswordPrompt(
      [&]() -> std::optional<std::string> {
        ++asked;
        if (decline) return std::nullopt;
        return "пароль";
      },
      To1251);
  EXPECT_THROW(s.AccountPassword(), SettingsError);
  EXPECT_FALSE(s.HasAccountPassword());
  decline = false;
  EXPECT_EQ(s.AccountPassword(), To1251("пароль"));
  EXPECT_EQ(s.AccountPassword(), To1251("пароль"));
  EXPECT_EQ(asked, 2);

  // Moving the settings keeps the password and leaves none behind.
  AccountSettings moved = std::move(s);
  EXPECT_TRUE(moved.HasAccountPassword());
  EXPECT_FALSE(s.HasAccountPassword());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.AccountPassword(), To1251("пароль"));
}

// "4A" in the file and "Password" in the option show that these values are matched without regard
// to case. The option's version 5 replaces the file's 4A, while host, port and user follow the
// same file-then-option order as the account settings.
TEST_F(SettingsTest, ProxySettingsComeFromFileAndOptionsAndItsPasswordFromTheEnvironment) {
  WriteDefaultFile("ProxyVersion = 4A\nProxyHost = proxy.example.org\nProxyPort = 1081\nProxyUser = ivan\n");
  environment["POCHTA_PROXY_PASSWORD"] = "пароль";
  AccountSettings s = Read({"--proxy-version=5", "--proxy-auth", "Password", "--proxy-user", "петя"}).settings;
  EXPECT_EQ(s.ProxyVersion, svSocks5);
  EXPECT_EQ(s.ProxyHost, "proxy.example.org");
  EXPECT_EQ(s.ProxyPort, 1081);
  EXPECT_EQ(s.ProxyAuthentication, saUsernamePassword);
  EXPECT_EQ(s.ProxyUser, To1251("петя"));
  ASSERT_TRUE(s.HasProxyPassword());
  EXPECT_EQ(s.ProxyPassword(), To1251("пароль"));
  EXPECT_FALSE(s.HasAccountPassword());  // the two passwords are apart

  EXPECT_EQ(Read({"--proxy-version", "4"}).settings.ProxyVersion, svSocks4);
  EXPECT_EQ(Read({"--proxy-version", "none"}).settings.ProxyVersion, svNoSocks);

  // Moving the settings keeps the proxy password and leaves none behind.
  AccountSettings moved = std::move(s);
  EXPECT_EQ(moved.ProxyPassword(), To1251("пароль"));
  EXPECT_EQ(moved.ProxyVersion, svSocks5);
  EXPECT_FALSE(s.HasProxyPassword());  // NOLINT(bugprone-use-after-move)
  // After a move, ProxyPassword on the source returns an empty string instead of throwing.
  EXPECT_EQ(s.ProxyPassword(), "");    // NOLINT(bugprone-use-after-move)
}

namespace {
// With neither file nor option set, both protocols default to utNoTLSSupport. "tls" maps to
// utUseImplicitTLS and "starttls" to utUseExplicitTLS, and --pop3-security replaces the file's
// TLS.
TEST_F(SettingsTest, TlsSettingsComeFromFileAndOptionsAndDefaultToNone) {
  const AccountSettings none = Read({}).settings;
  EXPECT_EQ(none.Pop3Security, utNoTLSSupport);
  EXPECT_EQ(none.SmtpSecurity, utNoTLSSupport);
  WriteDefaultFile("Pop3Security = TLS\nSmtpSecurity = starttls\nTlsCAFile = /etc/ca.pem\n");
  const AccountSettings s = Read({"--pop3-security", "starttls", "--tls-accept-fingerprint", "AB:CD"}).settings;
  EXPECT_EQ(s.Pop3Security, utUseExplicitTLS);
  EXPECT_EQ(s.SmtpSecurity, utUseExplicitTLS);
  EXPECT_EQ(s.TlsCAFile, "/etc/ca.pem");
  EXPECT_EQ(s.TlsAcceptFingerprint, "AB:CD");
  EXPECT_EQ(Read({"--smtp-security", "tls"}).settings.SmtpSecurity, utUseImplicitTLS);
  EXPECT_EQ(FailureOf({"--smtp-security", "ssl"}),
            "option --smtp-security: SmtpSecurity must be one of none, tls, starttls, not \"ssl\"");
}
// Timeout is given in seconds and reported in milliseconds: 5 becomes 5000, the default is 60000,
// and 0 stays 0.
TEST_F(SettingsTest, TimeoutDefaultsToAMinuteAndZeroWaitsForEver) {
  EXPECT_EQ(Read({}).settings.TimeoutMilliseconds(), 60000);
  WriteDefaultFile("Timeout = 0\n");
  EXPECT_EQ(Read({}).settings.TimeoutMilliseconds(), 0);
  EXPECT_EQ(Read({"--timeout", "5"}).settings.TimeoutMilliseconds(), 5000);
}

// What would only fail once a command connects is refused at start.
TEST_F(SettingsTest, NoMailServerOrAnUnreadableCAFileIsRefusedAtStart) {
  const auto failure = [](const AccountSettings& settings) -> std::string {
    try {
      CheckReadyToRun(settings);
    } catch (const SettingsError& e) {
      return e.what();
    }
    return "";
  };
  AccountSettings settings;
  // An empty MailHost is refused. A CA file is only checked for being readable, so an empty file
  // passes while a missing one fails with the system's message.
  EXPECT_NE(failure(settings).find("no mail server is set: give --host HOST"), std::string::npos);
  settings.MailHost = "mail.example.org";
  EXPECT_EQ(failure(settings), "");
  settings.TlsCAFile = dir.Path() + "missing.pem";
  EXPECT_EQ(failure(settings), "cannot read the TLS CA file " + settings.TlsCAFile + ": No such file or directory");
  WriteWholeFile(settings.TlsCAFile, "");
  EXPECT_EQ(failure(settings), "");
}
// Only a regular settings file of a sensible size is read, never waiting and
// never for ever; a NUL cannot cut a value short unnoticed.
TEST_F(SettingsTest, OnlyASmallRegularFileIsReadAndANulIsRefused) {
  // A symlink to /dev/zero and a FIFO are both refused before any read, so neither can block or
  // run forever. "# " plus 1 << 20 bytes plus a newline is just over 1 MiB.
  std::filesystem::create_directories(dir.Path() + "config/pochta");
  std::filesystem::create_symlink("/dev/zero", DefaultFile());
  EXPECT_EQ(FailureOf({}), "cannot read the settings file " + DefaultFile() + ": not a regular file");
  std::filesystem::remove(DefaultFile());
  ASSERT_EQ(mkfifo(DefaultFile().c_str(), 0600), 0);
  EXPECT_EQ(FailureOf({}), "cannot read the settings file " + DefaultFile() + ": not a regular file");
  std::filesystem::remove(DefaultFile());
  WriteDefaultFile("# " + std::string(1 << 20, 'x') + "\n");
  EXPECT_EQ(FailureOf({}), "cannot read the settings file " + DefaultFile() + ": larger than 1 MiB");
  WriteDefaultFile("Pop3Port = 995\nMailHost = 127.0.0.1" + std::string(1, '\0') + ".evil.example\n");
  EXPECT_EQ(FailureOf({}), DefaultFile() + ":2: a NUL byte in the line");
}
}  // namespace
