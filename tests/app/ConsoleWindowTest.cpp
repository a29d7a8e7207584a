// The console window of the headless mode: what the commands show goes to
// the output as lines, the labels as named lines, the notice to the error
// output; and the real commands run through it against the scripted server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ConsoleWindow.h"
#include "app/MailCommands.h"
#include "app/Settings.h"
#include "protocols/IdPOP3.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

using pochta::StringList;

namespace {

// The fixture collects everything the window writes into out and err; the program path given last
// is where ProgramDirectory comes from.
class Console : public ::testing::Test {
protected:
  std::string out;
  std::string err;
  // Declared after out and err, so both strings exist before any write and outlive the window.
  ConsoleWindow window{[this](std::string_view b) { out += b; }, [this](std::string_view b) { err += b; },
                       "/opt/tools/pochta.bin"};
};

TEST_F(Console, AppendedLinesGoOutAsTheyComeAndStayStoredUntilCleared) {
  // The bytes are passed through unchanged, with no conversion.
  window.MemoAppendLines(StringList{"first", "", "caf\xE9 \xEF\xF0\xE8\xE2\xE5\xF2"});
  window.MemoAppendLines(StringList{});
  window.MemoAppendLines(StringList{"last"});
  EXPECT_EQ(out, "first\n\ncaf\xE9 \xEF\xF0\xE8\xE2\xE5\xF2\nlast\n");
  // Printed lines end in LF, while the stored text ends each line in CRLF; the empty list appended
  // before adds nothing.
  EXPECT_EQ(window.MemoText(), "first\r\n\r\ncaf\xE9 \xEF\xF0\xE8\xE2\xE5\xF2\r\nlast\r\n");
  window.MemoClear();
  EXPECT_EQ(window.MemoText(), "");
  EXPECT_TRUE(window.MemoDisplayedLines().Empty());
  // Clearing empties only the stored lines; what was printed cannot be taken back.
  EXPECT_EQ(out, "first\n\ncaf\xE9 \xEF\xF0\xE8\xE2\xE5\xF2\nlast\n");  // what was printed stays printed
  EXPECT_EQ(err, "");
}

TEST_F(Console, TypedTextIsSplitIntoLinesAndNeverWrapped) {
  const std::string longLine(500, 'x');
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\r\ntwo\n", {"one", "two"}},
      {"one\n\n", {"one", ""}},
      {"\n", {""}},
      {longLine + "\n", {longLine}},
  };
  // A final line break does not add an empty line, so "one\n\n" gives one empty line and "" gives
  // none. CRLF splits like LF, and the 500-character line stays whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    window.SetTypedText(c.text);
    EXPECT_EQ(window.MemoDisplayedLines().Lines(), c.lines);
  }
  // Setting the typed text never writes to the output.
  EXPECT_EQ(out, "");  // typed text is the input, not output
}

TEST_F(Console, LabelsAreNamedLinesOfOneLineEach) {
  const char* const values[] = {"Ann <a@x.org>", "b@x.org", "", "Hi\r\nBcc: evil@x.org", "01 Jan 2024 10:00:00",
                                "r@x.org", "Org\n"};
  // Labels 1 to 7 print as From, To, Cc, Subject, Date, Receipt-To and Organization.
  for (int n = 1; n <= 7; ++n) window.SetLabelText(n, values[n - 1]);
  // CR and LF are each replaced by a blank, so "Hi\r\nBcc" prints as "Hi  Bcc" on the Subject line
  // and cannot start a line of its own.
  EXPECT_EQ(out,
            "From: Ann <a@x.org>\nTo: b@x.org\nCc: \nSubject: Hi  Bcc: evil@x.org\nDate: 01 Jan 2024 10:00:00\n"
            "Receipt-To: r@x.org\nOrganization: Org \n");
  // Only labels 1 to 7 exist; 8 throws.
  EXPECT_THROW(window.SetLabelText(8, "x"), std::out_of_range);
}

