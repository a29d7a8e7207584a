// The header mapping of a message: the lines ComposeHeaders writes from the
// fields, and the fields InterpretHeaders reads from received lines.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coders/IdMessageCoder.h"
#include "message/IdGlobal.h"
#include "message/IdMessage.h"
#include "net/IdException.h"
#include "platform/DateTime.h"
#include "tests/support/FakeMessageCoders.h"
#include "tests/support/Zone.h"

using pochta::DateTime;
using pochta::StringList;
using Lines = std::vector<std::string>;

namespace {

// POSIX TZ form: the offset after the name is negated, so "-3" puts local time three hours east of
// UTC, which gives the "+0300" and 3.0/24 values below.
constexpr const char* kEastThree = "<+03>-3";
// The build gives the stack and this test the same project version.
constexpr const char* kLibraryLine = "X-Library: Pochta " POCHTA_VERSION;

// DateTime counts days, with the time of day as a fraction, so a moment is the sum of the encoded
// date and time with milliseconds fixed at zero. A failed encode is reported but its sum is still
// returned.
DateTime At(int y, int mo, int d, int h, int mi, int s) {
  DateTime date = 0, time = 0;
  EXPECT_TRUE(pochta::TryEncodeDate(y, mo, d, date));
  EXPECT_TRUE(pochta::TryEncodeTime(h, mi, s, 0, time));
  return date + time;
}

// The left list is taken by value, so the copy is extended and returned and neither operand
// changes; this lets expectations read as mapped lines + tail.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A message dated 5 January 2026, 14:03:07, three hours east of UTC.
class HeadersTest : public ::testing::Test {
protected:
  // Fixing the date makes the Date line predictable; under the +03 zone it is written as local
  // 14:03:07 +0300.
  HeadersTest() { message.SetDate(At(2026, 1, 5, 14, 3, 7)); }

  // Compose returns the freshly composed header lines. Receive overwrites the raw header lines as
  // if they had just been read, ready for InterpretHeaders.
  Lines Compose() { return message.ComposeHeaders()->Lines(); }
  void Receive(const Lines& lines) { message.RawHeaders().Lines() = lines; }

