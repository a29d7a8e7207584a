// The headless mode end to end: the built program, run as a user's script
// runs it, against the real servers. Each test runs a copy of the program
// in a folder of its own, so the numbered files land there.

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "coders/IdCoderMIME.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RealServersTest.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// "подключился" in windows-1251, as the program prints it in such a locale.
const std::string kConnected = "\xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE8\xEB\xF1\xFF";

// status stays -1 unless RunChild reports one; a negative status means the program did not start.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Read in binary so that saved files keep their CRLF endings. A file that cannot be opened gives
// an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  // Binding to port 0 on loopback makes the system choose a free port. Closing the socket leaves
  // that port with no listener, so connecting to it is refused.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

class Headless : public RealServersTest {
protected:
  void SetUpWithServers() override {
    program = dir.File("pochta");
    // The build defines POCHTA_PROGRAM as the path of the built program.
    fs::copy_file(POCHTA_PROGRAM, program);
    fs::create_directory(dir.File("config"));  // an empty settings folder: no user's file is read
  }

  std::vector<std::string> Account(int pop3Port = 0, int smtpPort = 0) const {
    // A port of 0 means the servers' own port, so a test can replace just one of the two.
    return {"--host", servers->Host(), "--pop3-port", std::to_string(pop3Port ? pop3Port : servers->Pop3Port()),
            "--smtp-port", std::to_string(smtpPort ? smtpPort : servers->SmtpPort()), "--user", servers->MailUser(),
            "--address", servers->MailAddress(), "--subject", "Headless"};
  }

  // The program with the command and the account, standard input from `input`;
  // the password is the account's unless given.
  Outcome Pochta(const std::string& command, std::vector<std::string> extra = {}, const std::string& input = "",
             std::optional<std::string> password = std::nullopt, std::vector<std::string> account = {}) {
    // An empty list means the full default account; any non-empty list replaces it completely, as
    // in the "a bad setting" case.
    if (account.empty()) account = Account();
    // A command that hangs fails the test instead of holding it.
    std::vector<std::string> args = {"timeout", "60", program, "--headless", command};
    args.insert(args.end(), account.begin(), account.end());
    args.insert(args.end(), extra.begin(), extra.end());

    // The outer environment's settings, home, config folder and, when a locale is set here, its
    // locale variables are dropped, so none of them can reach the program.
    std::vector<std::string> env = EnvironmentWithout([&](std::string_view entry) {
      return entry.starts_with("POCHTA_") || entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("HOME=") ||
             (!locale.empty() && (entry.starts_with("LC_") || entry.starts_with("LANG=")));
    });
    if (!locale.empty()) env.push_back("LC_ALL=" + locale);
    env.push_back("XDG_CONFIG_HOME=" + dir.File("config"));
    env.push_back("HOME=" + dir.Path());
    // A password is always passed through the environment; the empty string in the failure cases
    // means no password at all.
    env.push_back("POCHTA_PASSWORD=" + password.value_or(servers->MailPassword()));
    const ChildRun run = RunChild(std::move(args), std::move(env), input, dir);
    if (run.status < 0) ADD_FAILURE() << "cannot start " << program;
    return {run.status, run.out, run.err};
  }

  TempDir dir;
  std::string program;
  // LC_ALL for the program when set; else the test's own locale.
  std::string locale;
};

TEST_F(Headless, SendThenFetchFirstGivesTheTextBack) {
  // The console speaks the locale's set: windows-1251 here, as the text is.
  locale = "ru_RU.CP1251";
  // The input has no final newline, yet the fetched text ends with one. A successful send prints
  // only the connection notice, and prints it on the error output.
  const Outcome sent = Pochta("send", {}, "hello headless\n\xE9t\xE9 \xEF\xF0\xE8\xE2\xE5\xF2\n\nlast line");
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "");
  EXPECT_EQ(sent.err, kConnected + "\n");
  ASSERT_TRUE(servers->WaitForMessages(1, 10s));

  const Outcome fetched = Pochta("fetch-first");
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out, "hello headless\n\xE9t\xE9 \xEF\xF0\xE8\xE2\xE5\xF2\n\nlast line\n");
  EXPECT_EQ(fetched.err, "");
  // A successful fetch-first deletes the message, so the mailbox ends up empty.
  EXPECT_EQ(servers->MessageCount(), 0u);  // fetched and deleted
}

TEST_F(Headless, FetchFirstOverTlsTrustsTheGivenCA) {
  servers->DepositMessage("Subject: sealed\r\n\r\nover TLS\r\n");
  // The account points at the POP3S port, and the given CA file is what lets the server's
  // certificate pass.
  const Outcome fetched = Pochta("fetch-first", {"--pop3-security", "tls", "--tls-ca-file", servers->CAFile()}, "",
                                 std::nullopt, Account(servers->Pop3sPort()));
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out, "over TLS\n");
  EXPECT_EQ(servers->MessageCount(), 0u);
}

