/*
 * Tests the three-to-four coders: Base64 against the RFC 4648 vectors, its fill characters and
 * uneven input, and the UUE and XXE lines whose first character carries the byte count. Each
 * TEST_P runs once per vector step through CoderStepsTest, which sets the step in SetUp and
 * restores the earlier widest step in TearDown, while each plain TEST runs once. Several checks
 * compare a coder with a reference, such as group-by-group decoding, a bit-by-bit Base64 encoding
 * built in the test, or random round trips.
 */
#include <gtest/gtest.h>

#include <vector>

#include "coders/IdCoderMIME.h"
#include "coders/IdCoderUUE.h"
#include "coders/IdCoderXXE.h"
#include "net/IdException.h"
#include "tests/coders/CoderSteps.h"
#include "tests/support/CoderTestSupport.h"

using pochta::MemoryStream;

namespace {

// Fails the test unless the call fails with exactly this EIdException text.
template <class F>
void ExpectIdFailure(F call, const char* text) {
  // The message text is compared, not just the type, so two EIdException failures with different
  // texts are told apart.
  try {
    call();
    ADD_FAILURE() << "no failure, expected " << text;
  } catch (const EIdException& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

// Encodes a whole text as UUE or XXE lines of 45 bytes, as the part encoders do.
template <class TEncoder>
std::vector<std::string> EncodeLines(std::string_view data) {
  // Each call takes at most 45 bytes and returns one line, repeating until the stream is drained.
  // Empty data gives no lines at all.
  TEncoder encoder;
  TIdReadMemoryStream source(data.data(), data.size());
  std::vector<std::string> lines;
  while (source.Position() < source.Size()) lines.push_back(encoder.EncodeFromStream(source, 45));
  return lines;
}

// Each test runs on every vector step.
class Coder3to4Steps : public CoderStepsTest {};

}  // namespace

// Makes Plain, Ssse3 and Avx512Vbmi instances of every TEST_P below, each named after its step.
POCHTA_ON_EVERY_CODER_STEP(Coder3to4Steps);

TEST_P(Coder3to4Steps, Base64MatchesTheRfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      // Long enough for the wide encoding steps.
      {"The quick brown fox jumps over the lazy dog",
       "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZw=="}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(TIdEncoder::EncodeWith<TIdEncoderMIME>(plain), encoded) << plain;
    EXPECT_EQ(Decode<TIdDecoderMIME>(encoded), plain) << encoded;
  }
  // The length-3 constructor keeps the trailing NUL. The bytes ff fe 00 split into 63, 63, 56 and
  // 0, which gives "//4A" with no fill.
  EXPECT_EQ(TIdEncoder::EncodeWith(&CreateEncoder<TIdEncoderMIME>, std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Coder3to4, EncodeFromStreamTakesLimitedBlocksAndRejectsUnevenLimits) {
  const std::string data(100, 'x');
  TIdReadMemoryStream source(data.data(), data.size());
  TIdEncoderMIME encoder;
  // 57 bytes make 19 groups, or 76 characters. The 43 left make 14 groups and one byte, or 60
  // characters ending in "==".
  const std::string first = encoder.EncodeFromStream(source, 57);
  EXPECT_EQ(first.size(), 76u);
  EXPECT_EQ(source.Position(), 57);
  const std::string second = encoder.EncodeFromStream(source, 57);
  EXPECT_EQ(second.size(), 60u);
  EXPECT_EQ(second.substr(58), "==");
  EXPECT_EQ(encoder.EncodeFromStream(source, 57), "");

  source.SetPosition(0);
  // A limit that is not a multiple of 3 fails before reading. NoByteLimit takes all 100 bytes, 34
  // groups of 4.
  ExpectIdFailure([&] { encoder.EncodeFromStream(source, 10); }, "Uneven size in Encode.");
  EXPECT_EQ(source.Position(), 0);  // nothing read
  EXPECT_EQ(encoder.EncodeFromStream(source, NoByteLimit).size(), 136u);

  // The fill character is a setting of the encoder.
  encoder.SetFillChar('*');
  source.SetPosition(0);
  // A limit of 102 takes the 100 bytes. The last 'x' (0x78) gives 30 and 0, so "eA" plus two fill
  // characters.
  EXPECT_EQ(encoder.EncodeFromStream(source, 3 * 34).substr(132), "eA**");
  EXPECT_EQ(encoder.CodingTable(), Base64Alphabet);
}

TEST(Coder3to4, Base64DecodingHonoursFillCharactersAndRejectsUnevenText) {
  const std::pair<const char*, const char*> cases[] = {
      {"QQ==", "A"},          // "==" ends a one-byte group
      {"QUI=", "AB"},         // one "=" ends a two-byte group
      {"QU=C", "A"},          // a third "=" wins even before a letter
      {"QQ==QUJD", "AABC"},   // fill characters count in every group
      {"QUJDQUJDQUI=QUJDQUJDQUJD", "ABCABCABABCABCABC"},
      {"", ""},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Decode<TIdDecoderMIME>(text), bytes) << text;

  MemoryStream out;
  TIdDecoderMIME decoder;
  // A length that is not a multiple of 4 fails before anything is written. "QUJDQ" shows this
  // holds even when the first group is whole.
  ExpectIdFailure([&] { decoder.DecodeInto("QUJ", out); }, "Uneven size in DecodeToStream.");
  ExpectIdFailure([&] { decoder.DecodeInto("QUJDQ", out); }, "Uneven size in DecodeToStream.");
  EXPECT_EQ(out.Size(), 0);
}

TEST_P(Coder3to4Steps, CharactersOutsideTheAlphabetDecodeThroughValue255) {
  // 255 combined without masking: every output byte of "####" is 255.
  EXPECT_EQ(Decode<TIdDecoderMIME>("####"), "\xff\xff\xff");
  // Codes 0 and 128 to 255 behave the same way as "#".
  for (const char c : {'\0', '\x80', '\xe9', '\xff'}) {
    const std::string text = std::string("QUJ") + c;
    EXPECT_EQ(Decode<TIdDecoderMIME>(text), Decode<TIdDecoderMIME>("QUJ#")) << int(static_cast<unsigned char>(c));
  }
  // Codes 0 and 128 are outside the alphabet, and '/' is its last character, value 63.
  EXPECT_EQ(Base64DecodeTable[0], 255);
  EXPECT_EQ(Base64DecodeTable[128], 255);
  EXPECT_EQ(Base64DecodeTable['/'], 63);
}

TEST_P(Coder3to4Steps, LongTextsDecodeGroupByGroup) {
  // Groups decode independently, so a long text gives what its groups give
  // one by one, whatever odd character stands anywhere in it.
  std::mt19937 random(76);
  // 57 random bytes give 76 characters with no fill. Every fifth position from 0 to 75 is then
  // replaced in turn.
  const std::string clean = TIdEncoder::EncodeWith<TIdEncoderMIME>(RandomBytes(random, 57));
  for (const char fill : {'=', 'A'}) {
    TIdDecoderMIME decoder;
    decoder.SetFillChar(fill);
    for (const char odd : {'#', '\0', '\x80', '\xff', '=', '~', 'A'}) {
      for (std::size_t at = 0; at < clean.size(); at += 5) {
        std::string text = clean;
        text[at] = odd;
        MemoryStream whole, byGroup;
        decoder.DecodeInto(text, whole);
        // The same decoder takes each 4-character slice in its own call. Both outputs must match,
        // so nothing may carry from one call to the next. With fill 'A', the odd 'A' lands as a
        // fill character.
        for (std::size_t g = 0; g < text.size(); g += 4) decoder.DecodeInto(text.substr(g, 4), byGroup);
        EXPECT_EQ(whole.Bytes(), byGroup.Bytes()) << "fill " << fill << ", odd " << int(odd) << " at " << at;
      }
    }
  }
}

// The table starts all zero, yet 'C' reads 255, so BuildDecodeTable sets every unlisted entry
// itself. 'A' stands at positions 0 and 2 and keeps 2.
TEST(Coder3to4, BuildDecodeTableLetsTheLastPositionWin) {
  TIdDecodeTable table{};
  BuildDecodeTable("ABA", table);
  EXPECT_EQ(table['A'], 2);
  EXPECT_EQ(table['B'], 1);
  EXPECT_EQ(table['C'], 255);
}

TEST(Coder3to4, UueAndXxeLinesCarryTheirLength) {
  struct Case {
    const char* data;
    const char* uue;
    const char* xxe;
  } cases[] = {
      {"abc", "#86)C", "1MK7X"},
      {"C", "!0P``", "-Ek++"},
      {"", "`", "+"},
  };
  // The first character carries the byte count: '#' and '1' for 3, '!' and '-' for 1, '`' and '+'
  // for empty data.
  for (const auto& c : cases) {
    EXPECT_EQ(TIdEncoder::EncodeWith<TIdEncoderUUE>(c.data), c.uue) << c.data;
    EXPECT_EQ(TIdEncoder::EncodeWith<TIdEncoderXXE>(c.data), c.xxe) << c.data;
    EXPECT_EQ(Decode<TIdDecoderUUE>(c.uue), c.data) << c.uue;
    EXPECT_EQ(Decode<TIdDecoderXXE>(c.xxe), c.data) << c.xxe;
  }
  const std::string data(45, 'z');
  TIdReadMemoryStream source(data.data(), data.size());
  const std::string line = TIdEncoderUUE().EncodeFromStream(source, 45);
  // 45 bytes make one length character plus 15 groups of 4, which is 61 characters.
  EXPECT_EQ(line.size(), 61u);
  EXPECT_EQ(line[0], 'M');
  EXPECT_EQ(TIdEncoderXXE().EncodeText(data)[0], 'h');
}

TEST_P(Coder3to4Steps, UueLineDecodingFollowsTheLengthCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"`", ""},
      {" ", ""},                  // a blank is the backquote
      {"#86)C", "abc"},
      {"!0P  ", "C"},             // blanks in place of backquotes
      {"!86)C", "a"},             // characters beyond the announced length are ignored
      {"#86", std::string("a`\0", 3)},  // missing characters count as value 0
      {"$86)C", std::string("abc\0", 4)},
  };
  for (const auto& [line, bytes] : cases) EXPECT_EQ(Decode<TIdDecoderUUE>(line), bytes) << line;

  // XXE also follows the length character, so the extra "XYZ" is ignored.
  EXPECT_EQ(Decode<TIdDecoderXXE>("-Ek"), "C");
  EXPECT_EQ(Decode<TIdDecoderXXE>("-EkXYZ"), "C");
  // XXE has no blank rule: a blank is outside its alphabet.
  EXPECT_EQ(Decode<TIdDecoderXXE>("1MK7 "), Decode<TIdDecoderXXE>("1MK7#"));
  EXPECT_EQ(TIdDecoderUUE().FillChar(), '~');
}

// 64 bytes are more than one line's length character may say. 63 are accepted, giving 1 + 21 * 4 =
// 85 characters, and the refused call leaves the stream at 0.
TEST(Coder3to4, UueLinesRefuseMoreBytesThanTheLengthCharacterCanSay) {
  const std::string data(64, 'q');
  ExpectIdFailure([&] { TIdEncoder::EncodeWith<TIdEncoderUUE>(data); }, TooManyBytesForOneLine);
  TIdReadMemoryStream source(data.data(), data.size());
  ExpectIdFailure([&] { TIdEncoderXXE().EncodeFromStream(source, 66); }, TooManyBytesForOneLine);
  EXPECT_EQ(source.Position(), 0);
  EXPECT_EQ(TIdEncoderXXE().EncodeFromStream(source, 63).size(), 85u);
  ExpectIdFailure([&] { TIdEncoderXXE().EncodeFromStream(source, 4); }, "Uneven size in Encode.");
}

TEST_P(Coder3to4Steps, RandomBytesOfEveryLengthSurviveEachAlphabet) {
  std::mt19937 random(4648);
  // Every length from 0 to 300 must round-trip in all three alphabets. UUE and XXE go line by line
  // through one decoder into one stream.
  for (std::size_t length = 0; length <= 300; ++length) {
    const std::string data = RandomBytes(random, length);
    EXPECT_EQ(Decode<TIdDecoderMIME>(TIdEncoder::EncodeWith<TIdEncoderMIME>(data)), data) << length;

    TIdDecoderUUE uue;
    MemoryStream uueOut;
    for (const auto& line : EncodeLines<TIdEncoderUUE>(data)) uue.DecodeInto(line, uueOut);
    EXPECT_EQ(uueOut.Bytes(), data) << length;

    TIdDecoderXXE xxe;
    MemoryStream xxeOut;
    for (const auto& line : EncodeLines<TIdEncoderXXE>(data)) xxe.DecodeInto(line, xxeOut);
    EXPECT_EQ(xxeOut.Bytes(), data) << length;
  }
}

TEST_P(Coder3to4Steps, StreamsThatLendTheirBytesEncodeAsStreamsThatCopyThem) {
  std::mt19937 random(2045);
  // Past 12288 bytes a copying stream is read in more than one step.
  for (const std::size_t length : {1u, 2u, 3u, 56u, 57u, 58u, 300u, 12288u, 12289u, 40000u}) {
    const std::string data = RandomBytes(random, length);
    for (const std::int64_t limit : {std::int64_t{57}, std::int64_t{12288}, NoByteLimit}) {
      // The two EncodePieces calls differ only in their last argument, and their outputs must
      // match for every length and limit. The lengths sit around the 57-byte and 12288-byte
      // boundaries.
      EXPECT_EQ(EncodePieces<TIdEncoderMIME>(data, limit, true), EncodePieces<TIdEncoderMIME>(data, limit, false))
          << length << " " << limit;
    }
    // The UUE comparison runs only up to 63 * 45 = 2835 bytes.
    if (length <= 63 * 45) {
      EXPECT_EQ(EncodePieces<TIdEncoderUUE>(data, 45, true), EncodePieces<TIdEncoderUUE>(data, 45, false)) << length;
    }
  }
}

TEST_P(Coder3to4Steps, Base64OfEveryValueInEveryPositionMatchesAPlainEncoding) {
  // Three runs of 0 to 255 put each byte value at each place of a group.
  std::string data;
  for (int run = 0; run < 3; ++run)
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  // Lengths step by 37 from 0 to 740, 21 cases, and each one cuts the byte runs at a different
  // place in a group.
  for (std::size_t length = 0; length <= data.size(); length += 37) {
    const std::string_view bytes(data.data(), length);
    std::string plain;
    for (std::size_t i = 0; i < length; i += 3) {
      unsigned group = 0;
      for (std::size_t k = 0; k < 3; ++k)
        group = group << 8 | (i + k < length ? static_cast<unsigned char>(bytes[i + k]) : 0u);
      // Character k exists when k is at most the bytes left in the group. One byte left gives two
      // characters and "==", and three or more give all four.
      for (std::size_t k = 0; k < 4; ++k)
        plain += k <= (length - i) ? Base64Alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    EXPECT_EQ(TIdEncoder::EncodeWith<TIdEncoderMIME>(bytes), plain) << length;
  }
}