  // Every compose in this fixture ends with these three lines in this order; X-Priority 3 is the
  // default normal priority.
  const Lines tail = {"Date: Mon, 5 Jan 2026 14:03:07 +0300", "X-Priority: 3", kLibraryLine};
  // Members are built in declaration order, so the zone and coders exist before the message is
  // built and are destroyed after it.
  Zone zone{kEastThree};
  FakeMessageCoders coders;
  TIdMessage message;
};

// Mapped lines come in a fixed order (From, Subject, To) ahead of the tail, and the body adds no
// header line.
TEST_F(HeadersTest, TheWorkedExample) {
  message.From().SetText("sender@example.org");
  message.Recipients().SetAddressesText("rcpt@example.org");
  message.SetSubject("Hello");
  message.Body().Add("Hi there.");
  EXPECT_EQ(Compose(), (Lines{"From: sender@example.org", "Subject: Hello", "To: rcpt@example.org"} + tail));
}

// UseNowForDate overrides the fixture's date with the current time; with no address or subject
// fields set, only three lines are written.
TEST_F(HeadersTest, AFreshMessageIsDatedNow) {
  message.SetUseNowForDate(true);
  const DateTime before = pochta::Now();
  const Lines lines = Compose();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), (Lines{"X-Priority: 3", kLibraryLine}));
  ASSERT_TRUE(lines[0].starts_with("Date: ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" +0300")) << lines[0];
  // substr(6) drops the six characters of "Date: ", leaving the date text to parse back.
  const DateTime written = ParseInternetDate(lines[0].substr(6));
  EXPECT_NEAR(written, before, 2.0 / 86400) << lines[0];  // the format drops the milliseconds
}

TEST_F(HeadersTest, EveryFieldInItsPlaceAndForm) {
  // The callback picks the charset and the 'B' letter used for encoded-words, so non-ASCII bytes
  // in Subject, To names and Organization come out as =?KOI8-R?B?...?= while ASCII text stays as
  // is.
  message.OnInitializeISO = [](TTransfer& transfer, char& letter, std::string& charSet) {
    transfer = bit8;
    letter = 'B';
    charSet = "KOI8-R";
  };
  message.From().SetText("\"Ann Lee\" <ann@example.org>");
  message.SetSubject("Price \xE3\xE4");
  message.Recipients().SetAddressesText("a@example.org, \xC1 <b@example.org>");
  message.CCList().SetAddressesText("c@example.org");
  message.SetNewsGroups(StringList{"comp.mail", "odd name", "say \"hi\""});
  message.SetContentType("text/plain");
  message.SetContentTransferEncoding("8bit");
  message.Sender().SetText("\xC1 <s@example.org>");
  message.ReplyTo().SetAddressesText("r@example.org");
  message.SetOrganization("\xC1\xC2");
  message.ReceiptRecipient().SetText("rr@example.org");
  message.SetReferences("<1@example.org>");
  message.SetPriority(mpHighest);
  message.BccList().SetAddressesText("secret@example.org");
  // The expected lines show the rules together: Newsgroups entries containing a space or quote are
  // quoted with inner quotes doubled and joined by bare commas; the Sender name is quoted rather
  // than encoded; Bcc is never written; mpHighest becomes X-Priority 1.
  EXPECT_EQ(Compose(), (Lines{
                            "From: \"Ann Lee\" <ann@example.org>",
                            "Subject: Price =?KOI8-R?B?4+Q=?=",
                            "To: a@example.org, =?KOI8-R?B?wQ==?= <b@example.org>",
                            "Cc: c@example.org",
                            "Newsgroups: comp.mail,\"odd name\",\"say \"\"hi\"\"\"",
                            "Content-Type: text/plain",
                            "Content-Transfer-Encoding: 8bit",
                            "Sender: \"\xC1\" <s@example.org>",
                            "Reply-To: r@example.org",
                            "Organization: =?KOI8-R?B?wcI=?=",
                            "Disposition-Notification-To: rr@example.org",
                            "References: <1@example.org>",
                            "Date: Mon, 5 Jan 2026 14:03:07 +0300",
                            "X-Priority: 1",
                            kLibraryLine,
                        }));
}

// The written number is the priority's ordinal plus one, as 255 giving 256 shows. An empty list
// writes no Newsgroups line, a lone empty name is written as "", an empty middle name stays bare,
// and "b,c" is quoted for its comma.
TEST_F(HeadersTest, NewsgroupsAndPriorityTexts) {
  struct Case {
    StringList groups;
    TIdMessagePriority priority;
    Lines expected;
  } cases[] = {
      {{}, mpLowest, {"X-Priority: 5"}},
      {{""}, mpNormal, {"Newsgroups: \"\"", "X-Priority: 3"}},
      {{"a", "", "b,c"}, static_cast<TIdMessagePriority>(255), {"Newsgroups: a,,\"b,c\"", "X-Priority: 256"}},
  };
  for (const Case& c : cases) {
    message.SetNewsGroups(c.groups);
    message.SetPriority(c.priority);
    Lines lines = Compose();
    // Date and X-Library appear in every compose, so removing them leaves only the lines this
    // table checks.
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("Date") || l.starts_with("X-Library"); });
    EXPECT_EQ(lines, c.expected) << c.groups.Text();
  }
}

// A single-part message: the charset parameter goes into ContentType once.
TEST_F(HeadersTest, CharSetGoesIntoTheContentTypeOnce) {
  // Empty type gives just the parameter; a bare type gets ";" and a tab-folded charset line; a
  // charset already present that matches ignoring case is left untouched whether quoted or not; a
  // different one is replaced in quotes with the other parameters kept; an empty charset adds
  // nothing.
  struct Case {
    const char* contentType;
    const char* charSet;
    Lines expected;
  } cases[] = {
      {"", "koi8-r", {"Content-Type: charset=\"koi8-r\""}},
      {"text/plain", "koi8-r", {"Content-Type: text/plain;", "\tcharset=\"koi8-r\""}},
      {"text/plain; charset=koi8-r", "KOI8-R", {"Content-Type: text/plain; charset=koi8-r"}},
      {"text/plain; charset=\"koi8-r\"; format=flowed", "KOI8-R",
       {"Content-Type: text/plain; charset=\"koi8-r\"; format=flowed"}},
      {"text/plain; charset=koi8-r; format=flowed", "UTF-8",
       {"Content-Type: text/plain; charset=\"UTF-8\"; format=flowed"}},
      {"text/plain", "", {"Content-Type: text/plain"}},
  };
  for (const Case& c : cases) {
    message.SetContentType(c.contentType);
    message.SetCharSet(c.charSet);
    const Lines first = Compose();
    EXPECT_EQ(first, c.expected + tail) << c.contentType;
    // Composing twice must give the same lines, proving the charset is not appended a second time.
    EXPECT_EQ(Compose(), first) << "composed again: " << c.contentType;
  }
}

