// MIME part coders, read through the message reader's steps over memory:
// recognition, part headers, part kinds and file names, body decoding and
// the boundary stack, and the Base64 encoder and message header.

#include "coders/IdMessageCoderMIME.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "coders/IdMessageCoderUUE.h"
#include "coders/IdMessageCoderXXE.h"
#include "message/IdMessage.h"
#include "message/MimeSyntax.h"
#include "platform/Stream.h"
#include "tests/support/CoderTestSupport.h"
#include "tests/support/PartReading.h"

using pochta::FoldedPartHeader;
using pochta::MemoryStream;
using pochta::QuotedParameter;
using pochta::StringList;
using pochta::WithoutParameter;

namespace {

// A message as InterpretHeaders leaves it: its boundary, if any, pushed.
void Prepare(TIdMessage& message, std::string_view contentType, std::string_view transferEncoding = {}) {
  message.SetContentType(std::string(contentType));
  message.SetContentTransferEncoding(std::string(transferEncoding));
  // The boundary is pushed whatever the content type, so every test starts at the stack depth the
  // header step leaves; the multipart tests expect it back at zero after the closing boundary
  // line.
  message.BoundaryStack().PushBoundary(TIdMIMEBoundary::BoundaryFromContentType(contentType));
}

TEST(MessageCoderRegistration, KindsAreRegisteredInTheirOrderAndFoundByName) {
  // Exchange installs the given list and returns the one it replaces, so the registered lists are
  // borrowed only to read their names and are put straight back before the lookups below go
  // through them again.
  auto decoders = TIdMessageDecoderList::Exchange(nullptr);
  auto encoders = TIdMessageEncoderList::Exchange(nullptr);
  const std::vector<std::string> decoderNames = decoders->Names(), encoderNames = encoders->Names();
  TIdMessageDecoderList::Exchange(std::move(decoders));
  TIdMessageEncoderList::Exchange(std::move(encoders));
  // MIME and UUE decode, while XXE is registered only as an encoder; this order is the order in
  // which the kinds are asked.
  EXPECT_EQ(decoderNames, (std::vector<std::string>{"MIME", "UUE"}));
  EXPECT_EQ(encoderNames, (std::vector<std::string>{"MIME", "UUE", "XXE"}));

  // Names match regardless of case: "mime", "Uue" and "xxe" each find their own kind's info
  // object.
  EXPECT_NE(dynamic_cast<TIdMessageEncoderInfoMIME*>(&TIdMessageEncoderList::EncoderInfoByName("mime")), nullptr);
  EXPECT_NE(dynamic_cast<TIdMessageEncoderInfoUUE*>(&TIdMessageEncoderList::EncoderInfoByName("Uue")), nullptr);
  EXPECT_NE(dynamic_cast<TIdMessageEncoderInfoXXE*>(&TIdMessageEncoderList::EncoderInfoByName("xxe")), nullptr);
  // PartEncoderClass returns a factory; calling it yields an owning pointer to a new XXE part
  // encoder.
  auto xxe = TIdMessageEncoderList::EncoderInfoByName("XXE").PartEncoderClass()();
  EXPECT_NE(dynamic_cast<TIdMessageEncoderXXE*>(xxe.get()), nullptr);

  // MIME is asked first: in a body encoded as a whole even a "begin" line is
  // the MIME decoder's.
  TIdMessage message;
  Prepare(message, "text/plain", "base64");
  // The line looks like the start of a UUE part, but with a base64 transfer encoding on the
  // message the MIME kind claims it first.
  const auto decoder = TIdMessageDecoderList::FindPartDecoder(message, "begin 644 a.txt");
  EXPECT_NE(dynamic_cast<TIdMessageDecoderMIME*>(decoder.get()), nullptr);
}

TEST(MessageDecoderMIME, RecognisesBoundaryLinesAndBodiesEncodedAsAWhole) {
  const struct {
    const char* boundary;
    const char* transferEncoding;
    const char* line;
    bool starts;
  } cases[] = {
      {"b1", "", "--b1", true},
      {"b1", "", "--B1", true},
      {"b1", "", "--b1 \t", true},
      {"b1", "", "--b1--", false},
      {"b1", "", "-- b1", false},
      {"b1", "", "--", false},
      {"", "", "--", false},  // a signature separator, with no boundary in force
      {"", "", "", false},
      {"", "8bit", "text", false},
      {"", "base64", "aGVsbG8=", true},
      {"", "Quoted-Printable", "", true},
  };
  // A boundary line starts a part when it matches the boundary in any case and has only blanks
  // after it; a closing line, a blank after the dashes, or bare dashes do not. With a base64 or
  // quoted-printable transfer encoding any line starts the single part, even an empty one, while
  // 8bit does not.
  for (const auto& c : cases) {
    TIdMessage message;
    // Without a boundary the message is plain text, so only its transfer encoding can make a line
    // start a part.
    Prepare(message, c.boundary[0] ? std::string("multipart/mixed; boundary=") + c.boundary : "text/plain",
          c.transferEncoding);
    TIdMessageDecoderInfoMIME kind;
    const auto decoder = kind.RecognizeStart(message, c.line);
    EXPECT_EQ(decoder != nullptr, c.starts) << c.boundary << " / " << c.line;
    if (!decoder) continue;
    EXPECT_EQ(decoder->Owner(), &message);
    // The test relies on the MIME kind returning a TIdMessageDecoderMIME so that it can read the
    // pending line.
    const auto& mime = static_cast<const TIdMessageDecoderMIME&>(*decoder);
    // When the whole body is encoded, the recognised line is itself data and is kept as the
    // pending line to be decoded first; a boundary line is consumed and leaves none.
    EXPECT_EQ(mime.HasPendingLine(), c.transferEncoding[0] != 0) << c.line;
    EXPECT_EQ(mime.PendingLine(), mime.HasPendingLine() ? c.line : "");
  }
}

TEST(MessageDecoderMIME, ReadsAMultipartBodyPartByPart) {
  TIdMessage message;
  Prepare(message, "multipart/mixed; boundary=\"b1\"");
  const ReadBody read = ReadMessageBody(
      message, Lines({"This is a preamble", "--b1", "Content-Type: text/plain", "", "hello", "..dots", ".gone",
                      "", "--b1", "Content-Type: application/pdf;", "\tname=\"r.pdf\"",
                      "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                      " filename=\"r.pdf\"", "", "JVBE", "Rg==", "", "--b1--", "epilogue", ".", "after"}));
  // The preamble and the epilogue both land in Body, while "after" follows the "." that ends the
  // data and is never read.
  EXPECT_EQ(message.Body(), (StringList{"This is a preamble", "epilogue"}));
  EXPECT_TRUE(read.endOfMessage);
  // The closing "--b1--" pops the boundary that Prepare pushed.
  EXPECT_EQ(message.BoundaryStack().Count(), 0);
  ASSERT_EQ(read.parts.size(), 2u);
  EXPECT_EQ(read.parts[0].kind, pkText);
  // Dot stuffing is undone ("..dots" becomes ".dots", ".gone" becomes "gone"), and the empty line
  // before "--b1" is not part of the text because its line break belongs to the boundary.
  EXPECT_EQ(read.parts[0].Lines(), (StringList{"hello", ".dots", "gone"}));
  EXPECT_EQ(read.parts[1].kind, pkAttachment);
  EXPECT_EQ(read.parts[1].fileName, "r.pdf");
  // The two base64 lines decode as one stream into the four bytes expected.
  EXPECT_EQ(read.parts[1].data, "%PDF");
  // Headers are kept as Name=Value; the folded "\tname=..." line is joined to the first line with
  // a single space in place of the tab.
  EXPECT_EQ(read.parts[1].headers[0], "Content-Type=application/pdf; name=\"r.pdf\"");
}

TEST(MessageDecoderMIME, NestedBoundariesArePushedAndPopped) {
  TIdMessage message;
  Prepare(message, "multipart/mixed; boundary=outer");
  const ReadBody read = ReadMessageBody(
      message, Lines({"--outer", "Content-Type: multipart/alternative; boundary=\"inner\"", "", "inner preamble",
                      "--inner", "Content-Type: text/plain", "", "one", "--inner", "", "two", "--inner--", "between",
                      "--outer", "Content-Type: text/plain", "", "three", "--outer--", "."}));
  // The group is no part of its own; its preamble goes to Body like the message's.
  ASSERT_EQ(read.parts.size(), 3u);
  EXPECT_EQ(read.parts[0].data, "one");
  EXPECT_EQ(read.parts[1].data, "two");
  EXPECT_EQ(read.parts[2].data, "three");
  // The inner preamble and the text between "--inner--" and "--outer" are collected in Body in
  // reading order.
  EXPECT_EQ(message.Body(), (StringList{"inner preamble", "between"}));
  EXPECT_EQ(message.BoundaryStack().Count(), 0);
  EXPECT_TRUE(read.endOfMessage);
}

TEST(MessageDecoderMIME, TheLineBreakBeforeABoundaryIsTheBoundarys) {
  // Written as the message writer writes a text part: its lines and an empty line.
  const std::vector<StringList> texts = {{"hello"}, {"hello", ""}, {"", "a"}, {"a", "", "b"}, {""}};
  for (const char* encoding : {"7bit", "quoted-printable"})
    for (const char* end : {"--b1", "--b1--"})
      for (const StringList& text : texts) {
        // After the text the body adds one more CR LF, as the writer does, and then the boundary.
        // The part's lines must equal the text, so in both encodings that extra line break is
        // taken as the boundary's, before a further boundary or a closing one alike.
        std::string body = Lines({"--b1", "Content-Type: text/plain"}) + "Content-Transfer-Encoding: " + encoding +
                           "\r\n\r\n" + text.Text() + "\r\n" + end + "\r\n";
        TIdMessage message;
        Prepare(message, "multipart/mixed; boundary=b1");
        const ReadBody read = ReadMessageBody(message, body);
        ASSERT_FALSE(read.parts.empty());
        EXPECT_EQ(read.parts[0].Lines(), text) << encoding << " before " << end << ": " << body;
      }
}

TEST(MessageDecoderMIME, TheEndOfTheDataOwnsNoLineBreak) {
  // The line break before "." ends the part's last line: the bytes are the sender's.
  const struct {
    const char* contentType;  // of a part, or of the whole body when `whole`
    const char* encoding;
    bool whole;
    std::vector<std::string_view> lines;
    std::string data;
  } cases[] = {
      {"text/plain; name=t.txt", "quoted-printable", false, {"abc", "def"}, "abc\r\ndef\r\n"},
      {"text/plain; name=t.txt", "7bit", false, {"abc", "def"}, "abc\r\ndef\r\n"},
      {"text/plain", "quoted-printable", false, {"line", ""}, "line\r\n\r\n"},
      {"text/plain", "quoted-printable", true, {"line", ""}, "line\r\n\r\n"},
      {"text/plain", "quoted-printable", true, {"caf=E9"}, "caf\xe9\r\n"},
      // A soft line break at the end: the sender's bytes end without one.
      {"text/plain", "quoted-printable", true, {"abc", "def="}, "abc\r\ndef"},
  };
  for (const auto& c : cases) {
    TIdMessage message;
    std::string body;
    // A whole-body case puts the encoding on the message itself; otherwise the part's own headers
    // come first, inside a multipart body.
    if (c.whole) {
      Prepare(message, c.contentType, c.encoding);
    } else {
      Prepare(message, "multipart/mixed; boundary=b1");
      body = Lines({"--b1", "Content-Type: " + std::string(c.contentType),
                    "Content-Transfer-Encoding: " + std::string(c.encoding), ""});
    }
    // Each line, the last included, ends in CR LF, and then "." alone ends the data.
    for (const std::string_view line : c.lines) body += std::string(line) + "\r\n";
    // Unlike a boundary, "." takes no line break: {"line", ""} gives "line\r\n\r\n", in a part and
    // in a whole body alike, while a final soft break leaves the data without one.
    const ReadBody read = ReadMessageBody(message, body + ".\r\n");
    ASSERT_EQ(read.parts.size(), 1u) << body;
    EXPECT_EQ(read.parts[0].data, c.data) << body;
    EXPECT_TRUE(read.endOfMessage);
  }
}

TEST(MessageDecoderMIME, ABodyEncodedAsAWholeIsOnePart) {
  const struct {
    const char* contentType;
    std::vector<std::string_view> lines;
    TIdMessageDecoderPartKind kind;
    const char* fileName;
    // Most cases decode to "hello"; only the case with padding in its middle line sets its own
    // data.
    const char* data = "hello";
  } cases[] = {
      {"application/pdf; name=x.pdf", {"aGVsbG8="}, pkAttachment, "x.pdf"},
      {"text/plain", {"aGVsbG8="}, pkText, ""},
      {"text/plain", {"aGVsb", "G8="}, pkText, ""},  // lines of uneven length
      {"text/plain", {"aGVsbG8=  \t"}, pkText, ""},  // trailing blanks
      {"text/plain", {"aGVsbG8"}, pkText, ""},       // no padding
      {"text/plain", {"aGVs", "", "bG8="}, pkText, ""},
      {"text/plain", {"aGVs!bG8="}, pkText, ""},  // a stray mark
      // Padding ends the data; what follows it is dropped.
      {"text/plain", {"aGVsbG8=", "", "-- ", "To leave the list, write to list@example.org"}, pkText, ""},
      {"text/plain", {"aGVs", "bA==", "bw=="}, pkText, "", "hell"},
      {"text/plain", {"aGVsbG8= and more"}, pkText, ""},
  };
  // For "aGVs", "bA==", "bw==" the padding in the second line ends the data, so the third line is
  // dropped and four bytes remain.
  for (const auto& c : cases) {
    TIdMessage message;
    Prepare(message, c.contentType, "base64");
    std::string body;
    for (const std::string_view line : c.lines) body += std::string(line) + "\r\n";
    const ReadBody read = ReadMessageBody(message, body + ".\r\n");
    ASSERT_EQ(read.parts.size(), 1u) << c.lines[0];
    EXPECT_EQ(read.parts[0].data, c.data) << c.lines[0];
    EXPECT_EQ(read.parts[0].kind, c.kind);
    EXPECT_EQ(read.parts[0].fileName, c.fileName);
    EXPECT_TRUE(read.endOfMessage);
    // Every line goes to the one part, and nothing becomes preamble in Body.
    EXPECT_TRUE(message.Body().Empty());
  }
}

TEST(MessageDecoderMIME, OnlyBase64AndQuotedPrintableEncodeABodyAsAWhole) {
  const std::string body = Lines({"--b1", "Content-Type: text/plain", "", "hello", "--b1",
                                  "Content-Type: image/png; name=p.png", "Content-Transfer-Encoding: base64", "",
                                  "JVBERg==", "--b1--", "."});
  // Without a whole-body encoding the message's own encoding is passed over, and the multipart
  // body still yields both parts whatever the case of the name.
  for (const char* encoding : {"", "7bit", "7BIT", "8bit", "binary"}) {
    TIdMessage message;
    Prepare(message, "multipart/mixed; boundary=b1", encoding);
    // Built directly on the message, the decoder reports whether the message's transfer encoding
    // covers the body as one piece.
    EXPECT_FALSE(TIdMessageDecoderMIME(&message).WholeBodyEncoded()) << encoding;
    const ReadBody read = ReadMessageBody(message, body);
    ASSERT_EQ(read.parts.size(), 2u) << encoding;
    EXPECT_EQ(read.parts[0].data, "hello") << encoding;
    EXPECT_EQ(read.parts[1].fileName, "p.png") << encoding;
    EXPECT_EQ(read.parts[1].data, "%PDF") << encoding;
  }
  // These names also match regardless of case.
  for (const char* encoding : {"base64", "BASE64", "Quoted-Printable"}) {
    TIdMessage message;
    Prepare(message, "text/plain", encoding);
    EXPECT_TRUE(TIdMessageDecoderMIME(&message).WholeBodyEncoded()) << encoding;
  }
}

// DecidePartKind needs no owner message here. Text types, multipart groups and a bare type without
// a slash stay text unless either header names a file; any other type, or an attachment
// disposition, gives pkAttachment with or without a name. The last case fixes the view's length at
// 27 so that the embedded NUL stays in the value.
TEST(MessageDecoderMIME, PartKindAndFileName) {
  const struct {
    std::string_view contentType, disposition;
    TIdMessageDecoderPartKind kind;
    std::string_view fileName;
  } cases[] = {
      {"application/pdf; name=x.pdf", "", pkAttachment, "x.pdf"},
      {"text/plain", "", pkText, ""},
      {"text/plain; charset=utf-8", "inline", pkText, ""},
      {"TEXT/HTML", "", pkText, ""},
      {"multipart/alternative; boundary=b", "", pkText, ""},
      {"plain", "", pkText, ""},
      // A file name in either header, or content that is not text, keeps its bytes in a file.
      {"text/plain", "inline; filename=x.txt", pkAttachment, "x.txt"},
      {"image/png", "inline; filename=\"i.png\"", pkAttachment, "i.png"},
      {"image/gif", "", pkAttachment, ""},
      {" Application/Octet-Stream ;x=1", "inline", pkAttachment, ""},
      {"message/rfc822", "", pkAttachment, ""},
      {"audio/ogg", "", pkAttachment, ""},
      {"", "attachment; filename=\"r.pdf\"", pkAttachment, "r.pdf"},
      {"", "Attachment ; filename=\"r.pdf\"", pkAttachment, "r.pdf"},
      {"image/png; name=p.png", "", pkAttachment, "p.png"},
      {"", "attachment", pkAttachment, ""},
      {"", "attachment; filename=a.txt; size=5", pkAttachment, "a.txt"},
      {"", "attachment; filename", pkAttachment, ""},
      {"", "attachment; filename=\"open", pkAttachment, "open"},
      {"", "attachment; filename=\"say \\\"hi\\\".txt\"", pkAttachment, "say \"hi\".txt"},
      {"", "attachment; filename=\"=?ISO-8859-1?Q?caf=E9.txt?=\"", pkAttachment, "café.txt"},
      // RFC 2231: a charset and %XX escapes, numbered pieces, a blank before the quote.
      {"", "attachment; filename*=UTF-8''%D0%9F%D1%80%D0%B8.txt", pkAttachment, "При.txt"},
      {"", "attachment; filename*=koi8-r'ru'%F0%D2%C9.txt", pkAttachment, "При.txt"},
      {"", "attachment; filename*0*=UTF-8''%D0; filename*1*=%9F.txt", pkAttachment, "П.txt"},
      {"", "attachment; filename*0=\"long \"; filename*1=\"name.txt\"", pkAttachment, "long name.txt"},
      {"application/pdf; name*=iso-8859-1''caf%E9.pdf", "", pkAttachment, "café.pdf"},
      {"application/pdf; name= \"x y.pdf\"", "", pkAttachment, "x y.pdf"},
      {"", "attachment; filename=\"Привет.txt\"", pkAttachment, "Привет.txt"},
      {"", "attachment; filename=\"=?ISO-8859-1?Q?bad=ZZ?=\"", pkAttachment, "=?ISO-8859-1?Q?bad=ZZ?="},
      // A name never carries a line break or NUL out of the message, encoded or not.
      {"", "attachment; filename=\"=?ISO-8859-1?Q?a=0D=0A=00b.txt?=\"", pkAttachment, "ab.txt"},
      {"", std::string_view("attachment; filename=\"a\r\0b\"", 27), pkAttachment, "ab"},
  };
  for (const auto& c : cases) {
    TIdMessageDecoderMIME decoder(nullptr);
    // Names come from filename= or name=, quoted or not. Backslash escapes, encoded words and RFC
    // 2231 pieces are decoded, an encoded word that fails to decode is kept as written, and CR, LF
    // and NUL are dropped even when they come from decoding.
    decoder.DecidePartKind(c.contentType, c.disposition);
    EXPECT_EQ(decoder.PartKind(), c.kind) << c.contentType << " / " << c.disposition;
    EXPECT_EQ(decoder.PartFileName(), c.fileName) << c.contentType << " / " << c.disposition;
  }
}

TEST(MessageDecoderMIME, AValueWithoutOneOfItsParameters) {
  const struct {
    std::string_view value, name, expected;
  } cases[] = {
      {"application/octet-stream;        name=\"a.bin\"", "name", "application/octet-stream"},
      {"image/png; NAME=p.png; x-unix-mode=0644", "name", "image/png; x-unix-mode=0644"},
      {"attachment; size=5; filename=\"a;b \\\" c\"", "filename", "attachment; size=5"},
      {"attachment; filename", "filename", "attachment; filename"},
      {"name=x", "name", "name=x"},  // the value itself is never a parameter
      {"inline;", "filename", "inline"},
      {"", "name", ""},
  };
  // WithoutParameter drops the named parameter in any case, together with the separator and blanks
  // before it. A quoted value holding ";" and an escaped quote is skipped whole, a name without
  // "=" stays, and a trailing ";" is removed.
  for (const auto& c : cases) EXPECT_EQ(WithoutParameter(c.value, c.name), c.expected) << c.value;
}

TEST(MessageDecoderMIME, AFileNameWrittenBackReadsTheSameAndAddsNoLine) {
  // The explicit length of 20 keeps the embedded NUL and the ".txt" after it in the string.
  const std::string name = std::string("a\"b\\c\r\nBcc: x@y\0.txt", 20);
  // QuotedParameter wraps the name in quotes, escapes quote and backslash with a backslash, and
  // drops CR, LF and NUL, so the "Bcc:" text stays inside the value.
  const std::string quoted = QuotedParameter(name);
  EXPECT_EQ(quoted, "\"a\\\"b\\\\cBcc: x@y.txt\"");
  TIdMessageDecoderMIME decoder(nullptr);
  decoder.DecidePartKind("", "attachment; filename=" + quoted);
  // Reading the quoted name back undoes the escapes and gives the name without the dropped bytes.
  EXPECT_EQ(decoder.PartFileName(), "a\"b\\cBcc: x@y.txt");

  // The value holds CR LF pairs, an empty line and a lone CR, and folding must leave no line that
  // could start a new header or end the header block.
  const StringList lines = FoldedPartHeader("Content-Type", "text/plain\r\nBcc: x@y\r\n\r\nbody\rmore");
  ASSERT_GT(lines.Count(), 1);
  EXPECT_EQ(lines[0], "Content-Type: text/plain");
  // Every line after the first begins with a blank, so each one continues Content-Type.
  for (int i = 1; i < lines.Count(); ++i) {
    ASSERT_FALSE(lines[i].empty());
    EXPECT_TRUE(lines[i][0] == ' ' || lines[i][0] == '\t') << lines[i];
  }
}

TEST(MessageDecoderMIME, PartHeaderLines) {
  TIdMessage message;
  Prepare(message, "multipart/mixed; boundary=b1");
  const ReadBody read = ReadMessageBody(
      message, Lines({"--b1", "Content-Type: text/plain;", "\tcharset=us-ascii", "Content-Transfer-Encoding:base64 ",
                      "X-Odd", "", "aGk=", "--b1--"}));
  ASSERT_EQ(read.parts.size(), 1u);
  // The folded charset line is joined with one space. The encoding, written without a blank after
  // the colon, keeps its trailing blank and still selects base64, and a line without a colon is
  // kept as it is.
  EXPECT_EQ(read.parts[0].headers,
            (StringList{"Content-Type=text/plain; charset=us-ascii", "Content-Transfer-Encoding=base64 ", "X-Odd"}));
  EXPECT_EQ(read.parts[0].data, "hi");
}

// A part without a header, or cut short inside its header, never takes the
// parts after it along.
TEST(MessageDecoderMIME, APartWithoutAHeaderKeepsItsLinesAndTheNextParts) {
  TIdMessage message;
  Prepare(message, "multipart/mixed; boundary=b1");
  const ReadBody read = ReadMessageBody(
      message, Lines({"--b1", "first line", "second: line", "", "--b1", "Content-Type: text/plain", "--b1", "",
                      "no header", "--b1", "Content-Type: text/html", "--b1", "Content-Type: multipart/mixed; boundary=b2",
                      "--b1--", "after", "."}));
  // Part 0's first line is no header, so both of its lines are data, the second despite its colon.
  // Part 1 is cut short by a boundary inside its header and keeps that header with no data, and
  // part 2 has an empty header. Part 4, a group cut short, pushes no b2, so "--b1--" still closes
  // b1 and "after" becomes the epilogue.
  ASSERT_EQ(read.parts.size(), 5u);
  EXPECT_EQ(read.parts[4].data, "");  // a group cut short is an empty part, and b2 is never in force
  EXPECT_EQ(read.parts[0].data, "first line\r\nsecond: line\r\n");
  EXPECT_EQ(read.parts[1].data, "");
  EXPECT_EQ(read.parts[1].headers, StringList{"Content-Type=text/plain"});
  EXPECT_EQ(read.parts[2].data, "no header");
  EXPECT_EQ(read.parts[3].headers, StringList{"Content-Type=text/html"});
  EXPECT_EQ(message.Body(), StringList{"after"});
  EXPECT_EQ(message.BoundaryStack().Count(), 0);
  EXPECT_TRUE(read.endOfMessage);
}

TEST(MessageDecoderMIME, DotStuffingIsUndoneInEveryEncoding) {
  const struct {
    const char* encoding;
    const char* line;
    const char* text;
  } cases[] = {
      {"7bit", "..a", ".a"}, {"7bit", ".a", "a"}, {"7bit", "..", "."}, {"quoted-printable", "..a=3D", ".a="},
      {"quoted-printable", ".a", "a"}, {"base64", ".aGk=", "hi"},
  };
  // In every encoding the leading dot is removed before decoding: "..a=3D" gives ".a=", and
  // ".aGk=" is decoded as "aGk=".
  for (const auto& c : cases) {
    TIdMessage message;
    Prepare(message, "multipart/mixed; boundary=b1");
    const ReadBody read = ReadMessageBody(message, Lines({"--b1", "Content-Transfer-Encoding: " + std::string(c.encoding),
                                                          "", c.line, "--b1--"}));
    ASSERT_EQ(read.parts.size(), 1u);
    EXPECT_EQ(read.parts[0].data, c.text) << c.encoding << " " << c.line;
  }
}

TEST(MessageDecoderMIME, TheEndOfTheDataEndsAPartAndIsNeverReadPast) {
  TIdMessage inBody;
  Prepare(inBody, "multipart/mixed; boundary=b1");
  // The "." inside the part ends both the part and the message, and its line break stays with the
  // data. The closing boundary and "lost" are never read, so no epilogue reaches Body.
  const ReadBody body = ReadMessageBody(inBody, Lines({"--b1", "", "kept", ".", "--b1--", "lost"}));
  EXPECT_TRUE(body.endOfMessage);
  ASSERT_EQ(body.parts.size(), 1u);
  EXPECT_EQ(body.parts[0].data, "kept\r\n");
  EXPECT_TRUE(inBody.Body().Empty());

  TIdMessage inHeader;
  Prepare(inHeader, "multipart/mixed; boundary=b1");
  // Here "." arrives while the part header is still being read: the reader flags an unknown part,
  // and the only part has kind pkNone.
  const ReadBody header = ReadMessageBody(inHeader, Lines({"--b1", "Content-Type: text/plain", ".", "after"}));
  EXPECT_TRUE(header.unknownPart);
  ASSERT_EQ(header.parts.size(), 1u);
  EXPECT_EQ(header.parts[0].kind, pkNone);
}

TEST(MessageEncoderMIME, WritesBase64LinesOf76Characters) {
  const struct {
    std::size_t size;
    std::vector<std::size_t> lineLengths;
  } cases[] = {{0, {}}, {1, {4}}, {57, {76}}, {58, {76, 4}}, {114, {76, 76}}, {200, {76, 76, 76, 40}}};
  std::mt19937 random(2045);
  for (const auto& c : cases) {
    const std::string data = RandomBytes(random, c.size);
    MemoryStream source(data), out;
    source.SetPosition(5 < c.size ? 5 : 0);  // the whole source is encoded, wherever it stands
    TIdMessageEncoderMIME().EncodePart(source, out);
    StringList lines;
    lines.SetText(out.Bytes());
    std::vector<std::size_t> lengths;
    for (const std::string& line : lines) lengths.push_back(line.size());
    EXPECT_EQ(lengths, c.lineLengths) << c.size;
    // The output is empty for empty input; otherwise it ends with CR LF after its last line.
    EXPECT_TRUE(out.Bytes().empty() || out.Bytes().ends_with("\r\n"));

    TIdMessage message;
    Prepare(message, "multipart/mixed; boundary=b1");
    // The encoded lines are fed back as a base64 attachment part, with an empty line before the
    // closing boundary, and must decode to the original bytes.
    const ReadBody read = ReadMessageBody(
        message, Lines({"--b1", "Content-Transfer-Encoding: base64", "Content-Disposition: attachment", ""}) +
                     out.Bytes() + Lines({"", "--b1--"}));
    ASSERT_EQ(read.parts.size(), 1u);
    EXPECT_EQ(read.parts[0].data, data) << c.size;
  }
}

TEST(MessageEncoderInfoMIME, PreparesTheMultipartContentType) {
  const struct {
    int texts, attachments, related;
    const char* contentType;
  } cases[] = {
      {0, 0, 0, "text/plain"},
      {1, 0, 0, "multipart/alternative; boundary=\"=_NextPart_2rfkpochsadvnqw3nerasdf\""},
      {2, 1, 0, "multipart/mixed; boundary=\"=_NextPart_2rfkpochsadvnqw3nerasdf\""},
      {1, 2, 1,
       "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_2relrfksadvnqpochw3nerasdf\""},
  };
  // With no parts the type stays text/plain. One text makes it multipart/alternative, texts with
  // attachments make it multipart/mixed, and an attachment with a Content-ID makes it
  // multipart/related with a type parameter and a boundary of its own.
  for (const auto& c : cases) {
    TIdMessage message;
    message.SetContentType("text/plain");
    for (int i = 0; i < c.texts; ++i) message.Parts().Add<TIdText>();
    for (int i = 0; i < c.attachments; ++i) {
      TIdAttachment& attachment = message.Parts().Add<TIdAttachment>("a.bin");
      if (i < c.related) attachment.ExtraHeaders().SetHeaderValue("Content-ID", "<a@b>");
    }
    message.Parts().RecountParts();
    TIdMessageEncoderInfoMIME().PrepareMessageHeaders(message);
    EXPECT_EQ(message.ContentType(), c.contentType);
  }
}

}  // namespace
