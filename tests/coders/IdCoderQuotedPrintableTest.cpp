#include <gtest/gtest.h>

#include <vector>

#include "coders/IdCoderQuotedPrintable.h"
#include "tests/coders/CoderSteps.h"
#include "tests/support/CoderTestSupport.h"

using pochta::MemoryStream;

namespace {

std::string EncodeQP(std::string_view text) { return TIdEncoder::EncodeWith<TIdEncoderQuotedPrintable>(text); }

// The lines of an encoded text without their CR LF; a text ending in CR LF
// has no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// As the message writer sends a text part: each line with CR LF through EncodeWith.
std::string WriteTextLines(const std::vector<std::string>& lines) {
  std::string wire;
  for (const auto& line : lines) wire += EncodeQP(line + "\r\n");
  return wire;
}

// As the part decoder reads it: one received line at a time, CR LF appended.
std::string ReadTextLines(const std::string& wire) {
  TIdDecoderQuotedPrintable decoder;
  MemoryStream out;
  for (const auto& line : Lines(wire)) decoder.DecodeInto(line + "\r\n", out);
  return out.Bytes();
}

// Every line, however it ends, is at most 75 printable characters.
void ExpectShortPrintableLines(const std::string& wire) {
  std::size_t length = 0;
  for (const char c : wire) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\r' || b == '\n') {
      length = 0;
      continue;
    }
    EXPECT_TRUE(b == '\t' || (b >= 32 && b <= 126)) << int(b) << " in " << wire;
    EXPECT_LE(++length, 75u) << wire;
  }
}

// Each test runs on every vector step.
class QuotedPrintableSteps : public CoderStepsTest {};

}  // namespace

POCHTA_ON_EVERY_CODER_STEP(QuotedPrintableSteps);