TEST_F(Console, NoticeGoesToTheErrorOutputAndThePlaceComesFromTheProgramPath) {
  // A program text, UTF-8, in the console's set (TextCharsetTest.cpp converts it).
  window.ShowNotice("подключился");
  // The notice is converted from UTF-8 into the console's set and ends with a newline.
  EXPECT_EQ(err, window.FromUtf8("подключился") + "\n");
  EXPECT_EQ(out, "");
  // The directory is the program path up to and including its last slash.
  EXPECT_EQ(window.ProgramDirectory(), "/opt/tools/");
  EXPECT_EQ(window.ApplicationTitle(), "Pochta");
}

// The commands themselves through the console window.
class ConsoleCommands : public ::testing::Test {
protected:
  ConsoleCommands() {
    settings.MailHost = "127.0.0.1";
    settings.AccountUser = "bob";
    settings.SetAccountPassword("secret");
    // Bounds how long a read waits on the scripted server.
    commands.POP3().SetReadTimeout(5000);
  }
  // The server's port is known only once it starts, so this runs after the script is built and
  // before the command.
  void Start() {
    server.Start();
    settings.Pop3Port = server.Port();
  }
  // The greeting and login that every scripted session begins with; returns the server so the rest
  // of the script can chain on.
  ScriptedServer& Login() {
    return server.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret").Send("+OK");
  }

  // The order matters: dir comes before the window that is built from its path, and settings and
  // the window come before commands, which takes both by reference.
  TempDir dir;
  std::string out;
  std::string err;
  ConsoleWindow window{[this](std::string_view b) { out += b; }, [this](std::string_view b) { err += b; },
                       dir.File("pochta")};
  AccountSettings settings;
  MailCommands commands{window, settings};
  ScriptedServer server;
};

TEST_F(ConsoleCommands, FetchAttributesPrintsTheTextThenTheSevenLabels) {
  Login().Expect("RETR 1").Send("+OK")
      .SendRaw("From: Ann <ann@x.org>\r\nTo: bob@x.org\r\nCc: c@x.org\r\nSubject: Hello\r\n"
               "Organization: Tests\r\n\r\nline one\r\nline two\r\n.\r\n")
      .Expect("DELE 1").Send("+OK").Expect("QUIT").Send("+OK");
  Start();
  commands.Button3Click();
  EXPECT_TRUE(server.Finish());
  std::istringstream lines(out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Nine lines: the two body lines, then the seven labels.
  ASSERT_EQ(got.size(), 9u) << out;
  EXPECT_EQ(got[0], "line one");
  EXPECT_EQ(got[1], "line two");
  EXPECT_EQ(got[2], "From: Ann <ann@x.org>");
  EXPECT_EQ(got[3], "To: bob@x.org");
  EXPECT_EQ(got[4], "Cc: c@x.org");
  EXPECT_EQ(got[5], "Subject: Hello");
  // The message has no Date field, yet a Date line is still printed; only its prefix is fixed.
  EXPECT_TRUE(got[6].starts_with("Date: ")) << got[6];
  EXPECT_EQ(got[7], "Receipt-To: ");
  EXPECT_EQ(got[8], "Organization: Tests");
}

TEST_F(ConsoleCommands, FetchTenPrintsEachTextAndSavesItBesideTheProgram) {
  Login();
  // STAT reports 3 - n messages, that is 2 and then 1, and each round retrieves and deletes
  // message n.
  for (int n = 1; n <= 2; ++n)
    server.Expect("STAT").Send("+OK " + std::to_string(3 - n) + " 100").Expect("RETR " + std::to_string(n))
        .Send("+OK").SendRaw("Subject: m\r\n\r\nbody " + std::to_string(n) + "\r\n.\r\n")
        .Expect("DELE " + std::to_string(n)).Send("+OK");
  // A count of zero ends the loop well before ten messages, and the session quits.
  server.Expect("STAT").Send("+OK 0 0").Expect("QUIT").Send("+OK");
  Start();
  commands.Button2Click();
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(out, "body 1\nbody 2\n");
  for (int n = 1; n <= 2; ++n) {
    // The program path is dir.File("pochta"), so n.txt is saved in dir.
    std::ifstream file(dir.File(std::to_string(n) + ".txt"), std::ios::binary);
    // The saved file keeps the CRLF line end, while the printed copy ends in LF.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "body " + std::to_string(n) + "\r\n");
  }
}

}  // namespace
