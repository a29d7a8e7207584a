// Text between the console's character set, the system code page and the
// program's own UTF-8 texts: the console window's conversions, the note a
// command gives when its text lost characters, and the program itself run
// under real locales against the scripted server. The program runs with
// POCHTA_CODEPAGE=1251 (CMakeLists.txt), so the system page is windows-1251
// whatever the machine's locale; the children choose their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandSession.h"
#include "app/ConsoleWindow.h"
#include "app/Settings.h"
#include "coders/IdCoderHeader.h"
#include "platform/CodePage.h"
#include "tests/app/FakeMailWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace {

using pochta::StringList;

// "Привет" and "подключился" in windows-1251 and KOI8-R.
const std::string kHello1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kHelloKoi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kConnected1251 = "\xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE8\xEB\xF1\xFF";
const std::string kNote = std::string(CommandSession::LostCharactersNote()) + "\n";

TEST(TextCharset, RunsOnWindows1251) { ASSERT_EQ(pochta::SystemCodePage(), 1251); }

struct Printed {
  std::string out, err;
};

TEST(ConsoleCharset, MessageTextIsPrintedInTheConsoleSetAndKeptInTheCodePage) {
  const struct {
    int console;
    std::string line;  // "Привет" as printed
    std::size_t lost;
  } cases[] = {
      {65001, "Привет", 0},
      {1251, kHello1251, 0},
      {20866, kHelloKoi8, 0},
      {1252, "??????", 6},  // a set without Cyrillic: a mark for each letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.console);
    Printed printed;
    ConsoleWindow window([&](std::string_view b) { printed.out += b; }, [&](std::string_view b) { printed.err += b; },
                         "/opt/pochta", c.console);
    window.MemoAppendLines(StringList{kHello1251 + " ok"});
    window.SetLabelText(4, kHello1251);
    EXPECT_EQ(printed.out, c.line + " ok\nSubject: " + c.line + "\n");
    EXPECT_EQ(window.MemoText(), kHello1251 + " ok\r\n");  // what fetch-ten saves stays in the code page
    EXPECT_EQ(window.TakeLostCharacters(), 2 * c.lost);
    EXPECT_EQ(window.TakeLostCharacters(), 0u);

    // The program's own texts come from UTF-8 and lose nothing that counts.
    window.ShowNotice("подключился");
    EXPECT_EQ(printed.err, c.console == 1252 ? "???????????\n" : window.FromUtf8("подключился") + "\n");
    EXPECT_EQ(window.TakeLostCharacters(), 0u);
  }
}

TEST(ConsoleCharset, TypedTextIsReadInTheConsoleSetOrTheNamedOne) {
  const struct {
    int console;
    const char* charset;
    std::string typed;
    std::string stored;
    std::size_t lost;
  } cases[] = {
      {65001, "", "Привет 😀\n", kHello1251 + " ?", 1},  // windows-1251 has no emoji
      {1251, "", kHello1251 + "\n", kHello1251, 0},
      {65001, "KOI8-R", kHelloKoi8, kHello1251, 0},
      {65001, "windows-1251", kHello1251 + " \x98", kHello1251 + " \x98", 0},  // the same page passes as given
      {1251, "UTF-16LE", std::string("h\0i\0", 4), "hi", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.console) + " " + c.charset);
    ConsoleWindow window([](std::string_view) {}, [](std::string_view) {}, "/opt/pochta", c.console);
    window.SetTypedText(c.typed, c.charset);
    EXPECT_EQ(window.MemoDisplayedLines(), StringList{c.stored});
    EXPECT_EQ(window.TakeLostCharacters(), c.lost);
  }
}

// Greeting, EHLO with LOGIN, RSET, the login, the envelope and the text.
ScriptedServer& SmtpSend(ScriptedServer& server) {
  return server.Send("220 mail.example").ReadLine().SendRaw("250-mail.example\r\n250 AUTH LOGIN\r\n")
      .Expect("RSET").Send("250 ok").Expect("AUTH LOGIN").Send("334 VXNlcm5hbWU6").Expect("dGVzdGVy")
      .Send("334 UGFzc3dvcmQ6").Expect("czNjcmV0").Send("235 ok").Expect("MAIL FROM:<me@x.org>").Send("250 ok")
      .Expect("RCPT TO:<me@x.org>").Send("250 ok").Expect("DATA").Send("354 go").ReadData().Send("250 ok")
      .Expect("QUIT").Send("221 bye");
}

AccountSettings Account(int smtpPort) {
  AccountSettings settings;
  settings.MailHost = "127.0.0.1";
  settings.SmtpPort = smtpPort;
  settings.AccountUser = "tester";
  settings.AccountAddress = "me@x.org";
  settings.SetAccountPassword("s3cret");
  settings.Timeout = 5;
  return settings;
}

// The typed text's loss counts too, though it happened before the command.
TEST(LostCharacters, TheCommandSaysSoOnceOnTheConsole) {
  ScriptedServer server;
  SmtpSend(server).Start();
  AccountSettings settings = Account(server.Port());
  Printed printed;
  ConsoleWindow window([&](std::string_view b) { printed.out += b; }, [&](std::string_view b) { printed.err += b; },
                       "/opt/pochta", 65001);
  window.SetTypedText("😀 one\n😀 two\n");
  CommandSession session(window, settings, {});
  session.Run(4);
  ASSERT_TRUE(server.Finish());
  EXPECT_EQ(printed.err, "подключился\n" + kNote);
  EXPECT_EQ(printed.out, "");
}