// The received Content-Type text is written back exactly, not requoted. The received Date of
// 11:03:07 UTC is converted to local time, so it comes back as the tail's 14:03:07 +0300.
TEST_F(HeadersTest, ReadingThenWritingKeepsTheReceivedContentType) {
  Receive({"Content-Type: text/plain; charset=koi8-r", "Subject: Hi", "Date: Mon, 5 Jan 2026 11:03:07 +0000"});
  message.InterpretHeaders();
  EXPECT_EQ(Compose(), (Lines{"Content-Type: text/plain; charset=koi8-r", "Subject: Hi"} + tail));
}

TEST_F(HeadersTest, RawLinesStayAndMappedOnesAreReplacedInPlace) {
  // Unmapped lines (Received with its fold, Message-Id, MIME-Version, X-Other) keep their places.
  // The CC line matches despite its case and is dropped because the list is empty.
  Receive({"Received: from a", "\tby b", "Message-Id: <1@example.org>", "CC: old@example.org", "subject: old",
           " folded", "MIME-Version: 1.0", "X-Other: 1", "Subject: second", "Date: Thu, 1 Jan 2026 00:00:00 +0000"});
  message.SetSubject("new");
  // Only the first subject line, together with its folded continuation, is replaced where it
  // stood; the later duplicate "Subject: second" stays. The old Date line is removed and the
  // composed Date, priority and library lines go at the end.
  EXPECT_EQ(Compose(), (Lines{"Received: from a", "\tby b", "Message-Id: <1@example.org>", "Subject: new",
                              "MIME-Version: 1.0", "X-Other: 1", "Subject: second", tail[0], tail[1], tail[2]}));
}

// Each line break in a value, whether CRLF, bare LF or "\n\r\n" taken as one, becomes a
// continuation line starting with a space, so no value can start a header line of its own.
TEST_F(HeadersTest, NoValueAddsAHeaderLine) {
  message.SetSubject("one\r\nBcc: evil@example.org\n\r\nlast");
  message.SetExtraHeaders(StringList{"X-Mine: a\r\nBcc: evil@example.org", "", "\r\n", "X-Empty-First:",
                                     "Subject: " + std::string(70, 'x') + " tail", "\r\nTo: evil@example.org"});
  // Extra headers follow the tail. Empty and break-only entries vanish. The 84-character extra
  // Subject is folded at the space after its colon, leaving a 76-character continuation. A leading
  // break turns "To:" into a continuation of the previous line.
  EXPECT_EQ(Compose(), (Lines{"Subject: one", " Bcc: evil@example.org", " last"} + tail +
                        Lines{"X-Mine: a", " Bcc: evil@example.org", "X-Empty-First:",
                              "Subject:", " " + std::string(70, 'x') + " tail", " To: evil@example.org"}));
}

// With UU encoding, Content-Type, charset, transfer encoding and MIME-Version are all suppressed
// even though set, and an attachment part is accepted.
TEST_F(HeadersTest, UuMessagesWriteNoMimeLinesAndTakeNoTextParts) {
  message.SetEncoding(meUU);
  message.SetContentType("text/plain");
  message.SetCharSet("koi8-r");
  message.SetContentTransferEncoding("7bit");
  message.Parts().Add<TIdAttachment>("/tmp/a.bin");
  EXPECT_EQ(Compose(), tail);

  message.Parts().Add<TIdText>();
  try {
    message.ComposeHeaders();
    FAIL() << "a text part in a UU message";
  } catch (const EIdMessageException& e) {
    EXPECT_STREQ(e.what(), "Invalid Encoding. UU only allows Body and Attachments");
  }
  // The text part sits at index 1, after the first attachment. An attachment carrying a Content-ID
  // counts as a related part, and that is rejected too.
  message.Parts().Delete(1);
  message.Parts().Add<TIdAttachment>("/tmp/b.bin").ExtraHeaders().SetHeaderValue("Content-ID", "<b>");
  EXPECT_THROW(message.ComposeHeaders(), EIdMessageException);
  EXPECT_EQ(message.Parts().RelatedParts(), 1);
}