TEST(QuotedPrintable, EncodesEscapesBlanksAndSoftBreaks) {
  const std::string letters100(100, 'k');
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a b\r\n", "a b\r\n"},
      {"a \r\n", "a=20\r\n"},
      {"a\t\r\n", "a=09\r\n"},
      {"a \nb\t\r", "a=20\nb=09\r"},
      {"x=y", "x=3Dy"},
      {"\xe9", "=E9"},
      {std::string(1, '\0'), "=00"},
      {"\x7f\x1b~!", "=7F=1B~!"},
      {"abc", "abc"},
      {"a ", "a "},  // a final blank has no line break after it
      {"a \tb", "a \tb"},
      {letters100 + "\r\n", std::string(72, 'k') + "=\r\n" + std::string(28, 'k') + "\r\n"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(EncodeQP(text), encoded) << text;
}

TEST(QuotedPrintable, HardLineBreaksEndTheOutputLine) {
  struct Case {
    std::string text;
    std::string encoded;
  } cases[] = {
      // Right up to the limit: no soft break when the line ends anyway.
      {std::string(70, 'a') + "\r\n", std::string(70, 'a') + "\r\n"},
      {std::string(71, 'a') + "\r\n", std::string(71, 'a') + "\r\n"},
      {std::string(72, 'a') + "\r\n", std::string(72, 'a') + "\r\n"},
      {std::string(71, 'a') + "\xe9\r\n", std::string(71, 'a') + "=E9\r\n"},
      {std::string(72, 'a'), std::string(72, 'a')},
      // The soft break still comes before more text of the same line.
      {std::string(71, 'a') + "\xe9\xe9", std::string(71, 'a') + "=E9=\r\n=E9"},
      // Line breaks do not count towards the next line's length.
      {std::string(40, 'a') + "\r\n" + std::string(40, 'b') + "\n" + std::string(40, 'c'),
       std::string(40, 'a') + "\r\n" + std::string(40, 'b') + "\n" + std::string(40, 'c')},
  };
  for (const auto& c : cases) {
    const std::string encoded = EncodeQP(c.text);
    EXPECT_EQ(encoded, c.encoded) << c.text.size();
    ExpectShortPrintableLines(encoded);
  }
}

TEST(QuotedPrintable, LinesAtTheLimitBeforeHexTextSurviveTheMessageWriter) {
  // A soft break glued to the next line used to turn "AB cd" into 0xAB " cd".
  for (const std::size_t length : {70u, 71u, 72u, 75u, 143u, 144u}) {
    const std::vector<std::string> lines = {std::string(length, 'x'), "AB cd", "=41 tail \t", ""};
    const std::string wire = WriteTextLines(lines);
    ExpectShortPrintableLines(wire);
    EXPECT_EQ(ReadTextLines(wire), std::string(length, 'x') + "\r\nAB cd\r\n=41 tail \t\r\n\r\n") << length;
  }
}

TEST(QuotedPrintable, BlankAtTheEndOfAReadBlockIsJudgedByTheNextByte) {
  for (const char blank : {' ', '\t'}) {
    // The blank is byte 8192: the last of the first block; the line break opens the next one.
    const std::string text = std::string(8191, 'a') + blank + "\r\nz";
    const std::string encoded = EncodeQP(text);
    EXPECT_EQ(encoded.find(std::string(1, blank) + "\r\n"), std::string::npos);
    EXPECT_NE(encoded.find(blank == ' ' ? "=20\r\nz" : "=09\r\nz"), std::string::npos);
    TIdDecoderQuotedPrintable decoder;
    MemoryStream out;
    decoder.DecodeInto(encoded, out);
    EXPECT_EQ(out.Bytes(), text);

    // A plain byte after the boundary keeps the blank as it is.
    const std::string plain = std::string(8191, 'a') + blank + "z\r\n";
    EXPECT_EQ(EncodeQP(plain).find(blank == ' ' ? "=20" : "=09"), std::string::npos);
  }
  // The limit ends the input: a blank last within it stays a blank.
  const std::string text = "ab \r\n";
  TIdReadMemoryStream source(text.data(), text.size());
  EXPECT_EQ(TIdEncoderQuotedPrintable().EncodeFromStream(source, 3), "ab ");
  EXPECT_EQ(TIdEncoderQuotedPrintable().EncodeFromStream(source, -1), "");
  EXPECT_EQ(source.Position(), 3);
}

TEST_P(QuotedPrintableSteps, DecodesEscapesSoftBreaksAndStrayEqualSigns) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc=\r\n", "abc"},
      {"abc=", "abc"},
      {"a=20\r\n", "a \r\n"},
      {"a=20\n", "a \r\n"},
      {"a=20", "a "},
      {"=41=42", "AB"},
      {"=4", "\x04"},
      {"=4\r\n", "\x04\r\n"},
      {"==41", "A"},
      {"a=Zb", "aZb"},
      {"=e9", "\xe9"},
      {"=\r\nx", "x"},
      {"=\n\r\r\nx", "\r\nx"},  // a soft break takes at most two line-break characters
      {"   \r\n", "\r\n"},
      {"ab \r\n", "ab\r\n"},
      {"ab \r \n", "ab\r\n"},
      {"ab\t \t", "ab"},
      {"a\x01\xff", "a\x01\xff"},
      {"", ""},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Decode<TIdDecoderQuotedPrintable>(text), bytes) << text;
}

TEST_P(QuotedPrintableSteps, HexDigitsEndWhereTheirRangesEnd) {
  // The text runs on so that a vector step, not the last bytes' loop, meets the escape.
  const std::string tail(24, 'k');
  // Each character just outside a range of digits: the "=" before it is
  // dropped, or the escape ends with the one digit before it.
  for (const char other : std::string("/:@G`g")) {
    const std::string o(1, other);
    EXPECT_EQ(Decode<TIdDecoderQuotedPrintable>("=" + o + "1" + tail), o + "1" + tail) << other;
    EXPECT_EQ(Decode<TIdDecoderQuotedPrintable>("=1" + o + tail), "\x01" + o + tail) << other;
  }
  const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}};
  for (const auto& [digit, value] : digits)
    EXPECT_EQ(Decode<TIdDecoderQuotedPrintable>(std::string{'=', digit, digit} + tail),
              static_cast<char>(value * 17) + tail)
        << digit;
}