// The note belongs to the command that lost characters, failed or not; the
// next command takes it away.
TEST(LostCharacters, TheNoteComesAfterTheCommandAndGoesWithTheNext) {
  FakeMailWindow window;
  AccountSettings settings = Account(1);  // nothing listens there on loopback
  CommandSession session(window, settings, {});
  window.lostCharacters = 3;
  EXPECT_ANY_THROW(session.Run(4));
  EXPECT_EQ(window.textNotes, (std::vector<std::string>{"", CommandSession::LostCharactersNote()}));
  EXPECT_ANY_THROW(session.Run(4));
  EXPECT_EQ(window.textNotes, (std::vector<std::string>{"", CommandSession::LostCharactersNote(), ""}));
}

// The program itself, under a locale, against the scripted server.
class UnderLocale : public ::testing::Test {
protected:
  // Runs `pochta --headless ARGS` with LC_ALL=locale, the extra environment
  // and standard input; waits for it.
  int Run(const std::string& locale, std::vector<std::string> environment, std::vector<std::string> args,
          const std::string& input) {
    std::vector<std::string> env = EnvironmentWithout([](std::string_view entry) {
      return entry.starts_with("POCHTA_") || entry.starts_with("LC_") || entry.starts_with("LANG=") ||
             entry.starts_with("XDG_CONFIG_HOME=");
    });
    env.push_back("LC_ALL=" + locale);
    env.push_back("XDG_CONFIG_HOME=" + dir.File("config"));  // no such folder: no settings file
    env.push_back("POCHTA_PASSWORD=s3cret");
    env.insert(env.end(), environment.begin(), environment.end());
    args.insert(args.begin(), {POCHTA_PROGRAM, "--headless"});
    for (const char* account : {"--host", "127.0.0.1", "--user", "tester", "--address", "me@x.org", "--timeout", "5"})
      args.emplace_back(account);
    const ChildRun run = RunChild(std::move(args), std::move(env), input, dir);
    if (run.status < 0) ADD_FAILURE() << "cannot start " << POCHTA_PROGRAM;
    printed.out = run.out;
    printed.err = run.err;
    return run.status;
  }

  // The subject and the body of the message the server read, as sent.
  static std::string SubjectOf(const std::string& data) {
    const std::size_t at = data.find("\r\nSubject: ");
    if (at == std::string::npos) return "(none)";
    const std::size_t from = at + 11;
    return DecodeHeaderWords(data.substr(from, data.find("\r\n", from) - from));
  }
  static std::string BodyOf(const std::string& data) {
    const std::size_t end = data.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : data.substr(end + 4);
  }

  TempDir dir;
  Printed printed;
};

TEST_F(UnderLocale, SendReadsTheOptionsAndTheTextInTheLocaleSet) {
  const struct {
    const char* name;
    std::string locale;
    std::vector<std::string> environment;
    std::vector<std::string> options;
    std::string input;
    std::string subject;  // as sent, in the child's page
    std::string body;
    std::string err;
  } cases[] = {
      // windows-1251 bytes for --subject once came out as "??????".
      {"windows-1251 locale", "ru_RU.CP1251", {}, {"--subject", kHello1251}, kHello1251 + "\n", kHello1251,
       kHello1251 + "\r\n", kConnected1251 + "\n"},
      // A UTF-8 terminal over a windows-1251 page: the emoji has no place in it.
      {"UTF-8 locale, page 1251", "C.UTF-8", {"POCHTA_CODEPAGE=1251"}, {"--subject", "Привет"}, "Привет 😀\n",
       kHello1251, kHello1251 + " ?\r\n", "подключился\n" + kNote},
      // The text in a set of its own; the page is the locale's UTF-8.
      {"--text-charset", "C.UTF-8", {}, {"--subject", "Hi", "--text-charset", "CP1251"}, kHello1251 + "\n", "Hi",
       "Привет\r\n", "подключился\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    SmtpSend(server).Start();
    std::vector<std::string> args = {"send", "--smtp-port", std::to_string(server.Port())};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Run(c.locale, c.environment, args, c.input), 0) << printed.err;
    ASSERT_TRUE(server.Finish());
    std::string data;
    for (const std::string& item : server.Received())
      if (item.find("\r\n") != std::string::npos) data = item;
    EXPECT_EQ(SubjectOf(data), c.subject) << data;
    EXPECT_EQ(BodyOf(data), c.body) << data;
    EXPECT_EQ(printed.err, c.err);
  }
}

TEST_F(UnderLocale, FetchPrintsInTheLocaleSetAndSaysOnceWhatWasLost) {
  const struct {
    std::string locale;
    std::string out;
    std::string err;
  } cases[] = {
      {"ja_JP.UTF-8", "Привет\nok\n", ""},
      {"ru_RU.CP1251", kHello1251 + "\nok\n", ""},
      {"C", "??????\nok\n", kNote},  // the C locale's set (windows-1252) has no Cyrillic
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    ScriptedServer server;
    server.Send("+OK ready").Expect("USER tester").Send("+OK").Expect("PASS s3cret").Send("+OK").Expect("RETR 1")
        .Send("+OK").SendRaw("Subject: m\r\n\r\n" + kHello1251 + "\r\nok\r\n.\r\n").Expect("DELE 1").Send("+OK")
        .Expect("QUIT").Send("+OK");
    server.Start();
    EXPECT_EQ(Run(c.locale, {"POCHTA_CODEPAGE=1251"}, {"fetch-first", "--pop3-port", std::to_string(server.Port())},
                  ""),
              0)
        << printed.err;
    ASSERT_TRUE(server.Finish());
    EXPECT_EQ(printed.out, c.out);
    EXPECT_EQ(printed.err, c.err);
  }
}

}  // namespace
