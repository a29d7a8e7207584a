// The headless mode's command line, its exit statuses and the version.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Headless.h"
#include "app/Settings.h"
#include "message/IdHeaderList.h"
#include "message/IdMessage.h"
#include "net/IdException.h"
#include "platform/Stream.h"

namespace {

// Each case lists the arguments and what TakeHeadlessOptions must split out of them: the mode, the
// command, the text file, the transcript flag and the arguments left for the settings in their
// given order. For example, {"--user=u", "--headless=fetch-ten"} gives FetchTen and leaves
// {"--user=u"}.
TEST(HeadlessOptions, TakesItsOwnOptionsAndLeavesTheSettingsTheirs) {
  const struct {
    std::vector<std::string> args;
    bool headless;
    // An empty optional is expected both without --headless and for --headless --help.
    std::optional<HeadlessCommand> command;
    std::string textFile;
    bool transcript;
    // What settingsArgs must hold once the headless options are taken out.
    std::vector<std::string> rest;
  } cases[] = {
      {{"--host", "h"}, false, {}, "", false, {"--host", "h"}},
      {{"--headless", "fetch-first", "--host", "h"}, true, HeadlessCommand::FetchFirst, "", false, {"--host", "h"}},
      {{"--user=u", "--headless=fetch-ten"}, true, HeadlessCommand::FetchTen, "", false, {"--user=u"}},
      {{"--transcript", "--headless", "fetch-attributes"}, true, HeadlessCommand::FetchAttributes, "", true, {}},
      {{"--headless", "send", "--text-file", "t.txt"}, true, HeadlessCommand::Send, "t.txt", false, {}},
      {{"--text-file=t.txt", "--headless", "send"}, true, HeadlessCommand::Send, "t.txt", false, {}},
      // A setting's value stays the setting's, whatever it looks like.
      {{"--headless", "send", "--subject", "--transcript"}, true, HeadlessCommand::Send, "", false,
       {"--subject", "--transcript"}},
      // Help needs no command.
      {{"--headless", "--help"}, true, {}, "", false, {"--help"}},
  };
  for (const auto& c : cases) {
    // Prints the case's arguments beside any failed expectation in the loop.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const HeadlessOptions options = TakeHeadlessOptions(c.args);
    EXPECT_EQ(options.headless, c.headless);
    EXPECT_EQ(options.command, c.command);
    EXPECT_EQ(options.textFile, c.textFile);
    EXPECT_EQ(options.transcript, c.transcript);
    EXPECT_EQ(options.settingsArgs, c.rest);
    // No case in the table names --version, so the flag must stay off in every one.
    EXPECT_FALSE(options.version);
  }
  // With send, both the separate and the "=" form of --text-charset are taken, and the charset
  // name comes through unchanged.
  EXPECT_EQ(TakeHeadlessOptions({"--headless", "send", "--text-charset", "KOI8-R"}).textCharset, "KOI8-R");
  EXPECT_EQ(TakeHeadlessOptions({"--text-charset=UTF-16LE", "--headless", "send"}).textCharset, "UTF-16LE");
  // --version is accepted on its own, without --headless.
  EXPECT_TRUE(TakeHeadlessOptions({"--version"}).version);
  // --has-account is taken out like the headless options, while the host option is left for the
  // settings.
  const HeadlessOptions check = TakeHeadlessOptions({"--has-account", "--host", "h"});
  EXPECT_TRUE(check.hasAccount);
  EXPECT_EQ(check.settingsArgs, (std::vector<std::string>{"--host", "h"}));
}

// An account is set up when a mail host is named, by the file or an option.
TEST(HeadlessOptions, HasAccountAnswersWhetherAMailHostIsSet) {
  // A default AccountSettings names no mail host, so the status is 1.
  AccountSettings settings;
  EXPECT_EQ(HasAccountStatus(settings), 1);
  // A user alone still gives 1; only setting MailHost turns the status to 0.
  settings.AccountUser = "tester";
  EXPECT_EQ(HasAccountStatus(settings), 1);
  settings.MailHost = "mail.example.org";
  EXPECT_EQ(HasAccountStatus(settings), 0);
}

// A sent message names the version --version prints.
TEST(HeadlessVersion, IsTheOneASentMessageCarries) {
  TIdMessage message;
  // The printed version must equal the X-Library header of a fresh message's composed headers
  // followed by one newline.
  EXPECT_EQ(VersionText("Pochta"), message.ComposeHeaders()->HeaderValue("X-Library") + "\n");
}

TEST(HeadlessOptions, MisuseIsABadUsage) {
  // Each list breaks one rule: --headless with no command, an unknown one or an empty "=" value;
  // --transcript, --text-file or --text-charset without headless send; a missing or empty file or
  // charset value; or a charset name that is not known.
  const std::vector<std::vector<std::string>> cases = {
      {"--headless"},
      {"--headless", "--host", "h"},
      {"--headless", "fetch-all"},
      {"--headless=", "--host", "h"},
      {"--transcript"},
      {"--text-file", "t.txt"},
      {"--headless", "fetch-first", "--text-file", "t.txt"},
      {"--headless", "send", "--text-file"},
      {"--headless", "send", "--text-file="},
      {"--text-charset", "UTF-8"},
      {"--headless", "fetch-first", "--text-charset", "UTF-8"},
      {"--headless", "send", "--text-charset="},
      {"--headless", "send", "--text-charset", "NO-SUCH-SET"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Every misuse must be raised as SettingsError, the type the exit-status test maps to
    // ExitStatus::Usage.
    EXPECT_THROW(TakeHeadlessOptions(args), SettingsError);
  }
}

TEST(HeadlessExitStatus, ByKindOfFailure) {
  const struct {
    // Throws the case's exception; status is what ExitStatusOf must return for it.
    std::function<void()> raise;
    int status;
  } cases[] = {
      {[] { throw SettingsError("option --pop3-port needs a value"); }, ExitStatus::Usage},
      {[] { throw EIdUnsafeCommandArgument("The password must not hold CR, LF or NUL."); }, ExitStatus::Usage},
      {[] { throw EIdSocketError(10061, "Socket Error # 10061\r\nConnection refused."); }, ExitStatus::Connection},
      {[] { throw EIdConnClosedGracefully(); }, ExitStatus::Connection},
      {[] { throw EIdClosedSocket(); }, ExitStatus::Connection},
      {[] { throw EIdNotConnected(); }, ExitStatus::Connection},
      {[] { throw EIdReadTimeout(); }, ExitStatus::Connection},
      {[] { throw EIdConnectTimeout(); }, ExitStatus::Connection},
      {[] { throw EIdSocksServerConnectionRefusedError(); }, ExitStatus::Connection},
      {[] { throw EIdTLSCertificateError("TLS certificate of x refused: expired."); }, ExitStatus::Connection},
      {[] { throw EIdTLSNotOffered("The server does not offer STLS."); }, ExitStatus::Connection},
      {[] { throw EIdProtocolReplyError(2, "-ERR no such message"); }, ExitStatus::Refused},
      {[] { throw EIdProtocolReplyError(535, "Authentication failed"); }, ExitStatus::Refused},
      {[] { throw EIdSocksAuthError(); }, ExitStatus::Refused},
      {[] { throw EIdAlreadyConnected(); }, ExitStatus::Failure},
      {[] { throw EIdReplyTooLong(); }, ExitStatus::Failure},
      {[] { throw EIdException("Unrecognized POP3 Response Header"); }, ExitStatus::Failure},
      {[] { throw pochta::FileError("Cannot create file \"/x/1.txt\". Permission denied"); }, ExitStatus::Failure},
      {[] { throw std::bad_alloc(); }, ExitStatus::Failure},
  };
  // The table groups the failures: settings errors and unsafe arguments give Usage; socket,
  // closed, timeout, SOCKS-refused and TLS errors give Connection; protocol replies and SOCKS
  // authentication give Refused; anything else, std::bad_alloc and file errors included, gives
  // Failure.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    try {
      cases[i].raise();
      // Every lambda throws, so reaching this line means the case itself is broken.
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& failure) {
      // ExitStatusOf receives each failure only as std::exception, so the status has to come from
      // the exception's dynamic type; what() names the failure on a mismatch.
      EXPECT_EQ(ExitStatusOf(failure), cases[i].status) << failure.what();
    }
  }
}

}  // namespace
