// The three fetch commands through the toolkit interface, with the fake
// window and the POP3 component pointed at the scripted loopback server by
// the account settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/MailCommands.h"
#include "app/Settings.h"
#include "coders/IdHashMessageDigest.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "platform/ByteText.h"
#include "protocols/IdPOP3.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "tests/app/FakeMailWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Zone.h"

namespace {

using pochta::StringList;

ScriptedServer& Login(ScriptedServer& s) {
  return s.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret").Send("+OK");
}

ScriptedServer& Retrieve(ScriptedServer& s, int n, const std::string& message) {
  return s.Expect("RETR " + std::to_string(n)).Send("+OK").SendRaw(message);
}

ScriptedServer& Delete(ScriptedServer& s, int n) { return s.Expect("DELE " + std::to_string(n)).Send("+OK"); }

ScriptedServer& Quit(ScriptedServer& s) { return s.Expect("QUIT").Send("+OK bye"); }

// A plain message: its header, an empty line, the body lines and ".".
std::string Plain(const std::string& subject, const std::string& body) {
  return "Subject: " + subject + "\r\n\r\n" + body + ".\r\n";
}

class Commands : public ::testing::Test {
protected:
  Commands() {
    settings.MailHost = "127.0.0.1";
    settings.AccountUser = "bob";
    settings.SetAccountPassword("secret");
    window.programDirectory = dir.Path();
  }

  void Start(ScriptedServer& server) {
    server.Start();
    settings.Pop3Port = server.Port();
  }

  // Command 2's script for a mailbox of `total` messages: a count before each
  // pass, then RETR and DELE of the pass's number.
  static void SaveAll(ScriptedServer& s, int total, const std::function<std::string(int)>& message) {
    Login(s);
    int n = 1;
    for (; n <= 10 && n <= total; ++n) {
      s.Expect("STAT").Send("+OK " + std::to_string(total - n + 1) + " 1000");
      Retrieve(s, n, message(n));
      Delete(s, n);
    }
    if (n <= 10) s.Expect("STAT").Send("+OK 0 0");
    Quit(s);
  }