TEST_P(QuotedPrintableSteps, EscapesDecodeAlikeAtEveryOffsetAndEndWhereTheTextEnds) {
  // Every offset across the first steps of a decoder that reads 64 bytes at
  // a time. The text is a view into a longer one whose next bytes are hex
  // digits: an escape cut by the end must not borrow them.
  const std::pair<std::string, std::string> cases[] = {
      {"=41", "A"},  {"=4", "\x04"}, {"=", ""},       {"=\r\n", ""},
      {"=20", " "},  {"==41", "A"},  {"=Zz", "Zz"},   {"=20\r\n", " \r\n"},
      {"=\xc1" "1", "\xc1" "1"},  // 0xC1 is "A" with bit 7 set: no hex digit
  };
  for (std::size_t offset = 0; offset <= 140; ++offset) {
    const std::string before(offset, 'k');
    for (const auto& [escape, bytes] : cases) {
      for (const std::string after : {"", "=Yz=7E"}) {  // and a stray "=" after it
        const std::string text = before + escape + after;
        const std::string longer = text + "41";
        EXPECT_EQ(Decode<TIdDecoderQuotedPrintable>(std::string_view(longer.data(), text.size())),
                  before + bytes + (after.empty() ? "" : "Yz~"))
            << offset << " " << escape << after;
      }
    }
  }
}

TEST_P(QuotedPrintableSteps, RandomLinesOfEveryLengthSurviveTheWriterAndTheReader) {
  std::mt19937 random(2045);
  std::vector<std::string> all;
  for (std::size_t length = 0; length <= 300; ++length) {
    const std::string line = RandomBytes(random, length, "\r\n");
    const std::string wire = WriteTextLines({line});
    ExpectShortPrintableLines(wire);
    EXPECT_EQ(ReadTextLines(wire), line + "\r\n") << length;
    all.push_back(line);
  }
  // A whole text at once decodes in one call as well.
  std::string text;
  for (const auto& line : all) text += line + "\r\n";
  EXPECT_EQ(Decode<TIdDecoderQuotedPrintable>(EncodeQP(text)), text);
}

TEST(QuotedPrintable, StreamsThatLendTheirBytesEncodeAsStreamsThatCopyThem) {
  std::mt19937 random(822);
  // Blanks and line breaks in plenty, so that blanks meet line breaks and
  // block ends often.
  std::string text;
  for (const char c : RandomBytes(random, 30000)) text += "ab \t\r\nx="[static_cast<unsigned char>(c) % 8];
  for (const std::size_t length : {0u, 1u, 100u, 8191u, 8192u, 8193u, 16385u, 30000u}) {
    const std::string_view data(text.data(), length);
    for (const std::int64_t limit : {std::int64_t{1}, std::int64_t{76}, std::int64_t{8192}, NoByteLimit}) {
      if (limit == 1 && length > 8193) continue;  // one byte per call teaches nothing new there
      EXPECT_EQ(EncodePieces<TIdEncoderQuotedPrintable>(data, limit, true),
                EncodePieces<TIdEncoderQuotedPrintable>(data, limit, false))
          << length << " " << limit;
    }
  }
  // A blank that ends a read block is judged by the byte after it either way.
  const std::string boundary = std::string(8191, 'a') + " \r\nz";
  EXPECT_EQ(EncodePieces<TIdEncoderQuotedPrintable>(boundary, NoByteLimit, false),
            std::vector<std::string>{EncodeQP(boundary)});
  // Blanks ending two blocks in a row: each is carried over on its own.
  for (const char first : {' ', '\t'}) {
    for (const char second : {' ', '\t'}) {
      const std::string twice = std::string(8191, 'a') + first + std::string(8191, 'b') + second + "c";
      const std::vector<std::string> copied = EncodePieces<TIdEncoderQuotedPrintable>(twice, NoByteLimit, false);
      EXPECT_EQ(copied, EncodePieces<TIdEncoderQuotedPrintable>(twice, NoByteLimit, true));
      ASSERT_EQ(copied.size(), 1u);
      EXPECT_EQ(Decode<TIdDecoderQuotedPrintable>(copied[0]), twice);
    }
  }
}
