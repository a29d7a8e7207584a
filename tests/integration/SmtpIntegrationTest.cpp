// The SMTP client against real servers: Postfix with Dovecot's SASL,
// delivering into the mailbox, and aiosmtpd, storing into a folder. Both
// take AUTH LOGIN over plaintext, with prompts of different text.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "coders/IdCoderMIME.h"
#include "message/IdEMailAddress.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "platform/Stream.h"
#include "protocols/IdSMTP.h"
#include "tests/support/RealServersTest.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct SmtpServer {
  const char* name;
  int (RealServers::*port)() const;
  bool delivers;  // Postfix hands the message to Dovecot; aiosmtpd stores it and takes any recipient
};

const SmtpServer kServers[] = {
    {"Postfix", &RealServers::SmtpPort, true},
    {"Aiosmtpd", &RealServers::AiosmtpdPort, false},
};

// Names the case in test names, instead of its bytes.
void PrintTo(const SmtpServer& server, std::ostream* out) { *out << server.name; }

std::string LfLineEnds(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) out += bytes[i];
  return out;
}

// The text after the header's empty line.
std::string BodyOf(const std::string& message) {
  const std::size_t end = message.find("\n\n");
  return end == std::string::npos ? std::string() : message.substr(end + 2);
}

class SmtpIntegration : public RealServersTest, public ::testing::WithParamInterface<SmtpServer> {
protected:
  void SetUpWithServers() override {
    smtp.SetHost(servers->Host());
    smtp.SetPort((*servers.*GetParam().port)());
    smtp.SetUsername(servers->MailUser());
    smtp.SetPassword(servers->MailPassword());
    smtp.SetAuthenticationType(atLogin);
    smtp.SetReadTimeout(10000);  // a silent server fails the test instead of hanging it
  }
  void TearDownWithServers() override {
    if (smtp.IsConnected()) smtp.CloseSession();
  }

  // A message from the account to the given address.
  void Address(const std::string& to, const std::string& subject) {
    message.ClearMessage();
    message.From().SetAddress(servers->MailAddress());
    message.Recipients().Add()->SetAddress(to);
    message.SetSubject(subject);
  }

  // What the server took, oldest first, with LF line ends (Dovecot stores
  // LF; aiosmtpd keeps CR LF). Postfix delivers after its 250, so both are
  // polled with a deadline.
  std::vector<std::string> Arrived(std::size_t count) {
    const std::chrono::seconds wait(15);
    std::vector<std::string> messages;
    if (GetParam().delivers) {
      servers->WaitForMessages(count, wait);
      messages = MaildirMessages();
    } else {
      const auto deadline = std::chrono::steady_clock::now() + wait;
      while ((messages = servers->AiosmtpdMessages()).size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::string& m : messages) m = LfLineEnds(m);
    return messages;
  }

  std::vector<std::string> MaildirMessages() const {
    std::vector<fs::path> files;  // Maildir names begin with the delivery time
    for (const auto& entry : fs::directory_iterator(servers->Maildir()))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> messages;
    for (const fs::path& file : files) messages.push_back(ReadWholeFile(file.string()));
    return messages;
  }

  TIdSMTP smtp;
  TIdMessage message;
};

TEST_P(SmtpIntegration, WrongPasswordIsRefusedWithoutShowingItAndTheRightOneIsTaken) {
  const std::string wrong = "Wr0ng-" + servers->MailPassword();
  smtp.SetPassword(wrong);
  smtp.OpenSession();
  EXPECT_TRUE(smtp.AuthenticationAvailable(atLogin));
  try {
    smtp.Authenticate();
    FAIL() << "a wrong password was taken";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 535) << e.what();
    const std::string text = e.what();
    EXPECT_EQ(text.find(wrong), std::string::npos) << text;
    EXPECT_EQ(text.find(TIdEncoder::EncodeWith<TIdEncoderMIME>(wrong)), std::string::npos) << text;
  }
  EXPECT_FALSE(smtp.Authenticated());

  // The same session logs in once the password is right.
  smtp.SetPassword(servers->MailPassword());
  EXPECT_TRUE(smtp.Authenticate());
  EXPECT_TRUE(smtp.Authenticated());
}