  FakeMailWindow window;
  AccountSettings settings;
  TempDir dir;
  MailCommands commands{window, settings};
};

TEST_F(Commands, StoredSettings) {
  EXPECT_EQ(commands.POP3().MaxLineAction(), maException);
  EXPECT_EQ(commands.POP3().ReadTimeout(), 0);
  EXPECT_EQ(commands.POP3().Port(), 110);
  EXPECT_EQ(commands.IdMessage().Encoding(), meMIME);
  EXPECT_EQ(commands.IdMessage().AttachmentEncoding(), "MIME");
}

TEST_F(Commands, FirstMessageShowsItsBodyAndEveryTextPart) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> shown;
  } cases[] = {
      {"plain", Plain("hi", "one\r\n..two\r\n"), {"one", ".two"}},
      {"quoted-printable",
       "Subject: qp\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9 ok\r\nsoft=\r\nbreak\r\n.\r\n",
       {"café ok", "softbreak"}},
      {"multipart",
       "Subject: parts\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
       "preamble\r\n--b1\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n--b1\r\nContent-Type: text/plain\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\nc2Vjb25kIHBhcnQ=\r\n--b1--\r\n.\r\n",
       {"preamble", "first part", "second part"}},
      // Each text in its own charset, shown in the system page (UTF-8 here);
      // without a label, UTF-8 is taken for what it is and other bytes are marked.
      {"charsets",
       "Subject: sets\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
       "--b1\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\r\n"
       "--b1\r\nContent-Type: text/plain; charset=\"Shift_JIS\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "k/qWew==\r\n--b1\r\nContent-Type: text/plain\r\n\r\nЖ \xFF\r\n--b1--\r\n.\r\n",
       {"При", "日本", "Ж \xEF\xBF\xBD"}},
      // HTML alone shows as its text; beside a plain form it is not shown.
      {"html only",
       "Subject: news\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=windows-1251\r\n\r\n"
       "<html><head><style>p {color: red}</style></head><body><p>\xCF\xF0\xE8\xE2\xE5\xF2 &amp;\r\n"
       "<b>all</b></p><p>two<br>lines</p></body></html>\r\n.\r\n",
       {"Привет & all", "", "two", "lines"}},
      {"alternative",
       "Subject: alt\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
       "--b1\r\nContent-Type: text/plain\r\n\r\nplain form\r\n--b1\r\nContent-Type: text/html\r\n\r\n"
       "<p>html form</p>\r\n--b1--\r\n.\r\n",
       {"plain form"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    Login(server);
    Retrieve(server, 1, c.message);
    Delete(server, 1);
    Quit(server);
    Start(server);
    window.memo.SetText("typed before");
    commands.Button1Click();
    EXPECT_EQ(window.memo.Lines(), c.shown);
    EXPECT_TRUE(server.Finish());
  }
}

// Text past the reader's limit is shown up to it, followed by a note of how
// much more there is and which file holds it; command 2's numbered files
// take the note too.
TEST_F(Commands, TextPastTheReadersLimitIsFollowedByANoteOfWhereTheRestIs) {
  // 64 lines of 32 bytes cost 4096; "second" fits in the 40 left.
  commands.POP3().SetMaxTextBytes(4096 + 40);
  std::vector<std::string> lines;
  std::string text;
  for (int n = 0; n < 100; ++n) {
    lines.push_back(pochta::Format("line %03d of this text, 32 bytes.", n));
    text += lines.back() + "\r\n";
  }
  const std::vector<std::string> kept(lines.begin(), lines.begin() + 64);
  const std::string multipart =
      "Subject: parts\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain\r\n\r\n" + text + "--b1\r\nContent-Type: text/plain\r\n\r\nsecond\r\n"
      "--b1--\r\n.\r\n";
  const auto restOf = [](TIdMessage& message) {
    std::string path;
    for (int i = 0; i < message.Parts().Count(); ++i)
      if (auto* rest = dynamic_cast<TIdAttachment*>(&message.Parts().Items(i)))
        if (rest->RestOfText() != pochta::TextRest::None) path = rest->DataFilePath();
    return path;
  };
  const auto note = [](std::size_t bytes, const std::string& path) {
    return "[... " + std::to_string(bytes) + " more bytes of text were not shown; they are kept in " + path + "]";
  };
  struct Case {
    const char* name;
    std::string message;
    std::size_t restBytes;  // a text part's last line break belongs to its boundary
    std::vector<std::string> after;
  } cases[] = {
      {"plain body", Plain("big", text), 36 * 34, {}},
      {"text part", multipart, 36 * 34 - 2, {"second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    Quit(Delete(Retrieve(Login(server), 1, c.message), 1));
    Start(server);
    commands.Button1Click();
    EXPECT_TRUE(server.Finish());
    const std::string path = restOf(commands.IdMessage());
    ASSERT_FALSE(path.empty());
    std::vector<std::string> shown = kept;
    shown.push_back(note(c.restBytes, path));
    shown.insert(shown.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(window.memo.Lines(), shown);
    std::filesystem::remove(path);
  }

  ScriptedServer server;
  SaveAll(server, 1, [&](int) { return Plain("big", text); });
  Start(server);
  commands.Button2Click();
  EXPECT_TRUE(server.Finish());
  const std::string path = restOf(commands.IdMessage());
  StringList saved;
  for (const std::string& line : kept) saved.Add(line);
  saved.Add(note(36 * 34, path));
  EXPECT_EQ(ReadWholeFile(dir.File("1.txt")), saved.Text());
  std::filesystem::remove(path);
}

TEST_F(Commands, EmptyMailbox) {
  for (int button : {1, 2, 3}) {
    SCOPED_TRACE(button);
    MailCommands fresh(window, settings);  // no session left open by an earlier case
    ScriptedServer server;
    Login(server);
    if (button == 2)
      Quit(server.Expect("STAT").Send("+OK 0 0"));
    else
      Login(server.Expect("RETR 1").Send("-ERR no such message").ExpectClosed().NextConnection());
    Start(server);
    window.memo.SetText("typed before");
    window.labels.fill("old");
    const std::function<void()> clicks[] = {[&] { fresh.Button1Click(); }, [&] { fresh.Button2Click(); },
                                            [&] { fresh.Button3Click(); }};
    if (button == 2) {
      clicks[1]();
      EXPECT_EQ(window.memo.Text(), "typed before\r\n");  // the loop never ran
      EXPECT_FALSE(std::filesystem::exists(dir.File("1.txt")));
    } else {
      // The refusal is the failure: nothing is shown and nothing deleted.
      try {
        clicks[button - 1]();
        ADD_FAILURE() << "no failure";
      } catch (const EIdProtocolReplyError& e) {
        EXPECT_STREQ(e.what(), " no such message\r\n");
      }
      EXPECT_TRUE(window.memo.Empty());
      EXPECT_EQ(window.labels[0], "old");
      // The failure dropped the session without QUIT: the next click logs
      // in afresh instead of stranding at "Already connected.".
      try {
        clicks[button - 1]();
        ADD_FAILURE() << "no failure";
      } catch (const EIdConnClosedGracefully&) {
      }
      EXPECT_EQ(server.Received(), (std::vector<std::string>{"USER bob", "PASS secret", "RETR 1", "USER bob",
                                                             "PASS secret"}));
    }
    EXPECT_TRUE(server.Finish());
  }
}

TEST_F(Commands, SaveUpToTenMessages) {
  for (int total : {3, 12}) {
    SCOPED_TRACE(total);
    ScriptedServer server;
    SaveAll(server, total, [](int n) { return Plain("m" + std::to_string(n), "body " + std::to_string(n) + "\r\n"); });
    Start(server);
    commands.Button2Click();
    EXPECT_TRUE(server.Finish());
    const int saved = std::min(total, 10);
    for (int n = 1; n <= 11; ++n) {
      const std::string file = dir.File(std::to_string(n) + ".txt");
      if (n <= saved)
        EXPECT_EQ(ReadWholeFile(file), "body " + std::to_string(n) + "\r\n");
      else
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    EXPECT_EQ(window.memo.Text(), "body " + std::to_string(saved) + "\r\n");
  }
}

TEST_F(Commands, SavedFilesHoldTheTextAsStored) {
  const std::string longLine(3000, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::string file;
    std::size_t displayedLines;
  } cases[] = {
      {"empty body", "", "", 0},
      {"long line", longLine + "\r\n", longLine + "\r\n", 30},
      {"replaces a longer file", "short\r\n", "short\r\n", 1},
  };
  window.wrapWidth = 100;
  WriteWholeFile(dir.File("1.txt"), std::string(5000, 'o'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    SaveAll(server, 1, [&](int) { return Plain("s", c.body); });
    Start(server);
    commands.Button2Click();
    EXPECT_TRUE(server.Finish());
    EXPECT_EQ(ReadWholeFile(dir.File("1.txt")), c.file);
    EXPECT_EQ(window.MemoDisplayedLines().Count(), static_cast<int>(c.displayedLines));
  }
}

TEST_F(Commands, AFileThatCannotBeCreatedFailsAndDropsTheSession) {
  window.programDirectory = dir.File("missing/");
  ScriptedServer server;
  Login(server).Expect("STAT").Send("+OK 1 10");
  Retrieve(server, 1, Plain("s", "text\r\n")).ExpectClosed().NextConnection();
  Login(server).Expect("STAT").Send("+OK 1 10");
  Retrieve(server, 1, Plain("s", "text\r\n")).ExpectClosed();
  Start(server);
  try {
    commands.Button2Click();
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + dir.File("missing/1.txt") + "\". No such file or directory");
  }
  // Nothing deleted, no QUIT that would confirm it, and the next click connects afresh.
  EXPECT_THROW(commands.Button2Click(), pochta::FileError);
  EXPECT_TRUE(server.Finish());
  const std::vector<std::string> once = {"USER bob", "PASS secret", "STAT", "RETR 1"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(server.Received(), twice);
}

// A refused RETR inside the loop: no file, no deletion.
TEST_F(Commands, ARefusedRetrieveStopsTheLoopBeforeSaving) {
  ScriptedServer server;
  Login(server).Expect("STAT").Send("+OK 1 10").Expect("RETR 1").Send("-ERR gone").ExpectClosed();
  Start(server);
  try {
    commands.Button2Click();
    ADD_FAILURE() << "no failure";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_STREQ(e.what(), " gone\r\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("1.txt")));
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(server.Received().back(), "RETR 1");
}

// A message that cannot be read to its end: the session is dropped, so
// nothing more is deleted or confirmed, and the next click logs in afresh.
TEST_F(Commands, AMessageThatCannotBeReadDropsTheSession) {
  ScriptedServer server;
  Login(server).Expect("STAT").Send("+OK 2 10");
  Retrieve(server, 1, Plain("one", "first\r\n"));
  Delete(server, 1).Expect("STAT").Send("+OK 1 10");
  Retrieve(server, 2, "Subject: two\r\n\r\nthe connection is lost in this li").Close();
  server.NextConnection();
  Login(server).Expect("STAT").Send("+OK 2 10").Expect("RETR 1").Send("-ERR later").ExpectClosed();
  Start(server);
  EXPECT_THROW(commands.Button2Click(), EIdConnClosedGracefully);
  EXPECT_EQ(ReadWholeFile(dir.File("1.txt")), "first\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("2.txt")));
  EXPECT_THROW(commands.Button2Click(), EIdProtocolReplyError);  // a new session, not "Already connected."
  EXPECT_TRUE(server.Finish());
  const std::vector<std::string> sent = server.Received();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "DELE 2"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "QUIT"), 0);
}

TEST_F(Commands, MessageWithAttributes) {
  Zone zone("UTC0");
  ScriptedServer server;
  Login(server);
  Retrieve(server, 1,
           "From: \"Ann Lee\" <ann@example.org>\r\nTo: bob@example.org, carl@example.org\r\n"
           "Cc: dan@example.org\r\nSubject: Report\r\nDate: Tue, 15 Dec 2026 13:05:09 +0000\r\n"
           "Disposition-Notification-To: ann@example.org\r\nOrganization: Pochta Ltd\r\n\r\nbody line\r\n.\r\n");
  Delete(server, 1);
  Quit(server);
  Start(server);
  commands.Button3Click();
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(window.memo.Text(), "body line\r\n");
  const std::array<std::string, 7> expected = {"Ann Lee <ann@example.org>",
                                               "bob@example.org, carl@example.org",
                                               "dan@example.org",
                                               "Report",
                                               "15 Dec 2026 13:05:09",
                                               "ann@example.org",
                                               "Pochta Ltd"};
  EXPECT_EQ(window.labels, expected);
}

// Every field in its own charset, shown in the system page (UTF-8 here),
// the zone applied; bytes that are no character count toward the note.
TEST_F(Commands, MessageWithAttributesInOtherCharsets) {
  Zone zone("UTC0");
  ScriptedServer server;
  Login(server);
  Retrieve(server, 1,
           "From: =?koi8-r?b?8NLJ18XU?= <ann@example.org>\r\nTo: =?ISO-2022-JP?B?GyRCMCEbKEI=?= <b@example.org>\r\n"
           "Cc: =?big5?b?pKSk5Q==?= <c@example.org>\r\nSubject: =?utf-8?q?=CE=B1=F0=9F=98?= =?utf-8?q?=80_=FF?=\r\n"
           "Date: Tue, 15 Dec 2026 08:05:09 EST\r\nDisposition-Notification-To: =?gb2312?b?1tDOxA==?= <d@example.org>\r\n"
           "Organization: =?windows-1251?q?=CF=F0=E8?=\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nok \xFF\r\n.\r\n");
  Delete(server, 1);
  Quit(server);
  Start(server);
  commands.Button3Click();
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(window.memo.Text(), "ok \xEF\xBF\xBD\r\n");
  const std::array<std::string, 7> expected = {"\"Привет\" <ann@example.org>", "\"亜\" <b@example.org>",
                                               "\"中文\" <c@example.org>",    "α\U0001F600 \xEF\xBF\xBD",
                                               "15 Dec 2026 13:05:09",       "\"中文\" <d@example.org>",
                                               "При"};
  EXPECT_EQ(window.labels, expected);
  EXPECT_EQ(commands.TakeLostCharacters(), 2u);
  EXPECT_EQ(commands.TakeLostCharacters(), 0u);
}

// A message without a Date line shows no date, not the model's day zero.
TEST_F(Commands, MessageWithoutADateLeavesTheDateLabelEmpty) {
  ScriptedServer server;
  Login(server);
  Retrieve(server, 1, "Subject: undated\r\n\r\nbody\r\n.\r\n");
  Delete(server, 1);
  Quit(server);
  Start(server);
  window.labels[4] = "old";
  commands.Button3Click();
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(window.labels[3], "undated");
  EXPECT_EQ(window.labels[4], "");
}

// A silent server ends the command at the Timeout setting, and the failure
// names the server; a refusal by the server is shown as it came.
TEST_F(Commands, ASilentServerEndsTheFetchAtTheTimeoutNamingTheServer) {
  settings.Timeout = 1;
  ScriptedServer server;
  Login(server).Expect("RETR 1").ExpectClosed().NextConnection();
  Login(server).Expect("RETR 1").Send("-ERR no such message").ExpectClosed();
  Start(server);
  const std::string name = "POP3 127.0.0.1:" + std::to_string(server.Port()) + ": ";
  try {
    commands.Button1Click();
    ADD_FAILURE() << "no failure";
  } catch (const EIdReadTimeout& e) {
    EXPECT_EQ(commands.FailureText(e), name + "Read Timeout");
  }
  try {
    commands.Button3Click();
    ADD_FAILURE() << "no failure";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(commands.FailureText(e), " no such message\r\n");
  }
  EXPECT_TRUE(server.Finish());
}

// A password typed at the prompt and refused is asked for again; one from
// the environment is kept.
TEST_F(Commands, ARefusedTypedPasswordIsAskedForAgain) {
  int asked = 0;
  AccountSettings typed;
  typed.MailHost = "127.0.0.1";
  typed.AccountUser = "bob";
  typed.SetPasswordPrompt(
      [&asked]() -> std::optional<std::string> { return ++asked == 1 ? "wrong" : "secret"; },
      [](std::string_view utf8) { return std::string(utf8); });
  MailCommands fresh(window, typed);
  ScriptedServer server;
  server.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS wrong").Send("-ERR denied").Expect("QUIT");
  server.NextConnection();
  Quit(Login(server).Expect("STAT").Send("+OK 0 0"));
  server.Start();
  typed.Pop3Port = server.Port();
  EXPECT_THROW(fresh.Button2Click(), EIdLoginRefused);
  EXPECT_FALSE(typed.HasAccountPassword());
  fresh.Button2Click();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(server.Finish());

  // From the environment: kept, as asking would not change it.
  ScriptedServer refusing;
  refusing.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret").Send("-ERR denied").Expect("QUIT");
  Start(refusing);
  EXPECT_THROW(commands.Button1Click(), EIdLoginRefused);
  EXPECT_TRUE(settings.HasAccountPassword());
  EXPECT_TRUE(refusing.Finish());
}

// A server that echoes what it refuses never gets a secret shown, in any
// form it was sent, and what it sends cannot act on the terminal.
TEST_F(Commands, FailureTextsHideSecretsAndShowControlCharactersEscaped) {
  const std::string base64 = "c2VjcmV0";  // "secret"
  ScriptedServer server;
  server.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret")
      .Send("-ERR PASS secret (" + base64 + ") refused \x1B]0;owned\x07 now").Expect("QUIT").NextConnection();
  TIdHashMessageDigest5 md5;
  const std::string digest = pochta::LowerCase(TIdHash128::DigestToHex(md5.HashText("<1@x>secret")));
  server.Send("+OK ready <1@x>").Expect("APOP bob " + digest).Send("-ERR what is APOP bob " + digest).Expect("QUIT");
  Start(server);
  try {
    commands.Button1Click();
    ADD_FAILURE() << "no failure";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(commands.FailureText(e), " PASS ******** (********) refused \\x1B]0;owned\\x07 now\r\n");
  }
  // The APOP digest, too, once it has gone out.
  commands.POP3().SetAPOP(true);
  try {
    commands.Button1Click();
    ADD_FAILURE() << "no failure";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(commands.FailureText(e), " what is APOP bob ********\r\n");
  }
  EXPECT_TRUE(server.Finish());
}

// A numbered file replaces whatever stands at its name: a link there is
// replaced, never written through, and the new file is the owner's alone.
TEST_F(Commands, NumberedFilesReplaceALinkAndAreOwnerOnly) {
  const std::string target = dir.File("elsewhere.txt");
  WriteWholeFile(target, "not to be touched");
  std::filesystem::create_symlink(target, dir.File("1.txt"));
  ScriptedServer server;
  SaveAll(server, 1, [](int) { return Plain("s", "text\r\n"); });
  Start(server);
  commands.Button2Click();
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(ReadWholeFile(target), "not to be touched");
  const std::filesystem::path saved = dir.File("1.txt");
  EXPECT_FALSE(std::filesystem::is_symlink(saved));
  EXPECT_EQ(ReadWholeFile(saved.string()), "text\r\n");
  EXPECT_EQ(std::filesystem::status(saved).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
