// The message object: a fresh message, what ClearMessage empties and keeps,
// and the properties whose writes do more than store.

#include "message/IdMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "coders/IdMessageCoder.h"
#include "net/IdException.h"
#include "platform/DateTime.h"
#include "tests/support/FakeMessageCoders.h"

using pochta::StringList;

namespace {

// Tests the message object through a fixture that creates the fake coders before the message. One
// test fixes the state of a fresh message. Another fills every property, calls ClearMessage, and
// checks which fields are emptied and which settings, the message id and the ISO handler survive.
// The rest cover writes that do more than store: Encoding also sets the attachment encoding and
// the parts' encoder kind, and an unknown attachment encoding throws and changes neither.
// UseNowForDate is tied to a zero Date, setters copy their arguments, and InitializeIso defers to
// OnInitializeISO when that handler is set.
class MessageTest : public ::testing::Test {
protected:
  FakeMessageCoders coders;
  TIdMessage message;
};

TEST_F(MessageTest, AFreshMessageIsEmptyMimeAndDatedNow) {
  EXPECT_TRUE(message.UseNowForDate());
  // A zero Date is what makes UseNowForDate read true.
  EXPECT_EQ(message.Date(), 0);
  EXPECT_EQ(message.Priority(), mpNormal);
  EXPECT_EQ(message.Encoding(), meMIME);
  EXPECT_EQ(message.AttachmentEncoding(), "MIME");
  // The parts' encoder kind is compared by address with the registry entry for "MIME", so
  // attachment encoding and encoder kind start out in step.
  EXPECT_EQ(&message.Parts().EncoderKind(), &TIdMessageEncoderList::EncoderInfoByName("MIME"));
  EXPECT_FALSE(message.NoEncode());
  EXPECT_FALSE(message.NoDecode());
  EXPECT_EQ(message.Parts().Count(), 0);
  EXPECT_EQ(message.Body().Count() + message.NewsGroups().Count() + message.RawHeaders().Count() +
                message.ExtraHeaders().Count(),
            0);
  EXPECT_EQ(message.Recipients().Count() + message.CCList().Count() + message.BccList().Count() +
                message.ReplyTo().Count(),
            0);
  EXPECT_EQ(message.From().Text() + message.Sender().Text() + message.ReceiptRecipient().Text(), "");
  EXPECT_EQ(message.Subject() + message.ContentType() + message.CharSet() + message.MessageId(), "");
  EXPECT_TRUE(message.MailboxFlags().none());
  EXPECT_EQ(message.BoundaryStack().CurrentBoundary(), "");
}

TEST_F(MessageTest, ClearMessageEmptiesTheContentAndKeepsTheSettings) {
  // As a retrieval and the application leave it.
  message.SetEncoding(meUU);
  message.SetAttachmentEncoding("XXE");
  message.SetNoEncode(true);
  message.SetNoDecode(true);
  message.SetMessageId("<1@example.org>");
  bool isoCalled = false;
  // The flag lets the check after ClearMessage show the handler was kept.
  message.OnInitializeISO = [&](TTransfer&, char&, std::string&) { isoCalled = true; };

  message.CCList().SetAddressesText("cc@example.org");
  message.BccList().SetAddressesText("bcc@example.org");
  message.Recipients().SetAddressesText("to@example.org");
  message.ReplyTo().SetAddressesText("reply@example.org");
  message.From().SetText("Ann <ann@example.org>");
  message.Sender().SetText("agent@example.org");
  message.ReceiptRecipient().SetText("receipt@example.org");
  // Any nonzero date turns UseNowForDate off until ClearMessage runs.
  message.SetDate(46027.5);
  message.NewsGroups().Add("comp.mail");
  message.SetOrganization("Org");
  message.SetReferences("<0@example.org>");
  message.SetSubject("Hello");
  message.SetPriority(mpHighest);
  message.SetContentType("multipart/mixed; boundary=\"b1\"");
  message.SetCharSet("KOI8-R");
  message.SetContentTransferEncoding("7bit");
  message.SetContentDisposition("inline");
  message.RawHeaders().Add("Received: from a");
  message.ExtraHeaders().Add("X-Extra: 1");
  message.BoundaryStack().PushBoundary("B1");
  message.SetMailboxFlags(TIdMessageFlagsSet().set(mfSeen).set(mfRecent));
  message.Body().Add("body line");
  message.Parts().Add<TIdText>();
  message.Parts().Add<TIdAttachment>("/tmp/a.bin");
  // Recounting here stores one text and one attachment, which the snapshot checks at the end
  // expect to outlive the clear.
  message.Parts().RecountParts();

  message.ClearMessage();

  EXPECT_EQ(message.Recipients().Count() + message.CCList().Count() + message.BccList().Count() +
                message.ReplyTo().Count(),
            0);
  EXPECT_EQ(message.From().Text() + message.Sender().Text() + message.ReceiptRecipient().Text(), "");
  // Clearing sets Date back to zero, which reads as UseNowForDate.
  EXPECT_TRUE(message.UseNowForDate());
  EXPECT_EQ(message.Organization() + message.References() + message.Subject(), "");
  EXPECT_EQ(message.Priority(), mpNormal);
  EXPECT_EQ(message.ContentType() + message.CharSet() + message.ContentTransferEncoding() +
                message.ContentDisposition(),
            "");
  EXPECT_EQ(message.NewsGroups().Count() + message.RawHeaders().Count() + message.ExtraHeaders().Count() +
                message.Body().Count() + message.Parts().Count(),
            0);
  EXPECT_EQ(message.BoundaryStack().Count(), 0);
  EXPECT_TRUE(message.MailboxFlags().none());

  // Encoding, attachment encoding, both no-code flags and the message id are treated as settings,
  // so ClearMessage leaves them as set.
  EXPECT_EQ(message.Encoding(), meUU);
  EXPECT_EQ(message.AttachmentEncoding(), "XXE");
  EXPECT_TRUE(message.NoEncode());
  EXPECT_TRUE(message.NoDecode());
  EXPECT_EQ(message.MessageId(), "<1@example.org>");
  TTransfer transfer = bit7;
  char letter = 'B';
  std::string charSet;
  // Calling InitializeIso after the clear proves the handler attached earlier is still in place.
  message.InitializeIso(transfer, letter, charSet);
  EXPECT_TRUE(isoCalled);
  // The counts are snapshots: they wait for the next RecountParts.
  EXPECT_EQ(message.Parts().TextParts(), 1);
  EXPECT_EQ(message.Parts().AttachmentParts(), 1);
}

TEST_F(MessageTest, EncodingSetsAttachmentEncodingButNotTheOtherWayRound) {
  const struct {
    const char* step;
    std::function<void(TIdMessage&)> write;
    TIdMessageEncoding encoding;
    const char* attachmentEncoding;
  } steps[] = {
      {"meUU", [](TIdMessage& m) { m.SetEncoding(meUU); }, meUU, "UUE"},
      {"XXE after meUU", [](TIdMessage& m) { m.SetAttachmentEncoding("XXE"); }, meUU, "XXE"},
      {"meMIME after XXE", [](TIdMessage& m) { m.SetEncoding(meMIME); }, meMIME, "MIME"},
      {"xxe in lower case", [](TIdMessage& m) { m.SetAttachmentEncoding("xxe"); }, meMIME, "xxe"},
  };
  // meUU forces "UUE"; a later "XXE" leaves Encoding at meUU; meMIME forces "MIME" again;
  // lower-case "xxe" is stored exactly as written. After every step the encoder kind must be the
  // registry entry for the same name.
  for (const auto& s : steps) {
    s.write(message);
    EXPECT_EQ(message.Encoding(), s.encoding) << s.step;
    EXPECT_EQ(message.AttachmentEncoding(), s.attachmentEncoding) << s.step;
    EXPECT_EQ(&message.Parts().EncoderKind(), &TIdMessageEncoderList::EncoderInfoByName(s.attachmentEncoding))
        << s.step;
  }
}

TEST_F(MessageTest, AnUnknownAttachmentEncodingChangesNothing) {
  message.SetAttachmentEncoding("UUE");
  // Kept by address so the check after the failure can show the encoder kind was not replaced.
  TIdMessageEncoderInfo* kind = &message.Parts().EncoderKind();
  try {
    // A name with no registered encoder throws before anything is stored, so the old name and
    // encoder kind remain.
    message.SetAttachmentEncoding("BinHex");
    FAIL() << "no failure";
  } catch (const EIdException& failure) {
    EXPECT_STREQ(failure.what(), "Message encoder not found: BinHex");
  }
  EXPECT_EQ(message.AttachmentEncoding(), "UUE");
  EXPECT_EQ(&message.Parts().EncoderKind(), kind);
}

TEST_F(MessageTest, UseNowForDateReadsTrueExactlyWhenDateIsZero) {
  message.SetDate(46027.585);
  EXPECT_FALSE(message.UseNowForDate());
  // Turning the flag off while a date is present keeps that date.
  message.SetUseNowForDate(false);
  EXPECT_EQ(message.Date(), 46027.585) << "a date already set stays";
  // Turning the flag on zeroes the date.
  message.SetUseNowForDate(true);
  EXPECT_EQ(message.Date(), 0);
  EXPECT_TRUE(message.UseNowForDate());

  const pochta::DateTime before = pochta::Now();
  // Turning the flag off from a zero date stores the current time; the check lets it differ by up
  // to 1/24 from the time read just before.
  message.SetUseNowForDate(false);
  EXPECT_FALSE(message.UseNowForDate()) << "reads back as written";
  EXPECT_LT(std::fabs(message.Date() - before), 1.0 / 24);
}

TEST_F(MessageTest, SettersCopyWhatTheyAreGiven) {
  StringList lines{"one", "two"};
  TIdHeaderList headers;
  headers.Add("X-A: 1");
  TIdEMailAddressList list;
  list.SetAddressesText("a@example.org, b@example.org");
  TIdEMailAddressItem item;
  item.SetText("Ann <ann@example.org>");

  // Every setter copies its argument, so changing or clearing the originals afterwards must leave
  // the message's values as they were set.
  message.SetBody(lines);
  message.SetNewsGroups(lines);
  message.SetExtraHeaders(headers);
  message.SetRecipients(list);
  message.SetFrom(item);
  lines.Add("three");
  headers.Clear();
  list.Clear();
  item.SetText("");

  EXPECT_EQ(message.Body(), (StringList{"one", "two"}));
  EXPECT_EQ(message.NewsGroups(), (StringList{"one", "two"}));
  EXPECT_EQ(message.ExtraHeaders().Text(), "X-A: 1\r\n");
  EXPECT_EQ(message.Recipients().AddressesText(), "a@example.org, b@example.org");
  EXPECT_EQ(message.From().Address(), "ann@example.org");
}

TEST_F(MessageTest, InitializeIsoHandsTheSettingsToTheEventWhenAssigned) {
  TTransfer transfer = bit7;
  char letter = 'B';
  std::string charSet = "ISO-8859-1";
  // With no handler assigned, InitializeIso leaves all three arguments untouched.
  message.InitializeIso(transfer, letter, charSet);
  EXPECT_EQ(transfer, bit7);
  EXPECT_EQ(letter, 'B');
  EXPECT_EQ(charSet, "ISO-8859-1");

  // The handler receives the caller's variables by reference, sees their current values, and its
  // writes come straight back to the caller.
  message.OnInitializeISO = [](TTransfer& t, char& l, std::string& c) {
    EXPECT_EQ(c, "ISO-8859-1");
    t = iso2022jp;
    l = 'Q';
    c = "ISO-2022-JP";
  };
  message.InitializeIso(transfer, letter, charSet);
  EXPECT_EQ(transfer, iso2022jp);
  EXPECT_EQ(letter, 'Q');
  EXPECT_EQ(charSet, "ISO-2022-JP");

  // An exception thrown by the handler passes out of InitializeIso unchanged.
  message.OnInitializeISO = [](TTransfer&, char&, std::string&) { throw EIdException("handler"); };
  EXPECT_THROW(message.InitializeIso(transfer, letter, charSet), EIdException);
}

}  // namespace
