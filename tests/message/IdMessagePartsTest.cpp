// The parts collection, its text parts and attachments, and the boundary
// stack.

#include "message/IdMessageParts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "message/IdMIMEBoundary.h"
#include "message/IdMessage.h"
#include "net/IdException.h"
#include "platform/Stream.h"
#include "tests/support/FakeMessageCoders.h"
#include "tests/support/TempDir.h"

using pochta::StringList;

namespace {

// Exercises a message's parts collection and the MIME boundary stack. The fixture builds the fake
// coders first, then a message, then binds a reference to that message's parts. Each test adds
// parts through the typed Add and checks what a part keeps: copied text lines, an attachment name
// cut from its path, the content headers behind its properties, and which members Assign carries
// across. Part counts are checked as snapshots that move only on RecountParts, and ClearMessage is
// checked to delete only temporary attachment files. The last two tests use a standalone boundary
// stack and a table of Content-Type values.
class PartsTest : public ::testing::Test {
protected:
  FakeMessageCoders coders;
  TIdMessage message;
  // Bound to the message's own collection; this member must stay declared after message, because
  // members are built in declaration order and the reference would otherwise bind to an object not
  // yet constructed.
  TIdMessageParts& parts = message.Parts();
};

TEST_F(PartsTest, TheGenericAddCannotMakeTheAbstractPart) {
  try {
    // The untyped Add has no concrete kind to build, so it throws instead of appending; the count
    // check after the catch shows nothing was left behind.
    parts.Add();
    FAIL() << "a part was made";
  } catch (const EIdCanNotCreateMessagePart& failure) {
    EXPECT_STREQ(failure.what(), "TIdMessagePart can not be created.  Use descendant classes. ");
  }
  EXPECT_EQ(parts.Count(), 0);
}

TEST_F(PartsTest, ATextPartHoldsACopyOfItsLines) {
  StringList lines{"first", "second"};
  // Passing a pointer to the lines gives the part its own copy, so the edits to lines on the next
  // two lines must not show in Body.
  TIdText& text = parts.Add<TIdText>(&lines);
  lines[0] = "changed";
  lines.Add("third");
  EXPECT_EQ(text.Body(), (StringList{"first", "second"}));
  // With no lines given, a new text part starts with an empty body.
  EXPECT_TRUE(parts.Add<TIdText>().Body().Empty());
  // Items returns a reference to the stored part, so its address equals the one Add returned.
  EXPECT_EQ(&parts.Items(0), &text);
  EXPECT_EQ(parts.Count(), 2);
}

TEST_F(PartsTest, AnAttachmentIsNamedAfterItsPathsLastComponent) {
  const struct {
    const char* path;
    const char* filename;
  } cases[] = {
      {"C:\\Documents\\My Report 2026.doc", "My Report 2026.doc"},
      {"/tmp/pochta/a b.bin", "a b.bin"},
      {"D:letter.txt", "letter.txt"},
      {"plain.txt", "plain.txt"},
      {"folder/", ""},
      {"", ""},
  };
  // The name is what follows the last backslash, slash or drive colon, so "D:letter.txt" gives
  // "letter.txt", a path with no separator is its own name, and a trailing "folder/" or an empty
  // path leaves an empty name.
  for (const auto& c : cases) {
    const TIdAttachment& attachment = parts.Add<TIdAttachment>(c.path);
    // The full path is kept unchanged, and an attachment made from a path is not temporary, so
    // freeing it leaves its file.
    EXPECT_EQ(attachment.DataFilePath(), c.path);
    EXPECT_EQ(attachment.Filename(), c.filename) << c.path;
    EXPECT_FALSE(attachment.TemporaryFile());
  }
}

TEST_F(PartsTest, RecountPartsTakesASnapshotOfTheKinds) {
  parts.Add<TIdText>();
  // The Content-ID makes a.png the one related part; both files still count as attachments, giving
  // 2 text, 2 attachment and 1 related below.
  parts.Add<TIdAttachment>("a.png").ExtraHeaders().SetHeaderValue("Content-ID", "<img1>");
  parts.Add<TIdText>();
  parts.Add<TIdAttachment>("b.pdf").ExtraHeaders().SetHeaderValue("Content-Disposition", "attachment");
  parts.RecountParts();
  EXPECT_EQ(parts.TextParts(), 2);
  EXPECT_EQ(parts.AttachmentParts(), 2);
  EXPECT_EQ(parts.RelatedParts(), 1);

  // Deleting the first text part leaves one, yet TextParts still reports 2, because the counts are
  // stored by RecountParts and not worked out on each read.
  parts.Delete(0);
  EXPECT_EQ(parts.TextParts(), 2) << "until the next RecountParts";
  parts.RecountParts();
  EXPECT_EQ(parts.TextParts(), 1);
}

TEST_F(PartsTest, PartPropertiesLiveInTheContentHeaders) {
  TIdAttachment& attachment = parts.Add<TIdAttachment>("r.pdf");
  attachment.SetContentType("application/pdf");
  attachment.SetContentTransfer("base64");
  attachment.SetContentDisposition("attachment");
  // Each property is a header in the order it was first set (type, transfer encoding,
  // disposition), each line ended by CRLF.
  EXPECT_EQ(attachment.ContentHeaders().Text(),
            "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment\r\n");
  // An empty value removes its header instead of storing a blank one, so three headers drop to
  // two.
  attachment.SetContentTransfer("");
  EXPECT_EQ(attachment.ContentTransfer(), "");
  EXPECT_EQ(attachment.ContentHeaders().Count(), 2);
}

TEST_F(PartsTest, AssigningCopiesTheListedMembersOfTheSameClassOnly) {
  TIdAttachment& source = parts.Add<TIdAttachment>("/in/source.bin");
  source.SetContentType("image/png");
  source.SetContentTransfer("base64");
  source.SetContentDisposition("inline");
  source.ExtraHeaders().Add("Content-ID: <p1>");
  source.SetTemporaryFile(true);
  source.SetDataFilePath("");  // so that freeing it deletes nothing

  TIdAttachment& target = parts.Add<TIdAttachment>("/out/target.bin");
  // Assign carries the content headers, extra headers and file name, but the target keeps its own
  // data path and temporary flag, which is why the name is "source.bin" while the path is still
  // "/out/target.bin".
  target.Assign(source);
  EXPECT_EQ(target.ContentType(), "image/png");
  EXPECT_EQ(target.ContentTransfer(), "base64");
  EXPECT_EQ(target.ContentDisposition(), "inline");
  EXPECT_EQ(target.ExtraHeaders().Text(), "Content-ID: <p1>\r\n");
  EXPECT_EQ(target.Filename(), "source.bin");
  EXPECT_EQ(target.DataFilePath(), "/out/target.bin");
  EXPECT_FALSE(target.TemporaryFile());

  const StringList lines{"hello"};
  TIdText& textSource = parts.Add<TIdText>(&lines);
  textSource.SetContentType("text/plain");
  TIdText& textTarget = parts.Add<TIdText>();
  textTarget.Assign(textSource);
  EXPECT_EQ(textTarget.Body(), lines);
  EXPECT_EQ(textTarget.ContentType(), "text/plain");

  try {
    // Assigning between different part classes throws an AssignError naming both classes, and the
    // check after the catch shows the target's content type was left as it was.
    target.Assign(textSource);
    FAIL() << "a text part was assigned to an attachment";
  } catch (const pochta::AssignError& failure) {
    EXPECT_STREQ(failure.what(), "Cannot assign a TIdText to a TIdAttachment");
  }
  EXPECT_EQ(target.ContentType(), "image/png");
  // The other direction fails the same way.
  EXPECT_THROW(textTarget.Assign(source), pochta::AssignError);
}

TEST_F(PartsTest, OnlyATemporaryAttachmentDeletesItsFileWhenFreed) {
  TempDir dir;
  // Both files exist on disk so that the checks after clearing can tell which one was removed.
  const std::string kept = dir.File("received.bin"), temporary = dir.File("temporary.bin");
  WriteWholeFile(kept, "k");
  WriteWholeFile(temporary, "t");
  parts.Add<TIdAttachment>(kept);
  parts.Add<TIdAttachment>(temporary).SetTemporaryFile(true);
  parts.Add<TIdAttachment>(dir.File("gone.bin")).SetTemporaryFile(true);  // a missing file is no failure

  // ClearMessage frees every part: the kept file must survive, the temporary one must be gone, and
  // the absent third file must not make clearing throw.
  message.ClearMessage();
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(PartsTest, EncodeToStreamUsesAFreshEncoderOfTheCollectionsKind) {
  TempDir dir;
  WriteWholeFile(dir.File("data.bin"), "content");
  const TIdAttachment& attachment = parts.Add<TIdAttachment>(dir.File("data.bin"));
  pochta::MemoryStream out;
  // Encoding goes through an encoder of the collection's kind; the expected output joins the
  // file's name and its contents with a bar.
  attachment.EncodeToStream(out);
  EXPECT_EQ(out.Bytes(), "data.bin|content");

  const TIdAttachment& missing = parts.Add<TIdAttachment>(dir.File("missing.bin"));
  // A data path with no file on disk makes encoding throw a FileError.
  EXPECT_THROW(missing.EncodeToStream(out), pochta::FileError);
}

TEST(MIMEBoundary, PushPopAndCurrent) {
  TIdMIMEBoundary stack;
  EXPECT_EQ(stack.CurrentBoundary(), "");
  // Popping an empty stack does nothing, and an empty stack reads as an empty boundary.
  stack.PopBoundary();
  EXPECT_EQ(stack.Count(), 0) << "popping an empty stack";

  const struct {
    const char* push;
    const char* top;
    int count;
  } steps[] = {
      {"OUTER", "OUTER", 1}, {"outer", "OUTER", 1}, {"", "OUTER", 1}, {"INNER", "INNER", 2}, {"OUTER", "OUTER", 3},
  };
  // A push that repeats the top ignoring case ("outer" on "OUTER") or is empty adds nothing;
  // "OUTER" above "INNER" is not the top, so it is pushed and the count reaches 3.
  for (const auto& s : steps) {
    stack.PushBoundary(s.push);
    EXPECT_EQ(stack.CurrentBoundary(), s.top) << s.push;
    EXPECT_EQ(stack.Count(), s.count) << s.push;
  }
  // Popping the second "OUTER" uncovers "INNER"; clearing then empties the stack.
  stack.PopBoundary();
  EXPECT_EQ(stack.CurrentBoundary(), "INNER");
  stack.ClearBoundaries();
  EXPECT_EQ(stack.CurrentBoundary(), "");
}

TEST(MIMEBoundary, BoundaryFromContentType) {
  const struct {
    const char* contentType;
    const char* boundary;
  } cases[] = {
      {"multipart/mixed; boundary=\"=_Ab\"", "=_AB"},
      {"multipart/mixed; boundary=xyz; charset=a", "XYZ"},
      {"multipart/mixed; BOUNDARY=\"a;b\"; charset=x", "A;B"},
      {"multipart/mixed; boundary=\"open", "OPEN"},
      {"multipart/mixed; boundary=", ""},
      {"text/plain; charset=koi8-r", ""},
      // Only a parameter of its own names the boundary.
      {"application/octet-stream; name=\"BOUNDARY=x.bin\"", ""},
      {"multipart/mixed; name=\"boundary=no\"; boundary=yes", "YES"},
      {"multipart/mixed;boundary=tight", "TIGHT"},
      {"multipart/mixed; name=boundary=no.bin", ""},
      {"multipart/mixed; x=\"a\\\"; boundary=no\"", ""},
      {"multipart/mixed; boundaryx=no", ""},
      // Blanks around "=" and after the value are no part of it.
      {"multipart/mixed; boundary=\"abc\" ", "ABC"},
      {"multipart/mixed; boundary=abc ; charset=x", "ABC"},
      {"multipart/mixed; boundary= \"abc\"", "ABC"},
      {"multipart/mixed; boundary =\tabc", "ABC"},
      {"multipart/mixed boundary=abc", "ABC"},  // the ";" left out after the type
      // Encoded and in numbered pieces.
      {"multipart/mixed; boundary*=us-ascii''a%62c", "ABC"},
      {"multipart/mixed; boundary*=''abc", "ABC"},
      {"multipart/mixed; boundary*0=\"ab\"; boundary*1=\"c\"", "ABC"},
      {"multipart/mixed; boundary*1*=%63; boundary*0*=us-ascii'en'ab", "ABC"},
      {"multipart/mixed; boundary*0=ab; boundary*2=no", "AB"},
      {"multipart/mixed; boundary*=us-ascii''no; boundary=yes", "YES"},
      {"", ""},
  };
  // Results come back upper-cased. Only a parameter of its own after a ";", or after the type when
  // the ";" is missing, names the boundary, never a "boundary=" inside another parameter's value.
  // Quotes are removed, and an unclosed quote runs to the end. Encoded forms drop the text up to
  // the second quote and decode percent escapes. Numbered pieces join in number order and stop at
  // the first gap, so *0 then *2 gives "AB". A plain boundary= wins over an encoded one.
  for (const auto& c : cases)
    EXPECT_EQ(TIdMIMEBoundary::BoundaryFromContentType(c.contentType), c.boundary) << c.contentType;
}

}  // namespace
