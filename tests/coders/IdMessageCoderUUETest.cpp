// UUE and XXE sections: recognition, reading back what the encoders write
// (through a dot-stuffing wire), telling the two schemes apart, text that
// only looks like a section, and sections cut short.

#include "coders/IdMessageCoderUUE.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "coders/IdMessageCoderXXE.h"
#include "message/IdMessage.h"
#include "platform/Stream.h"
#include "tests/support/CoderTestSupport.h"
#include "tests/support/PartReading.h"

using pochta::MemoryStream;
using pochta::StringList;

namespace {

// What the message writer sends: every line that begins with "." gets one more.
std::string DotStuffed(const std::string& text) {
  // SetText splits into lines and Text joins them again. Encoded lines may begin with ".", so the
  // reader must remove the added dot.
  StringList lines;
  lines.SetText(text);
  for (std::string& line : lines)
    if (line.starts_with('.')) line.insert(0, ".");
  return lines.Text();
}

template <class TEncoder>
std::string Section(const std::string& data, const std::string& fileName = "a.txt") {
  TEncoder encoder;
  // The name is set before EncodePart because it goes into the "begin" line.
  encoder.SetFilename(fileName);
  MemoryStream source(data), out;
  encoder.EncodePart(source, out);
  return out.Bytes();
}

// Cases: the keyword is case-insensitive and must be followed by a blank; the mode must be exactly
// three digits, not 000. Everything after the mode's blank is the name, which may be empty or
// contain blanks.
TEST(MessageDecoderUUE, RecognisesABeginLineWithAThreeDigitMode) {
  const struct {
    const char* line;
    bool starts;
    const char* fileName;
  } cases[] = {
      {"begin 644 file.bin", true, "file.bin"},
      {"BEGIN 600 two words.txt", true, "two words.txt"},
      {"begin 644 ", true, ""},
      {"begin 0644 file.bin", false, ""},
      {"begin 000 file.bin", false, ""},
      {"begin 64a file.bin", false, ""},
      {"begin +64 file.bin", false, ""},
      {"begin 644", false, ""},  // too short to hold the blank after the mode
      {"begin", false, ""},
      {"beginning 644 x", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    TIdMessage message;
    TIdMessageDecoderInfoUUE kind;
    const auto decoder = kind.RecognizeStart(message, c.line);
    EXPECT_EQ(decoder != nullptr, c.starts) << c.line;
    if (!decoder) continue;
    EXPECT_EQ(decoder->PartFileName(), c.fileName);
    // Every recognised section is an attachment owned by the message that was passed in.
    EXPECT_EQ(decoder->PartKind(), pkAttachment);
    EXPECT_EQ(decoder->Owner(), &message);
  }
}

TEST(MessageEncoderUUE, WritesASectionFromBeginToEnd) {
  // UUE lines hold at most 45 bytes, so 100 bytes split 45 + 45 + 10. A full line starts "M" (32 +
  // 45), and the 10-byte line starts "*" (32 + 10).
  const std::string data(100, 'x');
  StringList lines;
  lines.SetText(Section<TIdMessageEncoderUUE>(data));
  ASSERT_EQ(lines.Count(), 6);
  EXPECT_EQ(lines[0], "begin 660 a.txt");
  EXPECT_EQ(lines[1].substr(0, 1), "M");
  EXPECT_EQ(lines[2].substr(0, 1), "M");
  EXPECT_EQ(lines[3].substr(0, 1), "*");  // 10 bytes
  // "`" is the zero-length line that comes before "end".
  EXPECT_EQ(lines[4], "`");
  EXPECT_EQ(lines[5], "end");

  lines.SetText(Section<TIdMessageEncoderXXE>(data));
  ASSERT_EQ(lines.Count(), 6);
  // XXE writes the same lengths through its own alphabet: 45 is "h", 10 is "8", and 0 is "+".
  EXPECT_EQ(lines[1].substr(0, 1), "h");
  EXPECT_EQ(lines[3].substr(0, 1), "8");
  EXPECT_EQ(lines[4], "+");

  // A name cannot end the "begin" line early.
  lines.SetText(Section<TIdMessageEncoderUUE>("", std::string("a\r\nb\0c", 6)));
  EXPECT_EQ(lines, (StringList{"begin 660 abc", "`", "end"}));
}

TEST(MessageDecoderUUE, ReadsBackSectionsOfEverySize) {
  // A fixed seed makes a failing size repeat. The sizes cover partial triplets (1, 2) and the
  // 45-byte line edges (44, 45, 46, 90).
  std::mt19937 random(1900);
  // 24 bytes: the XXE length character is "M", as a full UUE line's.
  for (const std::size_t size : {0, 1, 2, 3, 10, 14, 22, 23, 24, 44, 45, 46, 69, 90, 100, 301}) {
    for (const bool xxe : {false, true}) {
      const std::string data = RandomBytes(random, size);
      const std::string section = xxe ? Section<TIdMessageEncoderXXE>(data) : Section<TIdMessageEncoderUUE>(data);
      TIdMessage message;
      // The text around the section must stay in the message body with the section lines removed.
      // The final ".\r\n" ends the message, so endOfMessage is true.
      const ReadBody read = ReadMessageBody(message, DotStuffed(Lines({"Hi,"}) + section + Lines({"Bye"})) + ".\r\n");
      const std::string which = std::string(xxe ? "XXE " : "UUE ") + std::to_string(size);
      ASSERT_EQ(read.parts.size(), 1u) << which;
      EXPECT_EQ(read.parts[0].kind, pkAttachment) << which;
      EXPECT_EQ(read.parts[0].fileName, "a.txt") << which;
      EXPECT_EQ(read.parts[0].data, data) << which;
      EXPECT_EQ(message.Body().Text(), "Hi,\r\nBye\r\n") << which;
      EXPECT_TRUE(read.endOfMessage) << which;
    }
  }
}

// Cases: the first character, read as a length in a scheme, must be met by the characters after
// it. "#" is 3 UUE bytes and needs 4 characters, which "#86%C" has. "*" means 10 bytes and needs
// 14, while "*86%C9&1O" has 8 and XXE has no "*", so it fits neither. "1" is 3 bytes only in XXE.
TEST(MessageDecoderUUE, TellsTheSchemeByTheLengthCharacterThatFits) {
  const struct {
    const char* line;
    TIdMessageDecoderUUE::Scheme scheme;
  } cases[] = {
      {"M", TIdMessageDecoderUUE::Scheme::UUE},  // a full line, whatever follows
      {"h", TIdMessageDecoderUUE::Scheme::XXE},
      {"`", TIdMessageDecoderUUE::Scheme::UUE},
      {" ", TIdMessageDecoderUUE::Scheme::UUE},
      {"+", TIdMessageDecoderUUE::Scheme::XXE},
      {"*86%C9&1O", TIdMessageDecoderUUE::Scheme::None},
      {"#86%C", TIdMessageDecoderUUE::Scheme::UUE},
      {"#86%C9", TIdMessageDecoderUUE::Scheme::UUE},
      {"1abcd", TIdMessageDecoderUUE::Scheme::XXE},
      {"Then 50 squats", TIdMessageDecoderUUE::Scheme::None},
      {"", TIdMessageDecoderUUE::Scheme::None},
  };
  for (const auto& c : cases) EXPECT_EQ(TIdMessageDecoderUUE::SchemeOfLine(c.line), c.scheme) << c.line;
}

// "Begin 100 push-ups" is a valid begin line, but a following line that fits no scheme turns the
// section back into body text. If only "." follows, the section stays as an empty part. "..Then"
// is unstuffed to ".Then".
TEST(MessageDecoderUUE, TextThatOnlyLooksLikeASectionStaysBodyText) {
  const struct {
    std::string body;
    StringList bodyLines;
    std::size_t parts;
    bool endOfMessage;
  } cases[] = {
      {Lines({"Begin 100 push-ups", "Then 50 squats", "Bye", "."}),
       {"Begin 100 push-ups", "Then 50 squats", "Bye"}, 0, true},
      {Lines({"Begin 100 push-ups", "", "..Then", "."}), {"Begin 100 push-ups", "", ".Then"}, 0, true},
      {Lines({"Begin 100 push-ups", "."}), {}, 1, true},  // the data ended: an empty section
      {Lines({"Begin 100 push-ups", "Begin 200 sit-ups", "Done", "."}),
       {"Begin 100 push-ups", "Begin 200 sit-ups", "Done"}, 0, true},
  };
  for (const auto& c : cases) {
    TIdMessage message;
    const ReadBody read = ReadMessageBody(message, c.body);
    EXPECT_EQ(message.Body(), c.bodyLines) << c.body;
    EXPECT_EQ(read.parts.size(), c.parts) << c.body;
    EXPECT_EQ(read.endOfMessage, c.endOfMessage) << c.body;
  }

  // Before a boundary line, the line after the text starts its part.
  TIdMessage message;
  // The boundary is pushed as "B1" and the lines read "--b1", so boundary lines match regardless
  // of case. The boundary right after the begin line abandons the section and starts a part.
  message.BoundaryStack().PushBoundary("B1");
  const ReadBody read =
      ReadMessageBody(message, Lines({"Begin 100 push-ups", "--b1", "", "part", "--b1--", "epilogue", "."}));
  EXPECT_EQ(message.Body(), (StringList{"Begin 100 push-ups", "epilogue"}));
  ASSERT_EQ(read.parts.size(), 1u);
  EXPECT_EQ(read.parts[0].data, "part");
}

TEST(MessageDecoderUUE, ASectionCutShortKeepsWhatItReadAndTheRestOfTheMessage) {
  const std::string section = Section<TIdMessageEncoderUUE>(std::string(50, 'z'));
  // Cut just before the "`" fill line, so every data line is whole but the section never closes.
  const std::string cut = section.substr(0, section.find("\r\n`"));  // no fill line, no "end"

  TIdMessage ended;
  // The "." line ends the message with the partial section still kept as a part. The body is empty
  // because the begin line belongs to the section.
  const ReadBody atEnd = ReadMessageBody(ended, cut + "\r\n.\r\nafter\r\n");
  EXPECT_TRUE(atEnd.endOfMessage);
  ASSERT_EQ(atEnd.parts.size(), 1u);
  EXPECT_EQ(atEnd.parts[0].data, std::string(50, 'z'));
  EXPECT_TRUE(ended.Body().Empty());

  // In a multipart preamble the section ends where the next part begins.
  TIdMessage multipart;
  multipart.BoundaryStack().PushBoundary("B1");
  // The boundary line ends the unfinished section and starts a second part.
  const ReadBody parts = ReadMessageBody(multipart, cut + "\r\n" + Lines({"--b1", "", "part", "--b1--", "."}));
  ASSERT_EQ(parts.parts.size(), 2u);
  EXPECT_EQ(parts.parts[0].data, std::string(50, 'z'));
  EXPECT_EQ(parts.parts[1].data, "part");
  EXPECT_TRUE(parts.endOfMessage);
}

}  // namespace