// Lines that look like the end of data, or begin with dots, arrive as
// they were written; the server undoes the writer's stuffing.
TEST_P(SmtpIntegration, MessageArrivesWithDottedLinesAsSent) {
  const std::vector<std::string> lines = {"first line", ".", ".starts with a dot", "..two dots", ". ", "",
                                          "last line"};
  Address(servers->MailAddress(), "dots");
  for (const std::string& line : lines) message.Body().Add(line);
  smtp.OpenSession();
  smtp.SendMail(message);
  EXPECT_TRUE(smtp.Authenticated());
  smtp.CloseSession();

  const std::vector<std::string> arrived = Arrived(1);
  ASSERT_EQ(arrived.size(), 1u);
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  EXPECT_EQ(BodyOf(arrived[0]), expected) << arrived[0];
  EXPECT_NE(arrived[0].find("\nSubject: dots\n"), std::string::npos) << arrived[0];
}

TEST_P(SmtpIntegration, AttachmentArrivesByteExact) {
  TempDir dir;
  std::string bytes(300 * 1024 + 7, '\0');
  std::mt19937 random(20261216);
  for (char& b : bytes) b = static_cast<char>(random());
  const std::string path = dir.File("blob.bin");
  WriteWholeFile(path, bytes);

  Address(servers->MailAddress(), "attachment");
  message.Body().Add("see the file");
  message.Parts().Add<TIdAttachment>(path);
  smtp.OpenSession();
  smtp.SendMail(message);
  smtp.CloseSession();

  const std::vector<std::string> arrived = Arrived(1);
  ASSERT_EQ(arrived.size(), 1u);
  const std::string& text = arrived[0];
  EXPECT_NE(text.find("\nsee the file\n"), std::string::npos);
  // The part's Base64 lines run from the empty line after its header to
  // the next boundary.
  const std::size_t named = text.find("filename=\"blob.bin\"");
  ASSERT_NE(named, std::string::npos) << text.substr(0, 2000);
  std::size_t at = text.find("\n\n", named);
  ASSERT_NE(at, std::string::npos);
  at += 2;
  const std::size_t end = text.find("\n--", at);
  ASSERT_NE(end, std::string::npos);
  pochta::MemoryStream decoded;
  for (std::size_t line = at; line < end;) {
    const std::size_t next = text.find('\n', line);
    TIdDecoderMIME().DecodeInto(std::string_view(text).substr(line, next - line), decoded);
    line = next + 1;
  }
  EXPECT_TRUE(decoded.Bytes() == bytes) << "decoded " << decoded.Bytes().size() << " bytes of " << bytes.size();
}

// Postfix refuses a recipient it has no mailbox for, and a stranger's
// relay; either refusal leaves the session in step for the next message.
TEST_P(SmtpIntegration, UnknownRecipientAndRelayAreRefused) {
  if (!GetParam().delivers) GTEST_SKIP() << "aiosmtpd takes every recipient";
  struct Case {
    const char* recipient;
    TAuthenticationType login;
    int code;
  };
  const Case cases[] = {
      {"nobody@localhost", atLogin, 550},
      {"someone@example.org", atNone, 554},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipient);
    smtp.SetAuthenticationType(c.login);
    smtp.OpenSession();
    Address(c.recipient, "refused");
    try {
      smtp.SendMail(message);
      FAIL() << "taken";
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyCode(), c.code) << e.what();
    }
    EXPECT_TRUE(smtp.IsConnected());
    smtp.SetAuthenticationType(atLogin);
    Address(servers->MailAddress(), std::string("after ") + c.recipient);
    message.Body().Add("still in step");
    smtp.SendMail(message);
    smtp.CloseSession();
  }
  const std::vector<std::string> arrived = Arrived(2);
  ASSERT_EQ(arrived.size(), 2u);
  for (const std::string& m : arrived) EXPECT_EQ(BodyOf(m), "still in step\n") << m;
  EXPECT_EQ(servers->MessageCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(RealServers, SmtpIntegration, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<SmtpServer>& server) { return std::string(server.param.name); });

}  // namespace
