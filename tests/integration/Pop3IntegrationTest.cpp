// The POP3 client against the sandbox's Dovecot: both logins, the
// dialogue, and messages whose bytes
// must survive the trip (Base64 attachments, dot-stuffed lines, lines
// longer than the connection's limit, data that ends inside a part header).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "coders/IdCoderMIME.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "protocols/IdPOP3.h"
#include "tests/support/RealServersTest.h"

namespace fs = std::filesystem;

namespace {

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Base64 in lines of 76 characters, each ended by CR LF; one line when
// lineLength is 0.
std::string Base64Text(const std::string& bytes, std::size_t lineLength = 76) {
  const std::string all = TIdEncoderMIME().EncodeText(bytes);
  if (lineLength == 0) return all + "\r\n";
  std::string text;
  for (std::size_t at = 0; at < all.size(); at += lineLength) text += all.substr(at, lineLength) + "\r\n";
  return text;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Plain(const std::string& subject, const std::string& body) {
  return "From: tester@localhost\r\nSubject: " + subject + "\r\n\r\n" + body;
}

// A multipart message: `before` as the preamble, a text part holding `text`
// and an attachment x.bin whose Base64 text is `base64`.
std::string WithAttachment(const std::string& before, const std::string& text, const std::string& base64) {
  return "From: tester@localhost\r\nSubject: file\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n" +
         before + "--b1\r\nContent-Type: text/plain\r\n\r\n" + text +
         "--b1\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"x.bin\"\r\n\r\n" +
         base64 + "--b1--\r\n";
}

class Pop3Dovecot : public RealServersTest {
protected:
  void TearDownWithServers() override {
    for (const std::string& path : files) fs::remove(path);
  }

  // A client for the sandbox's account; a server gone quiet fails the test.
  void Point(TIdPOP3& client, bool apop = false, const std::string& password = {}) {
    client.SetHost(servers->Host());
    client.SetPort(servers->Pop3Port());
    client.SetUsername(servers->MailUser());
    client.SetPassword(password.empty() ? servers->MailPassword() : password);
    client.SetAPOP(apop);
    client.SetReadTimeout(10000);
  }

  // Reads message 1 into `message` and deletes it; the attachment files are
  // removed when the test ends.
  void RetrieveAndDelete(TIdMessage& message, TIdPOP3& client) {
    Point(client);
    client.OpenSession();
    ASSERT_TRUE(client.RetrieveMessage(1, message));
    for (int i = 0; i < message.Parts().Count(); ++i)
      if (!message.Parts().Items(i).DataFilePath().empty()) files.push_back(message.Parts().Items(i).DataFilePath());
    EXPECT_TRUE(client.DeleteMessage(1));
    client.CloseSession();
    EXPECT_TRUE(servers->MailboxSettlesAt(0));
  }

  std::vector<std::string> files;
};

TEST_F(Pop3Dovecot, BothLoginsTakeTheRightPasswordAndRefuseAWrongOne) {
  for (const bool apop : {false, true}) {
    SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
    TIdPOP3 client;
    Point(client, apop);
    client.OpenSession();
    EXPECT_EQ(client.MessageCount(), 0);
    client.CloseSession();

    TIdPOP3 wrong;
    Point(wrong, apop, "not" + servers->MailPassword());
    try {
      wrong.OpenSession();
      ADD_FAILURE() << "a wrong password was taken";
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyCode(), 2);
      EXPECT_NE(std::string(e.what()).find("Authentication failed"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(wrong.IsConnected());
  }
}

TEST_F(Pop3Dovecot, StatRetrDeleQuit) {
  servers->DepositMessage(Plain("one", "first\r\n"));
  servers->DepositMessage(Plain("two", "second\r\n"));
  TIdPOP3 client;
  Point(client);
  client.OpenSession();
  EXPECT_EQ(client.MessageCount(), 2);

  TIdMessage message;
  ASSERT_TRUE(client.RetrieveMessage(1, message));
  const std::string subject = message.Subject();
  EXPECT_TRUE(subject == "one" || subject == "two") << subject;
  EXPECT_EQ(message.Body().Count(), 1);
  EXPECT_TRUE(client.DeleteMessage(1));
  EXPECT_EQ(client.MessageCount(), 1);
  EXPECT_THROW(client.DeleteMessage(1), EIdProtocolReplyError);  // "Message is deleted."

  TIdMessage untouched;
  untouched.SetSubject("kept");
  EXPECT_FALSE(client.RetrieveMessage(7, untouched));
  EXPECT_EQ(untouched.Subject(), "kept");
  EXPECT_EQ(client.LastReply().NumericCode(), 2);
  EXPECT_EQ(client.MessageCount(), 1);  // still in step after the refusal
  client.CloseSession();
  EXPECT_TRUE(servers->MailboxSettlesAt(1));
}

TEST_F(Pop3Dovecot, BinaryAttachmentAndDotStuffedLinesComeBackExactly) {
  const std::string bytes = RandomBytes(300 * 1024, 1);
  const std::vector<std::string> lines = {".starts with a dot", ".", "..", "...", "plain", ". blank after"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  servers->DepositMessage(WithAttachment(text, text, Base64Text(bytes)));

  TIdMessage message;
  TIdPOP3 client;
  RetrieveAndDelete(message, client);
  EXPECT_EQ(message.Body().Lines(), lines);
  ASSERT_EQ(message.Parts().Count(), 2);
  auto* part = dynamic_cast<TIdText*>(&message.Parts().Items(0));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Body().Lines(), lines);
  auto* file = dynamic_cast<TIdAttachment*>(&message.Parts().Items(1));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Filename(), "x.bin");
  EXPECT_TRUE(ReadWholeFile(file->DataFilePath()) == bytes) << "the attachment's bytes differ";
}

// A line far past MaxLineLength is read in pieces: the Base64 attachment on
// one 100 KB line comes back exactly, a text part keeps its long line, and
// the session stays in step (the message can be deleted).
TEST_F(Pop3Dovecot, LinesLongerThanTheLimitAreReadInPieces) {
  const std::string bytes = RandomBytes(75 * 1024, 2);  // 100 KB of Base64
  const std::string longText = std::string(100 * 1024, 'a') + ".";
  servers->DepositMessage(WithAttachment("", longText + "\r\n", Base64Text(bytes, 0)));

  TIdMessage message;
  TIdPOP3 client;
  RetrieveAndDelete(message, client);
  ASSERT_EQ(message.Parts().Count(), 2);
  auto* part = dynamic_cast<TIdText*>(&message.Parts().Items(0));
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(part->Body().Lines() == std::vector<std::string>{longText});
  auto* file = dynamic_cast<TIdAttachment*>(&message.Parts().Items(1));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(ReadWholeFile(file->DataFilePath()) == bytes) << "the attachment's bytes differ";
}

// Data that ends inside a part header is read to its end and deleted, so it
// cannot hold up the mailbox.
TEST_F(Pop3Dovecot, DataEndingInsideAPartHeaderIsReadAndDeleted) {
  servers->DepositMessage(
      "Subject: cut\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\nbefore\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nkept\r\n--b\r\nContent-Type: application/pdf; name=x.pdf\r\n");
  TIdMessage message;
  TIdPOP3 client;
  RetrieveAndDelete(message, client);
  EXPECT_EQ(message.Body().Lines(), std::vector<std::string>{"before"});
  ASSERT_EQ(message.Parts().Count(), 2);
  auto* text = dynamic_cast<TIdText*>(&message.Parts().Items(0));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Body().Lines(), std::vector<std::string>{"kept"});
  auto* file = dynamic_cast<TIdAttachment*>(&message.Parts().Items(1));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Filename(), "x.pdf");
  EXPECT_EQ(ReadWholeFile(file->DataFilePath()), "");
}

}  // namespace
