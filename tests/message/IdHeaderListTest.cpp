/*
 * Tests the header line list. Lookups ignore the name's case and join continuation lines.
 * SetHeaderValue replaces, appends or removes the first matching field together with all its
 * continuation lines. Long values fold near 76 characters at blanks and commas, and a line break
 * inside a value never starts a header line of its own. Headers builds a list one stored line at a
 * time, and ExpectSingleHeader checks the folded shape that results.
 */
#include "message/IdHeaderList.h"

#include <gtest/gtest.h>

#include <string>

#include "message/IdEMailAddress.h"
#include "platform/ByteText.h"

namespace {
// Each string is one stored line, with no splitting or folding, so tests can set up continuation
// lines and compare whole lists.
TIdHeaderList Headers(std::initializer_list<std::string> lines) {
  TIdHeaderList list;
  for (const auto& line : lines) list.Add(line);
  return list;
}

// The list holds exactly one header: its first line and continuation lines,
// none empty and none holding a line break of its own.
void ExpectSingleHeader(const TIdHeaderList& list, const std::string& name) {
  // ASSERT returns only from this helper; the calling test goes on.
  ASSERT_GE(list.Count(), 1);
  EXPECT_TRUE(pochta::StartsWithNoCase(list[0], name + ":")) << list.Text();
  for (int i = 0; i < list.Count(); ++i) {
    // A CR or LF inside a stored line would start a new line when the header is written.
    EXPECT_EQ(list[i].find_first_of("\r\n"), std::string::npos) << "line " << i << ": " << list.Text();
    if (i > 0) {
      EXPECT_TRUE(!list[i].empty() && (list[i][0] == ' ' || list[i][0] == '\t')) << list.Text();
    }
  }
}
}  // namespace

// A blank before the colon becomes part of the name. The empty line ends the header, so " not
// mine" is not a continuation of Ends. With duplicates, the first one wins.
TEST(HeaderList, LooksUpNamesIgnoringCaseAndJoinsContinuations) {
  TIdHeaderList list = Headers({"Content-Type: text/plain", "Subject: Hello", " big", "\tworld", "X-Dup: one",
                                "X-Dup: two", "Broken : spaced", "Ends: x", "", " not mine"});
  EXPECT_EQ(list.HeaderValue("content-type"), "text/plain");
  EXPECT_EQ(list.HeaderValue("Subject"), "Hello big world");
  EXPECT_EQ(list.HeaderValue("x-dup"), "one");
  EXPECT_EQ(list.FindHeader("Broken"), -1);
  EXPECT_EQ(list.FindHeader("broken "), 6);
  EXPECT_EQ(list.HeaderValue("Ends"), "x");
  EXPECT_EQ(list.HeaderValue("Absent"), "");
  // NameOfLine returns the name in capitals, and "" for a continuation line or an index out of
  // range.
  EXPECT_EQ(list.NameOfLine(1), "SUBJECT");
  EXPECT_EQ(list.NameOfLine(2), "");
  EXPECT_EQ(list.ValueOfLine(-1), "");
  EXPECT_EQ(list.ValueOfLine(list.Count()), "");
  list.SetJoinContinuations(false);
  // With joining off, only the first line's value is returned.
  EXPECT_EQ(list.HeaderValue("Subject"), "Hello");
}

