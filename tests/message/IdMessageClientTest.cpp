// The message reader over a connection: header lines, plain bodies and
// dot-stuffing, NoDecode, MIME parts and UUE sections stored as text parts
// and attachment files, messages cut short at every point, and a handful of
// real-world shapes. Every message is followed by a line of the next
// exchange and no close, so a reader that waits past the end-of-data line
// runs into the read time-out instead of passing.
//
// This program runs with TMPDIR set to a folder of its own, so the
// attachment files it makes are easy to find and look at.

#include "message/IdMessageClient.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderUUE.h"
#include "message/IdGlobal.h"
#include "message/IdMessage.h"
#include "message/IdMessageParts.h"
#include "message/KeptText.h"
#include "net/IdException.h"
#include "platform/ByteText.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

using pochta::MemoryStream;
using pochta::StringList;
namespace fs = std::filesystem;

// When set, the temporary file is gone as soon as it is made, as if a
// cleaner had swept the folder: the reader must not make it again by name.
bool tempFileSwept = false;

extern "C" int mkstemp(char* pattern) {
  using Real = int (*)(char*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mkstemp"));
  const int fd = real(pattern);
  if (fd >= 0 && tempFileSwept) unlink(pattern);
  return fd;
}

namespace {

constexpr const char* kNext = "+OK next";

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Text with every line's leading dot doubled, as a sender puts it on the wire.
std::string Stuffed(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

std::string Base64Lines(const std::string& bytes) {
  MemoryStream source(bytes), lines;
  TIdMessageEncoderMIME().EncodePart(source, lines);
  return lines.Bytes();
}

std::string UueSection(const std::string& bytes, const std::string& name) {
  MemoryStream source(bytes), section;
  TIdMessageEncoderUUE encoder;
  encoder.SetFilename(name);
  encoder.EncodePart(source, section);
  return section.Bytes();
}

std::string Crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) (text += line) += "\r\n";
  return text;
}

std::vector<std::string> ToVector(const StringList& lines) { return lines.Lines(); }

// The temporary files left in the temporary folder.
std::vector<std::string> TempFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(TempFolder()))
    if (entry.path().filename().string().starts_with("Poch")) files.push_back(entry.path().string());
  return files;
}

class MessageReader : public ::testing::Test {
protected:
  MessageReader() {
    transport.connected = true;
    client.SetIOHandler(&transport);
    client.SetReadTimeout(2000);  // FakeTransport has nothing more: fails at once, never hangs
    client.OnWorkBegin = [this](TIdComponent*, TWorkMode mode, std::int64_t) {
      phases.push_back(mode == wmRead ? "begin read" : "begin write");
    };
    client.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) {
      phases.push_back(mode == wmRead ? "end read" : "end write");
    };
  }

  ~MessageReader() override {
    for (int i = 0; i < message.Parts().Count(); ++i) {
      std::error_code ignored;
      if (!message.Parts().Items(i).DataFilePath().empty()) fs::remove(message.Parts().Items(i).DataFilePath(), ignored);
    }
  }

  // What the POP3 client does after RETR: the header, then the body when the
  // header ended normally. The data arrives in chunks of `chunk` bytes.
  void Read(const std::string& data, bool closeAfter = false, std::size_t chunk = 7) {
    for (std::size_t at = 0; at < data.size(); at += chunk) transport.Queue(data.substr(at, chunk));
    if (closeAfter) transport.QueueClose();
    else transport.Queue(std::string(kNext) + "\r\n");
    if (client.ReadMessageHeader(message, "").empty()) client.ReadMessageBody(message, ".");
  }

  // After a message that ended with ".", the next exchange's line is there.
  void ExpectPositionedAfterTheMessage() { EXPECT_EQ(client.ReadLine(), kNext); }

  const TIdText& Text(int index) { return dynamic_cast<const TIdText&>(message.Parts().Items(index)); }
  const TIdAttachment& Attachment(int index) {
    return dynamic_cast<const TIdAttachment&>(message.Parts().Items(index));
  }
  std::string Kinds() {
    std::string kinds;
    for (int i = 0; i < message.Parts().Count(); ++i)
      kinds += dynamic_cast<const TIdText*>(&message.Parts().Items(i)) ? 'T' : 'A';
    return kinds;
  }

  FakeTransport transport;
  TIdMessageClient client;
  TIdMessage message;
  std::vector<std::string> phases;
};

