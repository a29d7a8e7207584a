// The message writer over a connection: the three body layouts line by
// line, read back by the reader, written again; the transparency rule on
// every kind of line; the defaults given to parts; the labels that match
// what is written; UUE bodies and raw messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "coders/IdCoderHeader.h"
#include "coders/IdCoderQuotedPrintable.h"
#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderUUE.h"
#include "coders/JapaneseText.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/TempDir.h"

using pochta::MemoryStream;
using pochta::StringList;

namespace {

// Whole boundary lines as they appear in a written body: the writer's fixed boundary values with
// two leading dashes. The one-text-part test shows kMixed's value, without the dashes, quoted in
// the header's boundary parameter; a closing line is the same text with "--" appended.
const std::string kMixed = "--=_NextPart_2rfkpochsadvnqw3nerasdf";
const std::string kRelated = "--=_NextPart_2relrfksadvnqpochw3nerasdf";
const std::string kAlt = "--=_NextPart_2altrfkpochsadvnqw3nerasdf";
// First line of every multipart body the writer makes, followed by an empty line; the plain-body
// test checks it is absent when nothing is multipart.
const std::string kPreamble = "This is a multi-part message in MIME format";

// Builds a StringList holding the given lines in order, for Body and part bodies.
StringList Lines(std::initializer_list<std::string> lines) {
  StringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

// Splits only at CR LF, so a bare CR or LF stays inside its line, which the dot-stuffing checks
// rely on. A final CR LF adds no empty element: "a\r\n\r\nb" gives {"a", "", "b"}, "a\r\n" gives
// {"a"}, and empty text gives an empty vector.
std::vector<std::string> SplitCrlf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The Base64 lines the MIME message encoder makes for these bytes, so expected attachment bodies
// come from the same encoder rather than from fixed text.
std::string Base64Lines(const std::string& bytes) {
  MemoryStream source(bytes), lines;
  TIdMessageEncoderMIME().EncodePart(source, lines);
  return lines.Bytes();
}

// Deterministic filler covering many byte values: byte i is (i * 37 + 11) mod 256, so the first
// three are 11, 48 and 85, and byte 7 is 270 - 256 = 14.
std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

// A whole UUE section for the bytes under this name, begin line included, so the UU test can
// compare the writer's output line by line.
std::string UueSection(const std::string& bytes, const std::string& name) {
  MemoryStream source(bytes), section;
  TIdMessageEncoderUUE encoder;
  encoder.SetFilename(name);
  encoder.EncodePart(source, section);
  return section.Bytes();
}

// Each test writes with `client` into `transport` and reads that text back with `reader` from
// `readTransport`, so a message can be written, parsed and written again within one test.
class MessageWriter : public ::testing::Test {
protected:
  MessageWriter() {
    // Both fakes must report a connection before the client and reader are given them as IO
    // handlers.
    for (FakeTransport* t : {&transport, &readTransport}) t->connected = true;
    client.SetIOHandler(&transport);
    reader.SetIOHandler(&readTransport);
    reader.SetReadTimeout(2000);
    // One status text is collected per encoded part, such as "Encoding text" for a text part or
    // "Encoding attachment".
    client.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
    // Work events become "begin write" and "end write" strings, so a test can check that a write
    // opens and closes exactly one phase, even when it throws.
    client.OnWorkBegin = [this](TIdComponent*, TWorkMode mode, std::int64_t) {
      phases.push_back(mode == wmRead ? "begin read" : "begin write");
    };
    client.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) {
      phases.push_back(mode == wmRead ? "end read" : "end write");
    };
    // Only the fixture's `message` gets this sender and subject; messages created inside a test
    // start without them.
    message.From().SetAddress("ann@example.org");
    message.SetSubject("Report");
  }

  // Deletes the data files the reader created for parts of `readBack` and `again`; the error_code
  // overload keeps a missing or empty path from throwing in a destructor. Other read messages must
  // remove their own files.
  ~MessageWriter() override {
    for (TIdMessage* m : {&readBack, &again})
      for (int i = 0; i < m->Parts().Count(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(m->Parts().Items(i).DataFilePath(), ignored);
      }
  }

  // Writes the bytes to a file in the temporary directory and adds an attachment part for that
  // path, returning it so the caller can change its name, type, transfer or headers.
  TIdAttachment& Attach(TIdMessage& m, const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    WriteWholeFile(path, bytes);
    return m.Parts().Add<TIdAttachment>(path);
  }

  // The mail text the writer sends for a message.
  std::string Write(TIdMessage& m) {
    // `sent` keeps everything written since its last clear, so clearing first leaves only this
    // message's text.
    transport.sent.clear();
    client.WriteMessage(m);
    return transport.sent;
  }
  // The body of the mail text: what follows the first empty line.
  std::vector<std::string> BodyLines(const std::string& text) {
    // The first CR LF CR LF ends the header; the body starts four bytes later, after that empty
    // line.
    const std::size_t end = text.find("\r\n\r\n");
    return SplitCrlf(text.substr(end + 4));
  }

  // Reads mail text back as a POP3 client would get it, ended by ".".
  void ReadInto(TIdMessage& m, const std::string& text) {
    // The written text already ends with CR LF, so appending ".\r\n" gives the terminating line a
    // POP3 server sends.
    readTransport.Queue(text + ".\r\n");
    // An empty result means the header ended at an empty line and a body follows; only then is the
    // body read, up to the "." line.
    ASSERT_EQ(reader.ReadMessageHeader(m, ""), "");
    reader.ReadMessageBody(m, ".");
  }

  // Reference dynamic_casts throw std::bad_cast when the part is of the other kind, so a wrong
  // part fails the test at once.
  const TIdText& Text(TIdMessage& m, int index) { return dynamic_cast<const TIdText&>(m.Parts().Items(index)); }
  const TIdAttachment& Attachment(TIdMessage& m, int index) {
    return dynamic_cast<const TIdAttachment&>(m.Parts().Items(index));
  }
  // One letter per part in order, 'T' for a TIdText and 'A' for anything else; two text parts and
  // an attachment give "TTA".
  std::string Kinds(TIdMessage& m) {
    std::string kinds;
    for (int i = 0; i < m.Parts().Count(); ++i) kinds += dynamic_cast<const TIdText*>(&m.Parts().Items(i)) ? 'T' : 'A';
    return kinds;
  }

  // Writes, reads back, writes the read message: the same mail text.
  void ExpectRewrittenTheSame(const std::string& first) {
    // Precondition: `first` was written from `message` with a date set, because the second write
    // takes its Date from `message`; the date the reader produced would make the texts differ.
    ReadInto(again, first);
    again.SetDate(message.Date());
    EXPECT_EQ(Write(again), first);
  }

  TempDir dir;
  FakeTransport transport, readTransport;
  TIdMessageClient client, reader;
  TIdMessage message, readBack, again;
  std::vector<std::string> statuses, phases;
};

TEST_F(MessageWriter, APlainBodyIsTheHeaderAnEmptyLineAndTheBodyLinesDotStuffed) {
  // The lines ".", ".dot" and "..two" each start with a dot, so each gets one more; the empty line
  // and lines without a leading dot pass unchanged.
  message.SetBody(Lines({"first", ".", ".dot", "", "..two", "last"}));
  // A fixed date lets the rewritten text compare equal at the end of the test.
  message.SetDate(45000.5);
  const std::string text = Write(message);
  EXPECT_EQ(BodyLines(text), (std::vector<std::string>{"first", "..", "..dot", "", "...two", "last"}));
  EXPECT_NE(text.find("Subject: Report\r\n"), std::string::npos);
  EXPECT_EQ(text.find(kPreamble), std::string::npos);
  // A body without parts is encoded as text once and written in a single work phase.
  EXPECT_EQ(statuses, std::vector<std::string>{"Encoding text"});
  EXPECT_EQ(phases, (std::vector<std::string>{"begin write", "end write"}));

  ReadInto(readBack, text);
  EXPECT_EQ(readBack.Subject(), "Report");
  EXPECT_EQ(readBack.From().Address(), "ann@example.org");
  // Read back, the stuffing is gone and the lines equal the originals; a plain body creates no
  // part.
  EXPECT_EQ(readBack.Body().Lines(), message.Body().Lines());
  EXPECT_EQ(readBack.Parts().Count(), 0);
  ExpectRewrittenTheSame(text);
}

TEST_F(MessageWriter, TextPartsAreQuotedPrintableBetweenMixedBoundariesAndBodyIsNotWritten) {
  // Once parts exist, Body is left out of the written text entirely, as the expected lines show.
  message.SetBody(Lines({"not written"}));
  message.SetDate(45000.5);
  TIdText& plain = message.Parts().Add<TIdText>();
  // The first line holds an 8-bit byte, which brings in the ISO-8859-1 charset and
  // quoted-printable. The third line is 74 characters, so it is broken after 72 with a soft "=",
  // and the remaining ".y" starts a line of its own that then gets a second dot.
  plain.SetBody(Lines({"caf\xE9 .", ".starts with a dot", std::string(72, 'x') + ".y"}));
  TIdText& html = message.Parts().Add<TIdText>();
  html.SetContentType("text/html");
  // An explicit 7bit label on ASCII text is kept, and its "." line is still stuffed to "..".
  html.SetContentTransfer("7bit");
  html.SetBody(Lines({"<p>", ".", "</p>"}));
  const std::string text = Write(message);

  EXPECT_EQ(BodyLines(text),
            (std::vector<std::string>{kPreamble, "", kMixed, "Content-Type: text/plain; charset=\"ISO-8859-1\"",
                                      "Content-Transfer-Encoding: quoted-printable", "", "caf=E9 .",
                                      "..starts with a dot", std::string(72, 'x') + "=", "..y",
                                      "", kMixed, "Content-Type: text/html", "Content-Transfer-Encoding: 7bit",
                                      "", "<p>", "..", "</p>", "", kMixed + "--"}));
  // Writing stores the defaults on the part object itself, not only in the output.
  EXPECT_EQ(plain.ContentType(), "text/plain");
  EXPECT_EQ(plain.ContentTransfer(), "quoted-printable");
  EXPECT_EQ(html.ContentTransfer(), "7bit");
  // One status per text part.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Encoding text", "Encoding text"}));

  ReadInto(readBack, text);
  ASSERT_EQ(Kinds(readBack), "TT");
  // The reader undoes both the soft break and the stuffing, giving back the original three lines.
  EXPECT_EQ(Text(readBack, 0).Body().Lines(), plain.Body().Lines());
  EXPECT_EQ(Text(readBack, 1).Body().Lines(), html.Body().Lines());
  EXPECT_EQ(Text(readBack, 1).ContentType(), "text/html");
  ExpectRewrittenTheSame(text);
}

TEST_F(MessageWriter, OneTextPartIsWrittenAsAMultipartBodyAsItsHeaderAnnounces) {
  message.SetDate(45000.5);
  message.Parts().Add<TIdText>().SetBody(Lines({"only part"}));
  const std::string text = Write(message);
  // Even a single text part makes the header announce the mixed boundary, so the body is multipart
  // too.
  EXPECT_NE(text.find("boundary=\"=_NextPart_2rfkpochsadvnqw3nerasdf\""), std::string::npos);
  // Pure ASCII text gets no charset parameter, unlike the 8-bit part in the previous test, yet
  // still defaults to quoted-printable.
  EXPECT_EQ(BodyLines(text),
            (std::vector<std::string>{kPreamble, "", kMixed, "Content-Type: text/plain",
                                      "Content-Transfer-Encoding: quoted-printable", "", "only part", "", kMixed + "--"}));
  ReadInto(readBack, text);
  ASSERT_EQ(Kinds(readBack), "T");
  EXPECT_EQ(Text(readBack, 0).Body().Lines(), std::vector<std::string>{"only part"});
  ExpectRewrittenTheSame(text);
}

TEST_F(MessageWriter, BodyAndAnAttachmentGoOutLineByLineAsInTheExample) {
  // Body becomes the first text part, labelled 7bit here, and its ".signed" line is stuffed.
  message.SetBody(Lines({"Hello,", ".signed"}));
  const std::string bytes = Bytes(200);
  TIdAttachment& attachment = Attach(message, "a.txt", bytes);
  // A Windows path as Filename is cut to its last component in both the name and the filename
  // parameter.
  attachment.SetFilename("C:\\docs\\a.txt");
  // Parameters go on continuation lines indented by eight spaces, and each part ends with an empty
  // line before the next boundary line.
  std::vector<std::string> expected{kPreamble, "", kMixed, "Content-Type: text/plain", "Content-Transfer-Encoding: 7bit",
                                    "", "Hello,", "..signed", "", kMixed,
                                    "Content-Type: application/octet-stream;", "        name=\"a.txt\"",
                                    "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                                    "        filename=\"a.txt\"", ""};
  // The Base64 lines come from the encoder itself; the closing boundary then ends the body.
  for (const std::string& line : SplitCrlf(Base64Lines(bytes))) expected.push_back(line);
  expected.insert(expected.end(), {"", kMixed + "--"});
  const std::string text = Write(message);
  EXPECT_EQ(BodyLines(text), expected);
  // As with text parts, the attachment's own fields now hold the defaults that were written.
  EXPECT_EQ(attachment.ContentType(), "application/octet-stream");
  EXPECT_EQ(attachment.ContentTransfer(), "base64");
  EXPECT_EQ(attachment.ContentDisposition(), "attachment");
  // Only the attachment reports a status here; Body written as the first part adds none.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Encoding attachment"}));

  ReadInto(readBack, text);
  ASSERT_EQ(Kinds(readBack), "TA");
  EXPECT_EQ(Text(readBack, 0).Body().Lines(), message.Body().Lines());
  // Read back, Filename is the short name and the data file holds the original 200 bytes.
  EXPECT_EQ(Attachment(readBack, 1).Filename(), "a.txt");
  EXPECT_EQ(ReadWholeFile(Attachment(readBack, 1).DataFilePath()), bytes);
}

TEST_F(MessageWriter, TwoTextPartsAndAnAttachmentNestTheAlternativeGroup) {
  message.SetDate(45000.5);
  // Two text parts beside an attachment give multipart/related at the top, whose first part is a
  // multipart/alternative group holding the text parts.
  message.Parts().Add<TIdText>().SetBody(Lines({"plain"}));
  TIdText& html = message.Parts().Add<TIdText>();
  html.SetContentType("text/html");
  html.SetBody(Lines({"<b>html</b>"}));
  const std::string bytes = Bytes(100);
  Attach(message, "d.bin", bytes).ExtraHeaders().Add("Content-ID: <d1>");
  const std::string text = Write(message);
  EXPECT_NE(text.find("multipart/related"), std::string::npos);
  const std::vector<std::string> lines = BodyLines(text);
  // The alternative group's header names kAlt's value as its boundary and is followed at once by
  // an empty line and the group's first boundary line.
  const std::vector<std::string> start{kPreamble, "", kRelated, "Content-Type: multipart/alternative; ",
                                       "        boundary=\"=_NextPart_2altrfkpochsadvnqw3nerasdf\"", "", kAlt};
  ASSERT_GE(lines.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + start.size()), start);
  // The outer related group is closed last.
  EXPECT_EQ(lines.back(), kRelated + "--");

  // Extra headers end the attachment's part header, directly before its empty line.
  EXPECT_NE(text.find("\r\nContent-ID: <d1>\r\n\r\n"), std::string::npos);

  // The group's own header is no part of its own.
  ReadInto(readBack, text);
  ASSERT_EQ(Kinds(readBack), "TTA");
  EXPECT_EQ(Text(readBack, 0).Body().Lines(), std::vector<std::string>{"plain"});
  EXPECT_EQ(Text(readBack, 1).ContentType(), "text/html");
  EXPECT_EQ(Text(readBack, 1).Body().Lines(), std::vector<std::string>{"<b>html</b>"});
  EXPECT_EQ(ReadWholeFile(Attachment(readBack, 2).DataFilePath()), bytes);
}

TEST_F(MessageWriter, EveryLineThatStartsWithADotIsStuffedWhateverWroteIt) {
  // A bare CR or LF inside a body line starts a line too.
  message.SetBody(Lines({"a\n.b", "c\r.d", "..", "x.y"}));
  EXPECT_EQ(BodyLines(Write(message)), (std::vector<std::string>{"a\n..b", "c\r..d", "...", "x.y"}));

  // Raw header and body lines go out as they stand, dot-stuffed only.
  TIdMessage raw;
  // With NoEncode, RawHeaders and Body are sent as stored: the encoded word stays encoded and no
  // MIME header is added, but dot-stuffing still applies, even to a header line.
  raw.SetNoEncode(true);
  raw.RawHeaders().Add("Subject: raw");
  raw.RawHeaders().Add(".X-Odd: kept");
  raw.SetBody(Lines({".", "=?not decoded?=", ""}));
  EXPECT_EQ(Write(raw), "Subject: raw\r\n..X-Odd: kept\r\n\r\n..\r\n=?not decoded?=\r\n\r\n");
  transport.sent.clear();
  // The second argument makes the write stop after the header and its empty line.
  client.WriteMessage(raw, true);
  EXPECT_EQ(transport.sent, "Subject: raw\r\n..X-Odd: kept\r\n\r\n");
  // Stuffing happens only in the sent text; the stored lines keep their single dots.
  EXPECT_EQ(raw.RawHeaders()[1], ".X-Odd: kept");
  EXPECT_EQ(raw.Body()[0], ".");
}

TEST_F(MessageWriter, AUuMessageIsTheBodyThenTheSectionsWithoutMimeLines) {
  // UU encoding writes Body, an empty line, then each attachment as a UUE section, none of it
  // wrapped in MIME.
  message.SetEncoding(meUU);
  message.SetDate(45000.5);
  message.SetBody(Lines({"See the file.", ".end"}));
  const std::string bytes = Bytes(150);
  Attach(message, "u.bin", bytes);
  const std::string text = Write(message);
  std::vector<std::string> expected{"See the file.", "..end", ""};
  // Section lines that start with a dot are stuffed like any other line.
  for (const std::string& line : SplitCrlf(UueSection(bytes, "u.bin"))) expected.push_back(line.starts_with(".") ? "." + line : line);
  expected.push_back("");
  EXPECT_EQ(BodyLines(text), expected);
  // Index 3 follows the two body lines and the empty line; the writer's section uses mode 660.
  EXPECT_EQ(expected[3], "begin 660 u.bin");
  EXPECT_EQ(text.find("Content-Transfer-Encoding"), std::string::npos);
  EXPECT_EQ(text.find("--="), std::string::npos);

  ReadInto(readBack, text);
  ASSERT_EQ(Kinds(readBack), "A");
  EXPECT_EQ(ReadWholeFile(Attachment(readBack, 0).DataFilePath()), bytes);
  // Body read back starts with the original two lines; the section is taken out of it and becomes
  // the only part.
  EXPECT_EQ((std::vector<std::string>{readBack.Body()[0], readBack.Body()[1]}), message.Body().Lines());
}

TEST_F(MessageWriter, AnAttachmentThatCannotBeReadFailsTheWriteAndEndsTheWorkPhase) {
  message.SetBody(Lines({"text"}));
  // The path lies in the temporary directory, but no file is written there, so opening it fails in
  // the middle of the write.
  message.Parts().Add<TIdAttachment>(dir.File("missing.bin"));
  EXPECT_ANY_THROW(Write(message));
  // The work phase is still closed although the write threw.
  EXPECT_EQ(phases, (std::vector<std::string>{"begin write", "end write"}));
  // The text is handed over in large pieces; what was held when the file
  // failed never reaches the server.
  EXPECT_EQ(transport.sent.find("filename=\"missing.bin\""), std::string::npos);
}

// A single text part next to attachments used to be dropped for Body.
TEST_F(MessageWriter, ASingleTextPartBesideAttachmentsIsWrittenWithItsOwnHeader) {
  const std::string bytes = Bytes(60);
  // The only text part is HTML and sits next to an attachment, with Body empty.
  TIdText& text = message.Parts().Add<TIdText>();
  text.SetContentType("text/html");
  text.SetBody(Lines({"<i>kept</i>"}));
  Attach(message, "p.bin", bytes);

  // Without Body the part stands in its place.
  std::string written = Write(message);
  // The first eight body lines are the preamble, its empty line, the first boundary, the part's
  // two header lines, the empty line, its text and the empty line before the next boundary.
  std::vector<std::string> lines = BodyLines(written);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
            (std::vector<std::string>{kPreamble, "", kMixed, "Content-Type: text/html",
                                      "Content-Transfer-Encoding: quoted-printable", "", "<i>kept</i>", ""}));
  ReadInto(readBack, written);
  ASSERT_EQ(Kinds(readBack), "TA");
  EXPECT_EQ(Text(readBack, 0).ContentType(), "text/html");
  EXPECT_EQ(Text(readBack, 0).Body().Lines(), std::vector<std::string>{"<i>kept</i>"});