// The encoder kind's header rewrite as the MIME kind makes it for attachments.
class MixedKind : public TIdMessageEncoderInfo {
public:
  // The base class receives a factory that creates the fake encoder for this kind.
  MixedKind() : TIdMessageEncoderInfo(CreateMessageEncoder<FakeEncoder>) {}
  // The whole ContentType is overwritten only when there is at least one attachment; compose adds
  // the charset afterwards, so each call starts again from the bare multipart type.
  void PrepareMessageHeaders(TIdMessage& message) override {
    if (message.Parts().AttachmentParts() > 0)
      message.SetContentType("multipart/mixed; boundary=\"=_NextPart_2rfkpochsadvnqw3nerasdf\"");
  }
};

struct MixedKindAdded {
  // Registering in the constructor means each fixture instance installs the kind before its
  // message is constructed, since kind is declared before message.
  MixedKindAdded() { TIdMessageEncoderList::AddEncoderInfo("MIME", std::make_unique<MixedKind>()); }
};

class MultipartHeadersTest : public ::testing::Test {
protected:
  MultipartHeadersTest() { message.SetDate(At(2026, 1, 5, 14, 3, 7)); }
  Zone zone{kEastThree};
  FakeMessageCoders coders{false};
  MixedKindAdded kind;
  TIdMessage message;
};

TEST_F(MultipartHeadersTest, AnAttachmentWithACharSetGivesAThreeLineContentType) {
  message.Parts().Add<TIdAttachment>("/tmp/a.bin");
  message.SetCharSet("koi8-r");
  // The multipart type is folded: the boundary on a space-indented line, the charset on a
  // tab-indented one, and MIME-Version is added.
  const Lines expected = {"Content-Type: multipart/mixed;",
                          " boundary=\"=_NextPart_2rfkpochsadvnqw3nerasdf\";",
                          "\tcharset=\"koi8-r\"",
                          "MIME-Version: 1.0",
                          "Date: Mon, 5 Jan 2026 14:03:07 +0300",
                          "X-Priority: 3",
                          kLibraryLine};
  EXPECT_EQ(message.ComposeHeaders()->Lines(), expected);
  // The kind puts the multipart type back first, so a second call agrees.
  EXPECT_EQ(message.ComposeHeaders()->Lines(), expected);
}