TEST(HeaderList, AFieldFoldedOverManyLinesIsJoinedReplacedAndRemovedWhole) {
  // Blanks around the pieces and lines of blanks only, as hostile mail folds.
  TIdHeaderList list = Headers({"First: 1", "Subject: w0 "});
  std::string joined = "w0";
  for (int i = 1; i < 20000; ++i) {
    const std::string word = "w" + std::to_string(i);
    // Every seventh line is blanks only and adds nothing. The blanks around each other piece
    // collapse to the single blank in joined.
    list.Add(i % 7 == 0 ? " \t " : "\t " + word + " ");
    if (i % 7 != 0) joined += " " + word;
  }
  list.Add("Last: z");
  EXPECT_EQ(list.HeaderValue("Subject"), joined);

  // The folded field is replaced as a whole, and the lines before and after it stay in place.
  list.SetHeaderValue("Subject", joined);
  EXPECT_EQ(list.HeaderValue("Subject"), joined);
  EXPECT_EQ(list[0], "First: 1");
  EXPECT_EQ(list[list.Count() - 1], "Last: z");
  list.SetFoldOnSet(false);
  // With folding off, the CR LF and blank pairs still end up as separate lines, so "Last: y" comes
  // third from the end.
  list.SetHeaderValue("Last", "y\r\n one\r\n two");
  EXPECT_EQ(list[list.Count() - 3], "Last: y");
  EXPECT_EQ(list.HeaderValue("Last"), "y one two");
  list.SetFoldOnSet(true);
  // An empty value removes the field and all of its lines.
  list.SetHeaderValue("Subject", "");
  list.SetHeaderValue("Last", "");
  EXPECT_EQ(list, Headers({"First: 1"}));
}

TEST(HeaderList, SetHeaderValueReplacesAppendsAndRemovesOnlyTheFirst) {
  TIdHeaderList list = Headers({"subject: old", " continued", "X-Dup: one", "X-Dup: two", "Last: z"});
  // The first match takes the new value with the name as given here. Its continuation line goes,
  // and the second X-Dup stays.
  list.SetHeaderValue("Subject", "new");
  list.SetHeaderValue("X-DUP", "changed");
  EXPECT_EQ(list, Headers({"Subject: new", "X-DUP: changed", "X-Dup: two", "Last: z"}));

  // An empty value for an absent name changes nothing; an unknown name with a value is appended at
  // the end.
  list.SetHeaderValue("Absent", "");
  EXPECT_EQ(list.Count(), 4);
  list.SetHeaderValue("x-dup", "");
  EXPECT_EQ(list, Headers({"Subject: new", "X-Dup: two", "Last: z"}));
  list.SetHeaderValue("New", "value");
  EXPECT_EQ(list, Headers({"Subject: new", "X-Dup: two", "Last: z", "New: value"}));

  TIdHeaderList folded = Headers({"A: a", " a2", "\ta3", "B: b"});
  folded.SetHeaderValue("A", "");
  EXPECT_EQ(folded, Headers({"B: b"}));
}

TEST(HeaderList, FoldsLongValuesAtBlanksAndCommas) {
  struct Case {
    const char* what;
    std::string value;
    std::vector<std::string> lines;
  } cases[] = {
      // The only break is the blank after the name; the value itself stays whole.
      {"no break character in the value", std::string(100, 'a'), {"X:", " " + std::string(100, 'a')}},
      {"a comma whose blank lies beyond the limit",
       std::string(74, 'a') + ", bc",
       {"X: " + std::string(74, 'a') + ",", "  bc"}},
      {"one character would be left", std::string(74, 'a') + ", b", {"X: " + std::string(74, 'a') + ", b"}},
      {"a folded value already in the text", "one\r\n two", {"X: one", " two"}},
      {"a quoted string longer than the width",
       "multipart/mixed; boundary=\"" + std::string(90, 'q') + " q\"; x=y",
       {"X: multipart/mixed;", " boundary=\"" + std::string(90, 'q') + " q\";", " x=y"}},
      {"a quoted string at the end", "multipart/mixed; boundary=\"" + std::string(90, 'q') + "\"",
       {"X: multipart/mixed; boundary=\"" + std::string(90, 'q') + "\""}},
  };
  for (const auto& c : cases) {
    TIdHeaderList list;
    // Each case starts from an empty list, so Lines() holds only the folded field.
    list.SetHeaderValue("X", c.value);
    EXPECT_EQ(list.Lines(), c.lines) << c.what;
  }

  // The first line is 76 characters: the blank after "eleven," was the last
  // break within the limit and is removed from the line's end.
  TIdHeaderList keywords;
  keywords.SetHeaderValue("Keywords", "one, two, three, four, five, six, seven, eight, nine, ten, eleven, twelve");
  EXPECT_EQ(keywords.Lines(), (std::vector<std::string>{
                                  "Keywords: one, two, three, four, five, six, seven, eight, nine, ten, eleven,",
                                  " twelve"}));
  // 76 characters is the folding width these cases keep to.
  EXPECT_EQ(keywords[0].size(), 76u);
}