  // With Body both go out, Body first.
  message.SetBody(Lines({"body text"}));
  written = Write(message);
  ReadInto(again, written);
  // Three parts: Body, then the HTML part, then the attachment.
  ASSERT_EQ(Kinds(again), "TTA");
  EXPECT_EQ(Text(again, 0).Body().Lines(), std::vector<std::string>{"body text"});
  EXPECT_EQ(Text(again, 1).Body().Lines(), std::vector<std::string>{"<i>kept</i>"});
  EXPECT_EQ(ReadWholeFile(Attachment(again, 2).DataFilePath()), bytes);
}

// The Content-Transfer-Encoding line says what is written; raw text that
// would break the message is encoded instead.
TEST_F(MessageWriter, TheTransferLabelMatchesWhatIsWritten) {
  message.SetDate(45000.5);
  // Each case gives a stored label, a first line, the line expected on the wire and the label
  // written. A label is kept only where the line fits it: ASCII under 7bit, an 8-bit byte under
  // 8bit. An 8-bit byte under 7bit, any text labelled base64, or a line that looks like one of the
  // writer's boundary lines (closing, or with trailing blanks too) switches to quoted-printable,
  // where "=" becomes "=3D" and a last trailing blank "=20".
  struct Case {
    std::string label, line, written, writtenLabel;
  } cases[] = {
      {"7bit", "plain ascii", "plain ascii", "7bit"},
      {"8bit", "caf\xE9", "caf\xE9", "8bit"},
      {"7bit", "caf\xE9", "caf=E9", "quoted-printable"},
      {"base64", "not base64 at all", "not base64 at all", "quoted-printable"},
      {"7bit", kMixed, "--=3D_NextPart_2rfkpochsadvnqw3nerasdf", "quoted-printable"},
      {"8bit", kAlt + "--", "--=3D_NextPart_2altrfkpochsadvnqw3nerasdf--", "quoted-printable"},
      {"binary", kRelated + "  ", "--=3D_NextPart_2relrfksadvnqpochw3nerasdf =20", "quoted-printable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + " " + c.line);
    TIdMessage m;
    m.SetDate(45000.5);
    // The second text part keeps the tricky first line between two boundaries, so a cut there
    // would show in the read-back.
    TIdText& part = m.Parts().Add<TIdText>();
    part.SetContentTransfer(c.label);
    part.SetBody(Lines({c.line, "after"}));
    m.Parts().Add<TIdText>().SetBody(Lines({"second"}));
    const std::vector<std::string> lines = BodyLines(Write(m));
    // Index 4 is the first part's transfer line and index 6 its first body line, after the
    // preamble, its empty line, the boundary, Content-Type and the empty line.
    EXPECT_EQ(lines[4], "Content-Transfer-Encoding: " + c.writtenLabel);
    EXPECT_EQ(lines[6], c.written);
    EXPECT_EQ(lines[7], "after");
    // The part keeps its stored label; only the written label differs.
    EXPECT_EQ(part.ContentTransfer(), c.label);
    TIdMessage back;
    // transport.sent still holds the text Write(m) just produced.
    ReadInto(back, transport.sent);
    ASSERT_EQ(Kinds(back), "TT");
    // The reader must give back the original line whatever was written, with the boundary-like
    // line left inside the first part.
    EXPECT_EQ(Text(back, 0).Body().Lines(), part.Body().Lines());
  }

  // A boundary after a bare line break inside a raw line cannot end the part.
  TIdMessage broken;
  // The only check is the read-back: two text parts, the second intact.
  TIdText& rawPart = broken.Parts().Add<TIdText>();
  rawPart.SetContentTransfer("8bit");
  rawPart.SetBody(Lines({"x\n" + kMixed + "--", "y"}));
  broken.Parts().Add<TIdText>().SetBody(Lines({"second"}));
  TIdMessage brokenBack;
  ReadInto(brokenBack, Write(broken));
  ASSERT_EQ(Kinds(brokenBack), "TT");
  EXPECT_EQ(Text(brokenBack, 1).Body().Lines(), std::vector<std::string>{"second"});

  // Attachments are written in Base64 by the MIME encoder kind, whatever
  // their label says.
  const std::string bytes = Bytes(90);
  // Labels meant for text data are set on binary attachments.
  Attach(message, "q.bin", bytes).SetContentTransfer("quoted-printable");
  Attach(message, "s.bin", bytes).SetContentTransfer("7bit");
  const std::string text = Write(message);
  // No part carries the quoted-printable label at all, so the first attachment's label was not
  // written.
  EXPECT_EQ(text.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
  // No 7bit label may be followed directly by this attachment's encoded data.
  EXPECT_EQ(text.find("Content-Transfer-Encoding: 7bit\r\n\r\nCzBV"), std::string::npos);
  ReadInto(readBack, text);
  // Read back, both attachments hold the original 90 bytes, after a leading text part.
  ASSERT_EQ(Kinds(readBack), "TAA");
  EXPECT_EQ(ReadWholeFile(Attachment(readBack, 1).DataFilePath()), bytes);
  EXPECT_EQ(ReadWholeFile(Attachment(readBack, 2).DataFilePath()), bytes);
}

TEST_F(MessageWriter, AMimeMessageWithUueOrXxeAttachmentsIsRefusedBeforeAnythingIsWritten) {
  // Both UUE and XXE as the attachment encoding of a MIME message are refused.
  for (const char* kind : {"UUE", "XXE"}) {
    TIdMessage m;
    m.SetAttachmentEncoding(kind);
    // The setter keeps the value as given, so the refusal comes from the write.
    ASSERT_EQ(m.AttachmentEncoding(), kind);
    Attach(m, "r.bin", "data");
    transport.sent.clear();
    // EIdException is thrown before any byte reaches the transport.
    EXPECT_THROW(client.WriteMessage(m), EIdException);
    EXPECT_EQ(transport.sent, "");
  }
}

// Under a Japanese system locale (a run of its own) text becomes ISO-2022-JP
// before quoted-printable escapes it, and the plain body is converted.
TEST_F(MessageWriter, JapaneseTextIsConvertedBeforeItIsEncoded) {
  // The call fills these with the system's header defaults; iso2022jp marks a Japanese locale.
  TTransfer transfer = bit8;
  char encoding = 'B';
  std::string charSet;
  DefaultHeaderCharSet(transfer, encoding, charSet);
  if (transfer != iso2022jp) {
    // When POCHTA_LANGUAGE is set the run is meant to be Japanese, so a non-Japanese default fails
    // instead of skipping.
    ASSERT_EQ(std::getenv("POCHTA_LANGUAGE"), nullptr) << "the Japanese run must see a Japanese system";
    GTEST_SKIP() << "needs a Japanese system locale";
  }
  const std::string hiragana = "\x82\xA0\x82\xA2";  // Shift_JIS
  // The conversion must change the bytes, or the checks below could not tell converted text from
  // the input.
  const std::string jis = ShiftJisToJis(hiragana);
  ASSERT_NE(jis, hiragana);
  message.Parts().Add<TIdText>().SetBody(Lines({hiragana}));
  std::vector<std::string> lines = BodyLines(Write(message));
  // Body line index 6 is the part's first text line; it must be the quoted-printable form of the
  // converted text.
  EXPECT_EQ(lines[6] + "\r\n", TIdEncoder::EncodeWith<TIdEncoderQuotedPrintable>(jis + "\r\n"));
  // "=82" would be the escape of the input's first byte, so its absence shows the unconverted text
  // was not written.
  EXPECT_EQ(lines[6].find("=82"), std::string::npos);

  TIdMessage plain;
  plain.SetBody(Lines({hiragana}));
  // A plain body is converted too and, with no part, written without quoted-printable.
  EXPECT_EQ(BodyLines(Write(plain))[0], jis);
}

TEST_F(MessageWriter, NamesAndPartHeaderValuesNeverAddALine) {
  const std::string bytes = Bytes(40);
  TIdAttachment& attachment = Attach(message, "n.bin", bytes);
  // The file name carries a directory, a quote, CR LF pairs and a boundary line; the content type
  // and an extra header carry CR LF too, and an empty extra header is added.
  attachment.SetFilename("C:\\in\\a\"b\r\n\r\n" + kMixed + ".txt");
  attachment.SetContentType("application/x-odd\r\n\r\nX-Evil: 1");
  attachment.ExtraHeaders().Add("X-Note: one\r\n.two");
  attachment.ExtraHeaders().Add("");
  const std::string text = Write(message);
  const std::vector<std::string> lines = BodyLines(text);
  // The directory is dropped, the quote is escaped with a backslash and the CR LF pairs vanish,
  // leaving one quoted parameter line with kMixed inside it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "        name=\"a\\\"b" + kMixed + ".txt\""), lines.end());
  // A line break inside an extra header becomes a fold: the continuation starts with a blank, so
  // its dot is not at a line start and is not stuffed.
  EXPECT_NE(std::find(lines.begin(), lines.end(), " .two"), lines.end());
  // The injected header never stands as a line of its own.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "X-Evil: 1"), lines.end());

  ReadInto(readBack, text);
  ASSERT_EQ(Kinds(readBack), "TA");
  // The attachment's data still reads back intact, so none of these values broke the part's
  // structure.
  EXPECT_EQ(ReadWholeFile(Attachment(readBack, 1).DataFilePath()), bytes);
}

TEST_F(MessageWriter, AHeaderThatCannotBeComposedFailsBeforeAnythingIsWritten) {
  // UU encoding with a text part fails while the header is composed, and the check on `sent` shows
  // nothing went out first.
  message.SetEncoding(meUU);
  message.Parts().Add<TIdText>().SetBody(Lines({"text"}));
  EXPECT_ANY_THROW(Write(message));
  EXPECT_EQ(transport.sent, "");
}

}  // namespace

namespace {

// Every layout the writer makes, read back and written again, gives the
// same mail text: nothing the reader keeps turns into a part, a field or a
// line that was not there.
struct Layout {
  // Shown by SCOPED_TRACE so a failing layout is named.
  const char* name;
  // Fills the message; the attach callback forwards to the fixture's Attach, which the static
  // table cannot reach, and returns the new attachment for further settings.
  void (*build)(TIdMessage& m, const std::function<TIdAttachment&(const std::string&, const std::string&)>& attach);
};

// Captureless lambdas, generic in their second parameter, convert to the plain function pointer
// Layout holds.
const Layout kLayouts[] = {
    {"plain body", [](TIdMessage& m, const auto&) { m.SetBody(Lines({"one", ".two", ""})); }},
    {"text parts only",
     [](TIdMessage& m, const auto&) {
       m.Parts().Add<TIdText>().SetBody(Lines({"plain", "caf\xE9"}));
       TIdText& html = m.Parts().Add<TIdText>();
       html.SetContentType("text/html");
       html.SetBody(Lines({"<p>html</p>"}));
     }},
    {"one text part", [](TIdMessage& m, const auto&) { m.Parts().Add<TIdText>().SetBody(Lines({"only"})); }},
    {"body and an attachment",
     [](TIdMessage& m, const auto& attach) {
       // A Body with an empty line and a dotted line beside an attachment.
       m.SetBody(Lines({"Hello,", "", ".signed"}));
       attach("a.bin", Bytes(200));
     }},
    {"8-bit body and an attachment",
     [](TIdMessage& m, const auto& attach) {
       // 8-bit Body text beside an attachment typed image/png.
       m.SetBody(Lines({"caf\xE9"}));
       attach("a.bin", Bytes(10)).SetContentType("image/png");
     }},
    {"only an attachment", [](TIdMessage&, const auto& attach) { attach("empty.bin", ""); }},
    {"one text part and attachments",
     [](TIdMessage& m, const auto& attach) {
       // One HTML part and two attachments, the second with an inline disposition.
       TIdText& text = m.Parts().Add<TIdText>();
       text.SetContentType("text/html");
       text.SetBody(Lines({"<i>kept</i>"}));
       attach("p.bin", Bytes(60));
       attach("q.pdf", Bytes(3)).SetContentDisposition("inline");
     }},
    {"an alternative group and a related image",
     [](TIdMessage& m, const auto& attach) {
       // Two text parts and an image with Content-ID and Content-Description: the related group
       // over the alternative group.
       m.Parts().Add<TIdText>().SetBody(Lines({"plain"}));
       TIdText& html = m.Parts().Add<TIdText>();
       html.SetContentType("text/html");
       html.SetBody(Lines({"<img src=\"cid:d1\">"}));
       TIdAttachment& image = attach("d.png", Bytes(100));
       image.SetContentType("image/png");
       image.ExtraHeaders().Add("Content-ID: <d1>");
       image.ExtraHeaders().Add("Content-Description: the logo");
     }},
    {"UUE sections after the body",
     [](TIdMessage& m, const auto& attach) {
       // UU encoding with two sections after Body.
       m.SetEncoding(meUU);
       m.SetBody(Lines({"See the files."}));
       attach("u.bin", Bytes(150));
       attach("v.bin", Bytes(7));
     }},
};

}  // namespace

TEST_F(MessageWriter, EveryLayoutReadBackIsWrittenAgainTheSame) {
  // Each layout gets a fresh message with the same sender, subject and fixed date, so only `build`
  // differs.
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    TIdMessage m, back;
    m.From().SetAddress("ann@example.org");
    m.SetSubject("Report");
    m.SetDate(45000.5);
    // The callback forwards to Attach, which writes the data file in the fixture's temporary
    // directory.
    layout.build(m, [&](const std::string& name, const std::string& bytes) -> TIdAttachment& {
      return Attach(m, name, bytes);
    });
    const std::string first = Write(m);
    ReadInto(back, first);
    // The date the reader produced would differ, so it is copied before the second write.
    back.SetDate(m.Date());
    // How attachments go out is the sender's choice, not something read.
    back.SetEncoding(m.Encoding());
    EXPECT_EQ(Write(back), first);
    // The destructor deletes files only for readBack and again, so each `back` removes its own
    // data files; parts without a data file are skipped.
    for (int i = 0; i < back.Parts().Count(); ++i) {
      const TIdMessagePart& part = back.Parts().Items(i);
      if (part.DataFilePath().empty()) continue;
      std::error_code ignored;
      std::filesystem::remove(part.DataFilePath(), ignored);
    }
  }
}

// On a windows-1252 system (the run's page) text that is Latin-1 says so,
// and text beyond it (a euro sign) names windows-1252: labelled Latin-1, a
// reader would show another character.
TEST_F(MessageWriter, EightBitTextNamesItsCharacterSet) {
  // The subject holds one byte beyond Latin-1 and one within it; the body holds only the latter.
  message.SetSubject("5 \x80 caf\xE9");
  message.SetBody(Lines({"caf\xE9"}));
  const std::string text = Write(message);
  // Only the encoded word carries windows-1252; "5 " stays plain, and the blank inside the word
  // becomes "_".
  EXPECT_NE(text.find("Subject: 5 =?windows-1252?Q?=80_caf=E9?=\r\n"), std::string::npos) << text;
  // The body's charset is ISO-8859-1, folded onto a tab-indented line.
  EXPECT_NE(text.find("Content-Type: text/plain;\r\n\tcharset=\"ISO-8859-1\"\r\n"), std::string::npos) << text;
  // Plain Body text with an 8-bit byte goes out labelled 8bit.
  EXPECT_NE(text.find("Content-Transfer-Encoding: 8bit\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MIME-Version: 1.0\r\n"), std::string::npos) << text;
}