TEST_F(HeadersTest, ReadsEveryMappedField) {
  // Header names match regardless of case, and the folded Content-Type continuation is joined to
  // its first line with one space.
  Receive({"Return-Path: <x@example.org>",
           "content-type: multipart/mixed;",
           "\tboundary=\"=_Ab\"; charset=\"koi8-r\"",
           "CONTENT-TRANSFER-ENCODING: 8bit",
           "Content-Disposition: inline",
           "SUBJECT: =?iso-8859-1?q?caf=E9?= time",
           "From: =?iso-8859-1?q?Ren=E9?= <rene@example.org>",
           "Message-Id: <1@example.org>",
           "Newsgroups: comp.mail, \"a,b\"",
           "To: a@example.org, B <b@example.org>",
           "Cc: c@example.org",
           "Organization: =?iso-8859-1?q?left_as_is?=",
           "Disposition-Notification-To: =?koi8-r?b?8NLJ?= <rr@example.org>",
           "References: <0@example.org>",
           "Reply-To: =?utf-8?q?=D0=96?= <r@example.org>",
           "Date: Mon, 5 Jan 2026 11:03:07 +0000",
           "Sender: s@example.org",
           "X-Priority: 1 (Highest)"});
  message.BccList().SetAddressesText("kept@example.org");
  message.Body().Add("kept");
  // This copy is taken before interpreting so the test can show that InterpretHeaders leaves the
  // raw lines unchanged.
  const StringList raw = message.RawHeaders();
  message.InterpretHeaders();

  // The charset parameter is read back uppercased. Encoded-words in Subject, From, the receipt
  // recipient and Reply-To names are decoded, while Organization's is kept verbatim.
  EXPECT_EQ(message.ContentType(), "multipart/mixed; boundary=\"=_Ab\"; charset=\"koi8-r\"");
  EXPECT_EQ(message.CharSet(), "KOI8-R");
  EXPECT_EQ(message.ContentTransferEncoding(), "8bit");
  EXPECT_EQ(message.ContentDisposition(), "inline");
  EXPECT_EQ(message.Subject(), "café time");
  EXPECT_EQ(message.From().Name(), "René");
  EXPECT_EQ(message.From().Address(), "rene@example.org");
  EXPECT_EQ(message.MessageId(), "<1@example.org>");
  // Newsgroups splits only at commas outside quotes, trims the following space and keeps the
  // quotes.
  EXPECT_EQ(message.NewsGroups(), (StringList{"comp.mail", "\"a,b\""}));
  EXPECT_EQ(message.Recipients().AddressesText(), "a@example.org, B <b@example.org>");
  EXPECT_EQ(message.CCList().AddressesText(), "c@example.org");
  EXPECT_EQ(message.Organization(), "=?iso-8859-1?q?left_as_is?=");
  EXPECT_EQ(message.ReceiptRecipient().Address(), "rr@example.org");
  EXPECT_EQ(message.ReceiptRecipient().Name(), "При");
  EXPECT_EQ(message.References(), "<0@example.org>");
  EXPECT_EQ(message.ReplyTo().Items(0).Name(), "Ж");
  // The UTC time 11:03:07 is converted to local time by adding three hours; "1 (Highest)" is read
  // from its leading number.
  EXPECT_DOUBLE_EQ(message.Date(), At(2026, 1, 5, 14, 3, 7));
  EXPECT_EQ(message.Sender().Address(), "s@example.org");
  EXPECT_EQ(message.Priority(), mpHighest);
  // The boundary parameter is pushed onto the stack uppercased.
  EXPECT_EQ(message.BoundaryStack().CurrentBoundary(), "=_AB");
  // What the reader keeps for itself stays.
  EXPECT_EQ(message.RawHeaders(), raw);
  EXPECT_EQ(message.BccList().AddressesText(), "kept@example.org");
  EXPECT_EQ(message.Body(), StringList{"kept"});
}

TEST_F(HeadersTest, AbsentHeadersEmptyTheirFields) {
  message.SetSubject("old");
  message.From().SetText("old@example.org");
  message.Recipients().SetAddressesText("old@example.org");
  message.SetCharSet("OLD");
  message.SetPriority(mpLowest);
  message.BoundaryStack().PushBoundary("OUTER");
  // The only line sets a boundary, so every other mapped field must be reset rather than keep the
  // old values set above.
  Receive({"Content-Type: multipart/mixed; boundary=inner"});
  message.InterpretHeaders();
  EXPECT_EQ(message.Subject() + message.From().Text() + message.Recipients().AddressesText() + message.CharSet(), "");
  EXPECT_EQ(message.Priority(), mpNormal);
  // Without a Date line the date is the local offset itself.
  EXPECT_DOUBLE_EQ(message.Date(), 3.0 / 24);
  // The inner boundary is pushed above OUTER rather than replacing the stack, so popping it
  // exposes the outer one again.
  EXPECT_EQ(message.BoundaryStack().CurrentBoundary(), "INNER");
  message.BoundaryStack().PopBoundary();
  EXPECT_EQ(message.BoundaryStack().CurrentBoundary(), "OUTER");
}