TEST_F(Headless, SendReadsATextFileAndFetchAttributesPrintsTheLabels) {
  std::ofstream(dir.File("text.txt"), std::ios::binary) << "from a file\r\n";
  // With --text-file, standard input is ignored. The file's CRLF comes out as "\n" on the console.
  const Outcome sent = Pochta("send", {"--text-file", dir.File("text.txt")}, "not this");
  EXPECT_EQ(sent.status, 0) << sent.err;
  ASSERT_TRUE(servers->WaitForMessages(1, 10s));

  const Outcome fetched = Pochta("fetch-attributes");
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  const std::string address = servers->MailAddress();
  // The Date value varies, so only the fixed labels before and after it are checked; empty fields
  // still print their label.
  EXPECT_TRUE(fetched.out.starts_with("from a file\nFrom: " + address + "\nTo: " + address +
                                      "\nCc: \nSubject: Headless\nDate: "))
      << fetched.out;
  EXPECT_TRUE(fetched.out.ends_with("\nReceipt-To: \nOrganization: \n")) << fetched.out;
}

TEST_F(Headless, FetchTenSavesEachTextBesideTheProgram) {
  for (int n = 1; n <= 3; ++n)
    servers->DepositMessage("Subject: " + std::to_string(n) + "\r\n\r\nbody " + std::to_string(n) + "\r\nend\r\n");
  const Outcome run = Pochta("fetch-ten");
  EXPECT_EQ(run.status, 0) << run.err;
  std::multiset<std::string> saved;
  // A multiset, because which message gets which number is not fixed. The files keep CRLF while
  // the console gets LF, which gives 3 × 11 bytes below.
  for (int n = 1; n <= 3; ++n) saved.insert(ReadFile(dir.File(std::to_string(n) + ".txt")));
  EXPECT_EQ(saved, (std::multiset<std::string>{"body 1\r\nend\r\n", "body 2\r\nend\r\n", "body 3\r\nend\r\n"}));
  // One file per message: three messages give no fourth file.
  EXPECT_FALSE(fs::exists(dir.File("4.txt")));
  EXPECT_EQ(run.out.size(), 3 * std::string("body 1\nend\n").size()) << run.out;
  EXPECT_EQ(servers->MessageCount(), 0u);
}

TEST_F(Headless, FailuresEndWithTheirStatus) {
  // Cases: authentication failures and an empty mailbox end with 4, an unreachable port with 3,
  // and a missing password or an invalid setting with 2.
  const int closed = ClosedPort();
  const struct {
    const char* name;
    std::string command;
    std::optional<std::string> password;
    std::vector<std::string> account;
    int status;
  } cases[] = {
      {"wrong password, POP3", "fetch-first", "wrong-password", {}, 4},
      {"wrong password, SMTP", "send", "wrong-password", {}, 4},
      {"empty mailbox", "fetch-attributes", std::nullopt, {}, 4},
      {"closed POP3 port", "fetch-ten", std::nullopt, Account(closed), 3},
      {"closed SMTP port", "send", std::nullopt, Account(0, closed), 3},
      {"no password and no terminal", "fetch-first", "", {}, 2},
      {"a bad setting", "fetch-first", std::nullopt, {"--pop3-port", "0"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Pochta(c.command, {"--transcript"}, "text", c.password, c.account);
    EXPECT_EQ(run.status, c.status) << run.err;
    // The failure is the last line, after the transcript.
    const std::size_t last = run.err.rfind('\n', run.err.size() - 2);
    EXPECT_EQ(run.err.compare(last == std::string::npos ? 0 : last + 1, 8, "pochta: "), 0) << run.err;
    // Neither the raw wrong password nor its base64 form, as AUTH LOGIN would send it, may appear
    // in the error output.
    for (const std::string& secret : {std::string("wrong-password"), TIdEncoderMIME().EncodeText("wrong-password")})
      EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
  }
}

TEST_F(Headless, TranscriptShowsBothSessionsAndNeverThePassword) {
  std::string text;
  // Thirty lines are enough for the transcript to shorten the DATA text with a "lines left out"
  // note.
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  const Outcome sent = Pochta("send", {"--transcript"}, text);
  EXPECT_EQ(sent.status, 0) << sent.err;
  ASSERT_TRUE(servers->WaitForMessages(1, 10s));
  const Outcome fetched = Pochta("fetch-first", {"--transcript"});
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out, text);  // the transcript goes to the error output only

  const std::string& password = servers->MailPassword();
  for (const std::string& transcript : {sent.err, fetched.err}) {
    EXPECT_EQ(transcript.find(password), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(TIdEncoderMIME().EncodeText(password)), std::string::npos) << transcript;
  }
  // Expected SMTP lines: the AUTH LOGIN prompts appear as the server sent them, while both client
  // replies are masked. Only the first text line appears before the shortening note and the final
  // ".".
  for (const char* line : {"\nC: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: ********\nS: 334 UGFzc3dvcmQ6\nC: ********\nS: 235 ",
                           "\nC: DATA\nS: 354 ", "\nC: line 1\n", " lines left out ...]\nC: .\nS: 250 "})
    EXPECT_NE(sent.err.find(line), std::string::npos) << line << "\n" << sent.err;
  // Expected POP3 lines: the USER command is shown while PASS is masked, and the retrieved text is
  // shortened before its final "." and the DELE 1 command.
  for (const char* line : {"S: +OK ", "\nC: USER ", "\nC: PASS ********\nS: +OK", "\nC: RETR 1\nS: +OK",
                           "lines left out ...]\nS: .\nC: DELE 1\n"})
    EXPECT_NE(fetched.err.find(line), std::string::npos) << line << "\n" << fetched.err;
}

}  // namespace
