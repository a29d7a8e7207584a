// MD5 against the test suite of RFC 1321, MD4 against that of RFC 1320, and
// streams that hand their bytes out in pieces of every size up to a block.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "coders/IdHashMessageDigest.h"
#include "platform/Stream.h"

namespace {

// One input text with its expected MD5 and MD4 digests in upper-case hex, the form that
// DigestToHex is compared against.
struct Case {
  const char* text;
  const char* md5;
  const char* md4;
};

const Case kSuite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E", "31D6CFE0D16AE931B73C59D7E0C089C0"},
    {"a", "0CC175B9C0F1B6A831C399E269772661", "BDE52CB31DE33E46245E05FBDBD6FB24"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72", "A448017AAF21D8525FC10AE87AA6729D"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0", "D9130A8164549FE818874806E1C7014B"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B", "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F",
     "043F8582F241DB351CE627E153E7F0E4"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A", "E33B4DDC9C38F2199C3E7B164FCC0536"},
};

TEST(HashMessageDigest, RfcSuites) {
  for (const Case& c : kSuite) {
    SCOPED_TRACE(c.text);
    TIdHashMessageDigest5 md5;
    EXPECT_EQ(TIdHash128::DigestToHex(md5.HashText(c.text)), c.md5);
    TIdHashMessageDigest4 md4;
    EXPECT_EQ(TIdHash128::DigestToHex(md4.HashText(c.text)), c.md4);
  }
  // Many blocks, and the same object used again.
  TIdHashMessageDigest5 md5;
  // A million bytes span 15625 blocks of 64. Hashing "abc" again with the same object afterwards
  // checks that no state from the long text carries into the next digest.
  EXPECT_EQ(TIdHash128::DigestToHex(md5.HashText(std::string(1000000, 'a'))), "7707D6AE4E027C70EEA2A935C2296F21");
  EXPECT_EQ(TIdHash128::DigestToHex(md5.HashText("abc")), "900150983CD24FB0D6963F7D28E17F72");
}

// Hands out at most `piece` bytes per read.
class PieceStream : public pochta::MemoryStream {
public:
  // Read asks the memory stream for at most piece_ bytes, so a hash reading through it meets short
  // reads even while more bytes remain.
  PieceStream(std::string bytes, std::size_t piece) : MemoryStream(std::move(bytes)), piece_(piece) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    return MemoryStream::Read(buffer, std::min(count, piece_));
  }

private:
  std::size_t piece_;
};

// MD5 pads with a 0x80 byte and an eight-byte length, so 55 bytes fit in one block while 56 need a
// second; 120 is the same edge one block later.
TEST(HashMessageDigest, ReadsInAnyPiecesAndFromThePosition) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i * 37 + 11);
  // Lengths around the padding's edges: 55, 56, 63, 64, 65 and beyond.
  for (std::size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 200}) {
    const std::string text = bytes.substr(0, length);
    TIdHashMessageDigest5 whole;
    const TIdHash128::Digest expected = whole.HashText(text);
    // Pieces of 1 and 3 split every block, 63 and 65 straddle each block edge, and 64 matches it;
    // every split must give the digest of the whole text.
    for (std::size_t piece : {1, 3, 63, 64, 65}) {
      SCOPED_TRACE(testing::Message() << length << " bytes in pieces of " << piece);
      PieceStream stream(text, piece);
      TIdHashMessageDigest5 md5;
      EXPECT_EQ(md5.HashValue(stream), expected);
    }
  }
  // The stream stands at position 2, so the expected digest is that of "abc" alone: HashValue
  // reads from the current position rather than rewinding.
  pochta::MemoryStream stream("xxabc");
  stream.SetPosition(2);
  TIdHashMessageDigest5 md5;
  EXPECT_EQ(TIdHash128::DigestToHex(md5.HashValue(stream)), "900150983CD24FB0D6963F7D28E17F72");
}

}  // namespace