TEST_F(HeadersTest, PriorityCharSetAndReceiptRecipientChoices) {
  struct Case {
    Lines raw;
    TIdMessagePriority priority;
    const char* charSet;
    const char* receiptRecipient;
  } cases[] = {
      {{}, mpNormal, "", ""},
      {{"Priority: URGENT", "X-Priority: 5"}, mpHigh, "", ""},
      {{"Priority: non-priority", "X-Priority: 1"}, mpLow, "", ""},
      {{"Priority: ", "X-Priority: 5"}, mpLowest, "", ""},
      {{"X-Priority: 0"}, static_cast<TIdMessagePriority>(255), "", ""},
      {{"X-Priority: high"}, mpNormal, "", ""},
      {{"Content-Type: text/plain; charset=koi8-r"}, mpNormal, "KOI8-R", ""},
      {{"Content-Type: text/plain; charset=\"koi8-r\"; format=flowed"}, mpNormal, "KOI8-R", ""},
      {{"Content-Type: text/plain; charset=\"koi8-r"}, mpNormal, "KOI8-R", ""},
      {{"Return-Receipt-To: r@example.org", "Disposition-Notification-To: d@example.org"}, mpNormal, "",
       "d@example.org"},
      {{"Return-Receipt-To: r@example.org"}, mpNormal, "", "r@example.org"},
      {{"Return-Receipt-To: r@example.org", "Disposition-Notification-To: <>"}, mpNormal, "", "r@example.org"},
  };
  // One message serves all cases; each Receive replaces the lines and interpreting resets absent
  // fields, so the empty first case and the later ones show nothing left over from earlier cases.
  for (const Case& c : cases) {
    Receive(c.raw);
    message.InterpretHeaders();
    const std::string shown = message.RawHeaders().Text();
    EXPECT_EQ(message.Priority(), c.priority) << shown;
    EXPECT_EQ(message.CharSet(), c.charSet) << shown;
    EXPECT_EQ(message.ReceiptRecipient().Text(), c.receiptRecipient) << shown;
  }
}

// A field that does not parse keeps what was read of it, and every later
// field is still read.
TEST_F(HeadersTest, ABadFieldDoesNotStopTheOthers) {
  struct Case {
    const char* header;
    std::function<void(const TIdMessage&)> check;
  } cases[] = {
      {"From: Ann <ann@x.org> ann@y.org",
       [](const TIdMessage& m) {
         // Trailing text after the first address is dropped and what came before it is kept.
         EXPECT_EQ(m.From().Name(), "Ann");
         EXPECT_EQ(m.From().Address(), "ann@x.org");
       }},
      {"Subject: =?iso-8859-1?q?100=_sure?=",
       [](const TIdMessage& m) { EXPECT_EQ(m.Subject(), "=?iso-8859-1?q?100=_sure?="); }},
      {"Subject: =?iso-8859-1?q?caf=E9?= =?iso-8859-1?q?100=_sure?= =?windows-1252?q?=E9t=E9?= end",
       [](const TIdMessage& m) { EXPECT_EQ(m.Subject(), "café =?iso-8859-1?q?100=_sure?= été end"); }},
      {"To: a@x.org, Bob <b@x.org> b@y.org, c@x.org",
       [](const TIdMessage& m) { EXPECT_EQ(m.Recipients().AddressesText(), "a@x.org, Bob <b@x.org>"); }},
      {"Cc: =?iso-8859-1?q?=zz?= <c@x.org>",
       [](const TIdMessage& m) { EXPECT_EQ(m.CCList().Items(0).Address(), "c@x.org"); }},
      {"Sender: <s@x.org> s@y.org", [](const TIdMessage& m) { EXPECT_EQ(m.Sender().Address(), "s@x.org"); }},
      {"Reply-To: <r@x.org> r@y.org", [](const TIdMessage& m) { EXPECT_EQ(m.ReplyTo().Count(), 1); }},
      {"Disposition-Notification-To: <d@x.org> d@y.org",
       [](const TIdMessage& m) { EXPECT_EQ(m.ReceiptRecipient().Address(), "d@x.org"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Receive({c.header, "Content-Type: multipart/mixed; boundary=b1", "Message-Id: <9@x.org>",
             "Date: Mon, 5 Jan 2026 11:03:07 +0000", "X-Priority: 5"});
    // Clearing first means the current boundary comes only from this case's Content-Type,
    // uppercased from b1.
    message.BoundaryStack().ClearBoundaries();
    // A parse failure in one field must not escape; the checks after it prove that Message-Id,
    // Date, priority and boundary were all still read.
    ASSERT_NO_THROW(message.InterpretHeaders());
    c.check(message);
    EXPECT_EQ(message.MessageId(), "<9@x.org>");
    EXPECT_DOUBLE_EQ(message.Date(), At(2026, 1, 5, 14, 3, 7));
    EXPECT_EQ(message.Priority(), mpLowest);
    EXPECT_EQ(message.BoundaryStack().CurrentBoundary(), "B1");
  }
}

}  // namespace