TEST_F(MessageReader, APlainMessageKeepsItsHeaderLinesAndLosesItsDotStuffing) {
  Read(Crlf({"From: Ann <ann@example.org>", "Subject: Long", "  subject", "X-Odd:  kept  ", "", "first line",
             "..dot doubled", ".single dot kept", "", "...", "last line", "."}));
  EXPECT_EQ(ToVector(message.RawHeaders()),
            (std::vector<std::string>{"From: Ann <ann@example.org>", "Subject: Long", "  subject", "X-Odd:  kept  "}));
  EXPECT_EQ(message.From().Address(), "ann@example.org");
  EXPECT_EQ(message.Subject(), "Long subject");
  EXPECT_EQ(ToVector(message.Body()), (std::vector<std::string>{"first line", ".dot doubled", ".single dot kept", "",
                                                                "..", "last line"}));
  EXPECT_EQ(message.Parts().Count(), 0);
  EXPECT_EQ(phases, (std::vector<std::string>{"begin read", "end read", "begin read", "end read"}));
  ExpectPositionedAfterTheMessage();
}

TEST_F(MessageReader, TheHeaderEndsAtTheEmptyLineAtTheEndOfDataOrAtTheAlternativeEndLine) {
  // Data that ends inside the header: "." comes back and no body is read.
  transport.Queue(Crlf({"Subject: only a header", ".", kNext}));
  EXPECT_EQ(client.ReadMessageHeader(message, ""), ".");
  EXPECT_EQ(message.Subject(), "only a header");
  ExpectPositionedAfterTheMessage();

  // An empty line ends the header: what follows is body, header-like or not.
  TIdMessage other;
  transport.Queue(Crlf({"Subject: a", "", "Subject: b", "."}));
  EXPECT_EQ(client.ReadMessageHeader(other, ""), "");
  client.ReadMessageBody(other, ".");
  EXPECT_EQ(other.Subject(), "a");
  EXPECT_EQ(ToVector(other.Body()), std::vector<std::string>{"Subject: b"});

  // An alternative end line: empty lines are skipped and "." is a header line.
  TIdMessage third;
  transport.Queue(Crlf({"Subject: c", "", ".", "END", kNext}));
  EXPECT_EQ(client.ReadMessageHeader(third, "END"), "END");
  EXPECT_EQ(ToVector(third.RawHeaders()), (std::vector<std::string>{"Subject: c", "."}));
  ExpectPositionedAfterTheMessage();
}

// A multipart message with a preamble, a quoted-printable text part, a
// Base64 attachment and an epilogue.
std::string MultipartMessage(const std::string& attachment) {
  return Crlf({"From: ann@example.org", "Subject: Report", "MIME-Version: 1.0",
               "Content-Type: multipart/mixed; boundary=\"XyZ\"", "", "This is a multi-part message in MIME format.",
               "--XyZ", "Content-Type: text/plain; charset=\"us-ascii\"", "Content-Transfer-Encoding: quoted-printable",
               "", "Hello,", "..leading dot and a soft=", " break", "", "--XyZ",
               "Content-Type: application/octet-stream; name=\"data.bin\"",
               "Content-Transfer-Encoding: base64", "Content-Disposition: attachment; filename=\"data.bin\"", ""}) +
         Base64Lines(attachment) + Crlf({"--XyZ--", "", "epilogue", "."});
}

