// The reader of received mail text: what each line is, over text in memory.
// Long lines in pieces over a connection are read by the message reader's
// tests.

#include "message/MailTextReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/IdMIMEBoundary.h"
#include "platform/Stream.h"

using pochta::MailLine;
using pochta::MailTextReader;
using pochta::MemoryStream;

namespace {

// One result of Next with the reader's state right after it; the defaulted == compares all four
// fields, so expectations spell out depth and lone dot only where they are not 0 and false.
struct Read {
  MailLine kind;
  std::string line;
  int depth = 0;
  bool loneDot = false;
  bool operator==(const Read&) const = default;
};

// Lets gtest print a mismatching Read readably, the kind shown as its number.
std::ostream& operator<<(std::ostream& out, const Read& read) {
  return out << static_cast<int>(read.kind) << " '" << read.line << "' depth " << read.depth
             << (read.loneDot ? " lone dot" : "");
}

// Reads until End or Exhausted, keeping that last read too; a second call resumes after the end
// line.
std::vector<Read> ReadAll(MailTextReader& text, const TIdMIMEBoundary* boundaries) {
  std::vector<Read> reads;
  std::string line;
  for (;;) {
    const MailLine kind = text.Next(line, boundaries);
    reads.push_back({kind, line, text.Depth(), text.LoneDot()});
    if (kind == MailLine::End || kind == MailLine::Exhausted) return reads;
  }
}

TEST(MailTextReader, TellsEachLineAndTheGroupItBelongsTo) {
  TIdMIMEBoundary boundaries;
  // INNER is pushed last, so it is depth 0 and OUTER depth 1. Boundaries match in any case and
  // with trailing blanks, while "---inner" and "--other" are text. A doubled leading dot loses one
  // dot; ".lone", whose dot was never doubled, is kept and flagged.
  boundaries.PushBoundary("OUTER");
  boundaries.PushBoundary("INNER");
  MemoryStream source(
      "..stuffed\r\n.lone\r\n...\r\n--inner\r\n--Outer \r\n--outer--\r\n--other\r\n---inner\r\n.\r\nafter\r\n");
  MailTextReader text(source);
  EXPECT_EQ(ReadAll(text, &boundaries), (std::vector<Read>{{MailLine::Text, ".stuffed"},
                                                           {MailLine::Text, ".lone", 0, true},
                                                           {MailLine::Text, ".."},
                                                           {MailLine::Boundary, "--inner", 0},
                                                           {MailLine::Boundary, "--Outer ", 1},
                                                           {MailLine::ClosingBoundary, "--outer--", 1},
                                                           {MailLine::Text, "--other"},
                                                           {MailLine::Text, "---inner"},
                                                           {MailLine::End, "."}}));
  EXPECT_TRUE(text.Ended());
}

TEST(MailTextReader, WithoutBoundariesAnotherEndLineOrAnEndingStream) {
  // With no boundaries "--b" is text, and "." is a lone-dot text line because END is the end line
  // here; text after END is read by a second call, ending with Exhausted and an empty line.
  MemoryStream source("--b\r\n.\r\nEND\r\nlast");
  MailTextReader text(source, "END");
  EXPECT_EQ(ReadAll(text, nullptr), (std::vector<Read>{{MailLine::Text, "--b"},
                                                       {MailLine::Text, ".", 0, true},
                                                       {MailLine::End, "END"}}));
  EXPECT_EQ(ReadAll(text, nullptr), (std::vector<Read>{{MailLine::Text, "last"}, {MailLine::Exhausted, ""}}));
}

TEST(MailTextReader, ALinePutBackComesAgainAsItWas) {
  TIdMIMEBoundary boundaries;
  boundaries.PushBoundary("B");
  MemoryStream source("--b\r\n");
  MailTextReader text(source);
  std::string line;
  ASSERT_EQ(text.Next(line, &boundaries), MailLine::Boundary);
  // The put-back line returns with the kind it had, though its boundary is popped first; Exhausted
  // stays false while a put-back line waits.
  text.PutBack(line);
  boundaries.PopBoundary();  // the line keeps the kind it was read with
  EXPECT_FALSE(text.Exhausted());
  EXPECT_EQ(text.Next(line, &boundaries), MailLine::Boundary);
  EXPECT_EQ(line, "--b");
  EXPECT_TRUE(text.Exhausted());
}

}  // namespace