TEST(HeaderList, ReplacingAFoldedHeaderLeavesTheOtherLines) {
  TIdHeaderList list = Headers({"First: 1", "Subject: a", " b", "Last: z"});
  // The 91-character value folds at its only blank into two lines, and First and Last are
  // untouched.
  list.SetHeaderValue("Subject", std::string(60, 'x') + " " + std::string(30, 'y'));
  EXPECT_EQ(list, Headers({"First: 1", "Subject: " + std::string(60, 'x'), " " + std::string(30, 'y'), "Last: z"}));
  // The count stays at four after the insert at index 0.
  list.InsertFolded("Only: one", 0);
  EXPECT_EQ(list[0], "Only: one");
  EXPECT_EQ(list.Count(), 4);
}

// Every kind of line break becomes one blank, with folding on or off. A break at the start is
// dropped, so "Bcc:" never begins a line.
TEST(HeaderList, ALineBreakInAValueNeverStartsAHeaderLine) {
  struct Case {
    std::string value;
    std::string readBack;
  } cases[] = {
      {"hi\r\nBcc: someone@example.com", "hi Bcc: someone@example.com"},
      {"hi\nBcc: someone@example.com", "hi Bcc: someone@example.com"},
      {"hi\rBcc: someone@example.com", "hi Bcc: someone@example.com"},
      {"hi\r\n\r\nBcc: someone@example.com", "hi Bcc: someone@example.com"},
      {"hi\r\n\tBcc: someone@example.com", "hi Bcc: someone@example.com"},
      {"\r\nBcc: someone@example.com", "Bcc: someone@example.com"},
      // The fold lands just before the line break and moves it to the next line.
      {std::string(66, 'a') + ",\r\nBcc: someone@example.com", std::string(66, 'a') + ", Bcc: someone@example.com"},
  };
  for (const auto& c : cases) {
    TIdHeaderList list;
    list.SetHeaderValue("Subject", c.value);
    ExpectSingleHeader(list, "Subject");
    EXPECT_EQ(list.FindHeader("Bcc"), -1) << list.Text();
    EXPECT_EQ(list.HeaderValue("Subject"), c.readBack);

    // The same value goes into a list that does not fold, so both ways of storing are checked.
    TIdHeaderList unfolded;
    unfolded.SetFoldOnSet(false);
    unfolded.SetHeaderValue("Subject", c.value);
    ExpectSingleHeader(unfolded, "Subject");
    EXPECT_EQ(unfolded.HeaderValue("Subject"), c.readBack);
  }
}

// Text() quotes the name; setting the header turns its CR LF into one blank, and the name parses
// back with that blank.
TEST(HeaderList, AnAddressNameWithALineBreakStaysInItsHeader) {
  TIdEMailAddressItem item;
  item.SetName("Eve\r\nBcc: victim@example.com");
  item.SetAddress("eve@example.com");

  TIdHeaderList list;
  list.SetHeaderValue("To", item.Text());
  ExpectSingleHeader(list, "To");
  EXPECT_EQ(list.FindHeader("Bcc"), -1);
  // The line break comes back as one blank inside the quoted name.
  EXPECT_EQ(list.HeaderValue("To"), "\"Eve Bcc: victim@example.com\" <eve@example.com>");

  TIdEMailAddressItem back;
  back.SetText(list.HeaderValue("To"));
  EXPECT_EQ(back.Name(), "Eve Bcc: victim@example.com");
  EXPECT_EQ(back.Address(), "eve@example.com");
}