TEST_F(MessageReader, AMultipartMessageGivesATextPartAndAnOwnerOnlyAttachmentFile) {
  const std::string bytes = RandomBytes(5000, 1);
  Read(MultipartMessage(bytes));
  EXPECT_EQ(ToVector(message.Body()),
            (std::vector<std::string>{"This is a multi-part message in MIME format.", "", "epilogue"}));
  ASSERT_EQ(Kinds(), "TA");

  EXPECT_EQ(Text(0).ContentType(), "text/plain; charset=\"us-ascii\"");
  EXPECT_EQ(Text(0).ContentTransfer(), "quoted-printable");
  EXPECT_EQ(ToVector(Text(0).Body()),
            (std::vector<std::string>{"Hello,", ".leading dot and a soft break"}));

  const TIdAttachment& file = Attachment(1);
  EXPECT_EQ(file.Filename(), "data.bin");
  // The name lives in Filename; the writer puts it back into both values.
  EXPECT_EQ(file.ContentType(), "application/octet-stream");
  EXPECT_EQ(file.ContentTransfer(), "base64");
  EXPECT_EQ(file.ContentDisposition(), "attachment");
  EXPECT_FALSE(file.TemporaryFile());
  EXPECT_EQ(fs::path(file.DataFilePath()).parent_path(), fs::path(TempFolder()).parent_path());
  EXPECT_EQ(ReadWholeFile(file.DataFilePath()), bytes);
  // The file NewTempFileName made, not one made again at its name.
  EXPECT_EQ(fs::status(file.DataFilePath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ExpectPositionedAfterTheMessage();
}

// The file gets its bytes in gathered pieces: the last piece and every
// seam between pieces must arrive.
TEST_F(MessageReader, AnAttachmentOfManyPiecesArrivesWhole) {
  const std::string bytes = RandomBytes(200 * 1024 + 7, 5);
  Read(MultipartMessage(bytes), false, 4096);
  ASSERT_EQ(Kinds(), "TA");
  EXPECT_EQ(ReadWholeFile(Attachment(1).DataFilePath()), bytes);
  ExpectPositionedAfterTheMessage();
}

TEST_F(MessageReader, AnAttachmentIsWrittenOnlyIntoTheFileMadeForIt) {
  tempFileSwept = true;
  EXPECT_THROW(Read(MultipartMessage("secret")), pochta::FileError);
  tempFileSwept = false;
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

TEST_F(MessageReader, NoDecodeKeepsTheWholeBodyAsReceivedButUnstuffed) {
  message.SetNoDecode(true);
  Read(MultipartMessage("abc"));
  EXPECT_EQ(message.Parts().Count(), 0);
  const std::vector<std::string> body = ToVector(message.Body());
  ASSERT_GT(body.size(), 12u);
  EXPECT_EQ(body.front(), "This is a multi-part message in MIME format.");
  EXPECT_EQ(body[1], "--XyZ");
  EXPECT_EQ(body[6], ".leading dot and a soft=");
  EXPECT_EQ(body.back(), "epilogue");
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  ExpectPositionedAfterTheMessage();
}

// Lines over the limit come as Body lines of at most MaxLineLength bytes,
// plain or with NoDecode; only a line's first piece is dot-stuffed or can
// end the message, and the limit's action is put back afterwards.
TEST_F(MessageReader, BodyLinesOverTheLimitBecomeLinesOfTheirOwn) {
  for (const bool noDecode : {false, true}) {
    SCOPED_TRACE(noDecode);
    TIdMessage read;
    read.SetNoDecode(noDecode);
    client.SetMaxLineLength(10);
    transport.Queue(Crlf({"Subject: s", "", "0123456789.", "..23456789..x", "abcdefghij", "short", "."}) + kNext +
                    "\r\n");
    if (client.ReadMessageHeader(read, "").empty()) client.ReadMessageBody(read, ".");
    EXPECT_EQ(ToVector(read.Body()),
              (std::vector<std::string>{"0123456789", ".", ".23456789", "..x", "abcdefghij", "short"}));
    EXPECT_EQ(client.MaxLineAction(), maException);
    ExpectPositionedAfterTheMessage();
  }
}

TEST_F(MessageReader, AUueSectionBecomesAnAttachmentAndItsDotStuffingIsUndone) {
  // 45 * 3 + 14 bytes: the last line's length character is "."
  const std::string bytes = RandomBytes(45 * 3 + 14, 2);
  Read(Crlf({"Subject: uue", "", "see the file"}) + Stuffed(UueSection(bytes, "file.bin")) +
       Crlf({"after the file", "."}));
  EXPECT_EQ(ToVector(message.Body()), (std::vector<std::string>{"see the file", "after the file"}));
  ASSERT_EQ(Kinds(), "A");
  EXPECT_EQ(Attachment(0).Filename(), "file.bin");
  EXPECT_EQ(ReadWholeFile(Attachment(0).DataFilePath()), bytes);
  ExpectPositionedAfterTheMessage();
}

TEST_F(MessageReader, ABeginLineThatIsTextStaysInTheBody) {
  Read(Crlf({"Subject: plan", "", "begin 100 push-ups", "then run", "."}));
  EXPECT_EQ(ToVector(message.Body()), (std::vector<std::string>{"begin 100 push-ups", "then run"}));
  EXPECT_EQ(message.Parts().Count(), 0);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  ExpectPositionedAfterTheMessage();
}

TEST_F(MessageReader, AMessageCutShortEndsWithTheConnectionOrTheEndLineNeverAWait) {
  const std::string multipart = Crlf({"Content-Type: multipart/mixed; boundary=b", "", "--b"});
  const std::string textPart = multipart + Crlf({"Content-Type: text/plain", "", "some text"});
  const std::string filePart =
      multipart + Crlf({"Content-Type: application/pdf; name=x.pdf", "Content-Transfer-Encoding: base64", "",
                        "aGVsbG8gd29y", "bGQ="});
  const std::string uue = Crlf({"Subject: u", "", "begin 644 u.bin", "#86)C"});
  const struct {
    const char* name;
    std::string data;
    bool close;           // the peer hangs up instead of sending "."
    const char* failure;  // "" when the read ends normally
    const char* kinds;
    const char* content;  // the last part's text or file bytes
  } cases[] = {
      {"in a header line", "Subject: cut", true, "Connection Closed Gracefully.", "", ""},
      {"in the header", Crlf({"Subject: cut"}), true, "Connection Closed Gracefully.", "", ""},
      {"in the body", Crlf({"Subject: s", "", "line"}), true, "Connection Closed Gracefully.", "", ""},
      {"in a part header, at the end line", multipart + Crlf({"Content-Type: text/plain", "."}), false, "", "T", ""},
      {"in an attachment's part header, at the end line",
       multipart + Crlf({"Content-Type: application/pdf; name=x.pdf", "."}), false, "", "A", ""},
      {"in a part header", multipart + Crlf({"Content-Type: text/plain"}), true, "Connection Closed Gracefully.",
       "", ""},
      {"in a text part, at the end line", textPart + Crlf({"."}), false, "", "T", "some text"},
      {"in a text part", textPart, true, "Connection Closed Gracefully.", "", ""},
      {"in an attachment, at the end line", filePart + Crlf({"."}), false, "", "A", "hello world"},
      {"in an attachment", filePart, true, "Connection Closed Gracefully.", "", ""},
      {"in a UUE section, at the end line", uue + Crlf({"."}), false, "", "A", "abc"},
      {"in a UUE section", uue, true, "Connection Closed Gracefully.", "", ""},
      {"after a UUE begin line, at the end line", Crlf({"Subject: u", "", "begin 644 u.bin", "."}), false, "", "A",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport peer;
    peer.connected = true;
    TIdMessageClient reader;
    reader.SetIOHandler(&peer);
    reader.SetReadTimeout(2000);
    int phasesOpen = 0;
    reader.OnWorkBegin = [&](TIdComponent*, TWorkMode, std::int64_t) { ++phasesOpen; };
    reader.OnWorkEnd = [&](TIdComponent*, TWorkMode) { --phasesOpen; };
    TIdMessage cut;
    peer.Queue(c.data);
    if (c.close) peer.QueueClose();
    else peer.Queue(std::string(kNext) + "\r\n");
    std::string failure;
    try {
      if (reader.ReadMessageHeader(cut, "").empty()) reader.ReadMessageBody(cut, ".");
    } catch (const EIdException& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(phasesOpen, 0);
    if (!c.close) {
      EXPECT_EQ(reader.ReadLine(), kNext);
    }
    std::string kinds;
    for (int i = 0; i < cut.Parts().Count(); ++i) {
      const TIdMessagePart& part = cut.Parts().Items(i);
      if (auto* text = dynamic_cast<const TIdText*>(&part)) {
        kinds += 'T';
        EXPECT_EQ(text->Body().Text(), *c.content ? std::string(c.content) + "\r\n" : "");
      } else {
        kinds += 'A';
        EXPECT_EQ(ReadWholeFile(part.DataFilePath()), c.content);
        fs::remove(part.DataFilePath());
      }
    }
    EXPECT_EQ(kinds, c.kinds);
    // An attachment cut off by the connection leaves no file behind.
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
  }
}

TEST_F(MessageReader, RealWorldMessagesAreReadToTheirEnd) {
  const std::string png = Base64Lines(RandomBytes(300, 3));
  const struct {
    const char* name;
    std::string data;
    const char* kinds;
    const char* bodyLine;  // a line Body must hold, or ""
  } cases[] = {
      {"HTML with a plain alternative",
       Crlf({"Content-Type: multipart/alternative; boundary=\"alt\"", "", "--alt",
             "Content-Type: text/plain; charset=utf-8", "", "Hi", "--alt", "Content-Type: text/html; charset=utf-8",
             "Content-Transfer-Encoding: quoted-printable", "", "<p style=3D\"x\">Hi</p>", "--alt--", "."}),
       "TT", ""},
      {"nested multiparts",
       Crlf({"Content-Type: multipart/mixed; boundary=outer", "", "preamble", "--outer",
             "Content-Type: multipart/alternative;", " boundary=\"inner\"", "", "--inner",
             "Content-Type: text/plain", "", "plain", "--inner", "Content-Type: text/html", "", "<b>html</b>",
             "--inner--", "", "--outer", "Content-Type: text/csv; name=\"t.csv\"", "", "a,b", "--outer--",
             "trailer", "."}),
       "TTA", "trailer"},
      {"an inline image",
       Crlf({"Content-Type: multipart/related; boundary=rel", "", "--rel", "Content-Type: text/html", "",
             "<img src=\"cid:i1\">", "--rel", "Content-Type: image/png; name=\"i.png\"", "Content-ID: <i1>",
             "Content-Disposition: inline; filename=\"i.png\"", "Content-Transfer-Encoding: base64", ""}) +
           png + Crlf({"--rel--", "."}),
       "TA", ""},
      {"a forwarded message",
       Crlf({"Content-Type: multipart/mixed; boundary=fw", "", "--fw", "Content-Type: text/plain", "", "FYI", "--fw",
             "Content-Type: message/rfc822", "", "From: bob@example.org", "Subject: original", "",
             "..original body", "--fw--", "."}),
       "TA", ""},
      {"odd line ends",
       std::string("Subject: odd\nX-Bare: cr\r\n\nlf only\nmixed\r\nend\r\r\n.\r\n"), "", "lf only"},
      {"8-bit header and body",
       Crlf({"Subject: \xcf\xf0\xe8\xe2\xe5\xf2", "From: \xc0\xed\xed\xe0 <anna@example.ru>", "",
             "\xd2\xe5\xea\xf1\xf2", "."}),
       "", "\xd2\xe5\xea\xf1\xf2"},
      {"a body encoded as a whole",
       Crlf({"Content-Type: text/plain", "Content-Transfer-Encoding: base64", "", "aGVsbG8=", "."}), "T", ""},
      {"a boundary never closed",
       Crlf({"Content-Type: multipart/mixed; boundary=open", "", "--open", "Content-Type: text/plain", "", "x",
             "."}),
       "T", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport peer;
    peer.connected = true;
    TIdMessageClient reader;
    reader.SetIOHandler(&peer);
    reader.SetReadTimeout(2000);
    TIdMessage received;
    peer.Queue(c.data + kNext + "\r\n");
    EXPECT_EQ(reader.ReadMessageHeader(received, ""), "");
    EXPECT_NO_THROW(reader.ReadMessageBody(received, "."));
    EXPECT_EQ(reader.ReadLine(), kNext);
    std::string kinds;
    for (int i = 0; i < received.Parts().Count(); ++i) {
      const TIdMessagePart& part = received.Parts().Items(i);
      kinds += dynamic_cast<const TIdText*>(&part) ? 'T' : 'A';
      if (!part.DataFilePath().empty()) fs::remove(part.DataFilePath());
    }
    EXPECT_EQ(kinds, c.kinds);
    if (*c.bodyLine) {
      EXPECT_NE(received.Body().IndexOf(c.bodyLine), -1) << received.Body().Text();
    }
  }
}

// Text past MaxTextBytes. With lines of 32 bytes each costs 64 (its bytes
// and the string's 32), so a limit of 4096 keeps exactly 64 of them.
class TextLimit : public MessageReader {
protected:
  TextLimit() { client.SetMaxTextBytes(4096); }

  static std::string Numbered(int n) { return pochta::Format("line %03d of this text, 32 bytes.", n); }
  // Lines from..to-1, each followed by CR LF.
  static std::string Lines(int from, int to) {
    std::string text;
    for (int n = from; n < to; ++n) text += Numbered(n) + "\r\n";
    return text;
  }
  static std::vector<std::string> LineList(int from, int to) {
    std::vector<std::string> lines;
    for (int n = from; n < to; ++n) lines.push_back(Numbered(n));
    return lines;
  }
  void ExpectRest(const TIdAttachment& rest, pochta::TextRest whose, const char* name, const std::string& bytes) {
    EXPECT_EQ(rest.RestOfText(), whose);
    EXPECT_EQ(rest.Filename(), name);
    EXPECT_EQ(rest.ContentType(), "text/plain");
    EXPECT_FALSE(rest.TemporaryFile());
    EXPECT_EQ(fs::path(rest.DataFilePath()).parent_path(), fs::path(TempFolder()).parent_path());
    EXPECT_EQ(fs::status(rest.DataFilePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadWholeFile(rest.DataFilePath()), bytes);
  }
};

TEST_F(TextLimit, BodyPastTheLimitGoesToAFileInOrderAndPartsAfterItAreStillRead) {
  ASSERT_EQ(Numbered(0).size(), 32u);
  const std::string bytes = RandomBytes(100, 6);
  Read(Crlf({"Subject: long", ""}) + Lines(0, 100) + Stuffed(UueSection(bytes, "f.bin")) +
       Crlf({"..after the section", "."}));
  EXPECT_EQ(ToVector(message.Body()), LineList(0, 64));
  ASSERT_EQ(Kinds(), "AA");
  // Once Body's text has gone to the file, its later lines follow it there.
  ExpectRest(Attachment(0), pochta::TextRest::Body, "message-text.txt", Lines(64, 100) + ".after the section\r\n");
  EXPECT_EQ(Attachment(1).RestOfText(), pochta::TextRest::None);
  EXPECT_EQ(ReadWholeFile(Attachment(1).DataFilePath()), bytes);
  ExpectPositionedAfterTheMessage();
}

// Each line costs its string too: counted by bytes alone, a body of empty
// lines would be held many times over. A long line's pieces are lines of
// Body; the file joins them again.
TEST_F(TextLimit, EmptyLinesAndTheRestOfALongLineGoToTheFileAsTheyCame) {
  std::string empty;
  for (int i = 0; i < 200; ++i) empty += "\r\n";
  Read(Crlf({"Subject: empty", ""}) + empty + ".\r\n");
  EXPECT_EQ(message.Body().Count(), 4096 / 32);
  ASSERT_EQ(Kinds(), "A");
  ExpectRest(Attachment(0), pochta::TextRest::Body, "message-text.txt", empty.substr(0, (200 - 128) * 2));
  ExpectPositionedAfterTheMessage();

  TIdMessage pieces;
  client.SetMaxLineLength(1000);
  const std::string line(10000, 'x');
  transport.Queue(Crlf({"Subject: long", "", line, "short", ".", kNext}));
  if (client.ReadMessageHeader(pieces, "").empty()) client.ReadMessageBody(pieces, ".");
  // Three pieces of 1000 bytes cost 3096 of the 4096; a fourth does not fit.
  EXPECT_EQ(ToVector(pieces.Body()), std::vector<std::string>(3, std::string(1000, 'x')));
  ASSERT_EQ(pieces.Parts().Count(), 1);
  const auto& rest = dynamic_cast<const TIdAttachment&>(pieces.Parts().Items(0));
  EXPECT_EQ(ReadWholeFile(rest.DataFilePath()), line.substr(3000) + "\r\nshort\r\n");
  fs::remove(rest.DataFilePath());
  ExpectPositionedAfterTheMessage();
}

// A text part past what is left: its first lines in memory, the rest of its
// decoded text in a file right after it, byte for byte (here bare LF and CR
// line ends, which the kept lines do not show), and the parts after it whole.
TEST_F(TextLimit, ATextPartPastTheLimitKeepsItsRestInAFileRightAfterIt) {
  std::string text;
  for (int n = 0; n < 100; ++n) text += Numbered(n) + (n % 3 == 0 ? "\r\n" : n % 3 == 1 ? "\n" : "\r");
  text += "no line end at the end";
  const std::string bytes = RandomBytes(3000, 7);
  Read(Crlf({"Subject: parts", "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"b\"", "",
             "preamble", "--b", "Content-Type: text/plain", "Content-Transfer-Encoding: base64", ""}) +
       Base64Lines(text) +
       Crlf({"--b", "Content-Type: application/octet-stream; name=\"d.bin\"", "Content-Transfer-Encoding: base64",
             ""}) +
       Base64Lines(bytes) + Crlf({"--b--", "."}));
  // The preamble's line took 40 of the budget: 63 lines of the part fit.
  EXPECT_EQ(ToVector(message.Body()), std::vector<std::string>{"preamble"});
  ASSERT_EQ(Kinds(), "TAA");
  EXPECT_EQ(ToVector(Text(0).Body()), LineList(0, 63));
  std::size_t keptBytes = 0;
  for (int n = 0; n < 63; ++n) keptBytes += 32 + (n % 3 == 0 ? 2 : 1);
  ExpectRest(Attachment(1), pochta::TextRest::TextPart, "message-text-part-1.txt", text.substr(keptBytes));
  EXPECT_EQ(Attachment(2).Filename(), "d.bin");
  EXPECT_EQ(ReadWholeFile(Attachment(2).DataFilePath()), bytes);
  ExpectPositionedAfterTheMessage();
}

// One endless line in a text part is never held whole: it goes to the file
// as its pieces come. The part's own type goes with its rest.
TEST_F(TextLimit, AnEndlessLineInATextPartGoesWholeToTheFile) {
  client.SetMaxLineLength(1000);
  const std::string line(20000, 'y');
  Read(Crlf({"MIME-Version: 1.0", "Content-Type: multipart/alternative; boundary=b", "", "--b",
             "Content-Type: text/html; charset=utf-8", "", line, "--b", "Content-Type: text/plain", "", "plain",
             "--b--", "."}));
  ASSERT_EQ(Kinds(), "TAT");
  EXPECT_EQ(Text(0).Body().Count(), 0);
  EXPECT_EQ(Attachment(1).ContentType(), "text/html; charset=utf-8");
  EXPECT_EQ(Attachment(1).RestOfText(), pochta::TextRest::TextPart);
  EXPECT_EQ(ReadWholeFile(Attachment(1).DataFilePath()), line);
  // What is left of the budget still keeps a later part's lines.
  EXPECT_EQ(ToVector(Text(2).Body()), std::vector<std::string>{"plain"});
  ExpectPositionedAfterTheMessage();
}

// A nested group's preamble and epilogue are Body's text too; a text part
// that comes when nothing is left keeps all of its text in its file.
TEST_F(TextLimit, ANestedGroupsPreambleAndEpilogueShareBodysLimit) {
  Read(Crlf({"Content-Type: multipart/mixed; boundary=outer", "", "--outer",
             "Content-Type: multipart/alternative; boundary=inner", ""}) +
       Lines(0, 100) + Crlf({"--inner", "Content-Type: text/plain", "", "text", "--inner--", "inner epilogue",
                             "--outer--", "."}));
  EXPECT_EQ(ToVector(message.Body()), LineList(0, 64));
  ASSERT_EQ(Kinds(), "ATA");
  ExpectRest(Attachment(0), pochta::TextRest::Body, "message-text.txt", Lines(64, 100) + "inner epilogue\r\n");
  EXPECT_EQ(Text(1).Body().Count(), 0);
  ExpectRest(Attachment(2), pochta::TextRest::TextPart, "message-text-part-2.txt", "text");
  ExpectPositionedAfterTheMessage();
}

// A connection lost in the text: Body's file keeps what came, as Body does;
// a text part is not stored, and its file goes with it.
TEST_F(TextLimit, ALostConnectionKeepsBodysFileAndLeavesNoFileOfAnUnstoredPart) {
  EXPECT_THROW(Read(Crlf({"Subject: cut", ""}) + Lines(0, 70), true), EIdConnClosedGracefully);
  ASSERT_EQ(Kinds(), "A");
  EXPECT_EQ(ReadWholeFile(Attachment(0).DataFilePath()), Lines(64, 70));
  fs::remove(Attachment(0).DataFilePath());

  FakeTransport peer;
  peer.connected = true;
  TIdMessageClient reader;
  reader.SetIOHandler(&peer);
  reader.SetMaxTextBytes(4096);
  TIdMessage cut;
  peer.Queue(Crlf({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain", ""}) +
             Lines(0, 70));
  peer.QueueClose();
  EXPECT_EQ(reader.ReadMessageHeader(cut, ""), "");
  EXPECT_THROW(reader.ReadMessageBody(cut, "."), EIdConnClosedGracefully);
  EXPECT_EQ(cut.Parts().Count(), 0);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

// Header lines past MaxHeaderBytes go to a file of their own; the fields
// are read from those kept and the body is read as ever.
TEST_F(TextLimit, HeaderLinesPastTheLimitGoToAFileOfTheirOwn) {
  std::string header;
  for (int n = 0; n < 100; ++n) {
    header += pochta::Format("X-Line-%03d: of the header, 32 b.", n) + "\r\n";
    if (n == 0) {
      ASSERT_EQ(header.size(), 34u);
    }
  }
  client.SetMaxHeaderBytes((19 + 32) + 64 * 64);
  Read("Subject: cut header\r\n" + header + Crlf({"", "body line", "."}));
  EXPECT_EQ(message.Subject(), "cut header");
  EXPECT_EQ(message.RawHeaders().Count(), 65);
  EXPECT_EQ(ToVector(message.Body()), std::vector<std::string>{"body line"});
  ASSERT_EQ(Kinds(), "A");
  EXPECT_EQ(Attachment(0).RestOfText(), pochta::TextRest::Header);
  EXPECT_EQ(Attachment(0).Filename(), "message-header.txt");
  EXPECT_EQ(ReadWholeFile(Attachment(0).DataFilePath()), header.substr(64 * 34));
  ExpectPositionedAfterTheMessage();
}

// Each part costs 1 KiB of MaxHeaderBytes: once one cannot be paid for, the
// rest of the message is not decoded but kept as it came, as Body's lines,
// so endless parts cannot hold memory without bound either.
TEST_F(TextLimit, PartsPastTheLimitAreKeptUndecodedAsBodyText) {
  const std::string contentType = "Content-Type: multipart/mixed; boundary=b";
  client.SetMaxHeaderBytes(static_cast<std::int64_t>(contentType.size()) + 32 + 3 * 1024);
  std::string parts;
  for (int n = 0; n < 6; ++n) parts += Crlf({"--b", "", "part " + std::to_string(n)});
  Read(Crlf({contentType, ""}) + parts + Crlf({"--b--", "."}));
  ASSERT_EQ(Kinds(), "TTT");
  EXPECT_EQ(ToVector(Text(2).Body()), std::vector<std::string>{"part 2"});
  EXPECT_EQ(ToVector(message.Body()), (std::vector<std::string>{"--b", "", "part 3", "--b", "", "part 4", "--b", "",
                                                                "part 5", "--b--"}));
  ExpectPositionedAfterTheMessage();
}

// A part header, however long, is kept only to the limit; the part after
// it is read whole.
TEST_F(TextLimit, APartHeaderIsKeptOnlyToTheLimitAndItsPartIsReadWhole) {
  const std::string contentType = "Content-Type: multipart/mixed; boundary=b";
  client.SetMaxHeaderBytes(static_cast<std::int64_t>(contentType.size()) + 32 + 1024 + 200);
  std::string junk;
  for (int n = 0; n < 1000; ++n) junk += "X-Junk: " + std::string(30, 'j') + "\r\n";
  for (int n = 0; n < 1000; ++n) junk += " folded on and on\r\n";
  Read(Crlf({contentType, "", "--b", "Content-Type: text/plain; charset=koi8-r"}) + junk +
       Crlf({"", "the text", "--b--", "."}));
  ASSERT_EQ(Kinds(), "T");
  EXPECT_EQ(Text(0).ContentType(), "text/plain; charset=koi8-r");
  EXPECT_LE(pochta::KeptText::CostOf(Text(0).ExtraHeaders()), 200);
  EXPECT_EQ(ToVector(Text(0).Body()), std::vector<std::string>{"the text"});
  ExpectPositionedAfterTheMessage();
}

// A decoder writes in any pieces: the lines come out the same, a CR LF split
// between two writes is one line break, and text that just fits makes no file.
TEST(KeptPartText, CutsTheSameLinesFromAnyPiecesAndTextThatJustFitsMakesNoFile) {
  const std::string text = "one\r\ntwo\nthree\rfour\r\n";
  for (const std::size_t piece : {1u, 2u, 5u, 100u}) {
    SCOPED_TRACE(piece);
    TIdMessage message;
    pochta::KeptText kept(message, 4 * pochta::KeptText::kLineCost + 15, 0);
    pochta::KeptPartText part(kept);
    for (std::size_t at = 0; at < text.size(); at += piece) part.WriteString(text.substr(at, piece));
    part.Store(message.Parts().Add<TIdText>());
    ASSERT_EQ(message.Parts().Count(), 1);
    EXPECT_EQ(ToVector(dynamic_cast<const TIdText&>(message.Parts().Items(0)).Body()),
              (std::vector<std::string>{"one", "two", "three", "four"}));
  }
}

TEST(MessageReaderLoopback, AMessageFromAServerIsReadAndTheDialogueGoesOn) {
  const std::string bytes = RandomBytes(2000, 4);
  ScriptedServer server;
  server.Send("+OK message follows").SendRaw(MultipartMessage(bytes)).Expect("QUIT").Send("+OK bye");
  server.Start();
  TIdMessageClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.SetReadTimeout(5000);
  client.OpenSession();
  TIdMessage message;
  EXPECT_EQ(client.ReadLine(), "+OK message follows");
  ASSERT_EQ(client.ReadMessageHeader(message, ""), "");
  client.ReadMessageBody(message, ".");
  client.WriteLine("QUIT");
  EXPECT_EQ(client.ReadLine(), "+OK bye");
  client.CloseSession();
  EXPECT_TRUE(server.Finish());
  EXPECT_EQ(message.Subject(), "Report");
  ASSERT_EQ(message.Parts().Count(), 2);
  const std::string path = message.Parts().Items(1).DataFilePath();
  EXPECT_EQ(ReadWholeFile(path), bytes);
  fs::remove(path);
}

}  // namespace
