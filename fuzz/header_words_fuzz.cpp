// Encoded header words and the Japanese conversions on arbitrary text.
// The first byte selects the operation; the rest is the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "coders/IdCoderHeader.h"
#include "platform/ByteText.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  switch (bytes[0] % 4) {
    case 0:
    case 1:
      try {
        const std::string decoded = DecodeHeaderWords(data);
        Check(decoded.find('\0') == std::string::npos);
        // Conversion turns a byte into at most a three-byte mark.
        Check(decoded.size() <= 4 * data.size());
      } catch (const pochta::ConvertError&) {
      }
      break;
    case 2: {
      // Encoded words never exceed 75 columns (checked where the text
      // itself holds nothing that looks like one).
      const char letter = bytes[0] & 4 ? 'B' : 'Q';
      const TTransfer transfer = bytes[0] & 8 ? iso2022jp : bit8;
      const std::string charSet = transfer == iso2022jp ? "ISO-2022-JP" : "ISO-8859-1";
      const std::string encoded = EncodeHeaderWords(data, AddressSpecials, letter, transfer, charSet);
      if (data.find_first_of("=?") != std::string_view::npos) break;
      const std::string begin = "=?" + charSet + "?";
      std::size_t start = 0;
      for (std::size_t word; (word = encoded.find(begin, start)) != std::string::npos; start = word + 2) {
        const std::size_t close = encoded.find("?=", word + begin.size() + 2);
        Check(close != std::string::npos && close + 2 - word <= 75);
      }
      // Japanese words stand alone: decoded one by one, they give the text back.
      if (transfer == iso2022jp && data.find_first_of(std::string_view("\x1b\r\n\0", 4)) == std::string_view::npos) {
        std::string joined;
        start = 0;
        for (std::size_t fold; start != std::string::npos; start = fold == std::string::npos ? fold : fold + 3) {
          fold = encoded.find("\r\n\t", start);
          joined += DecodeHeaderWords(std::string_view(encoded).substr(start, fold - start), 932);
        }
        Check(joined == JisToShiftJis(ShiftJisToJis(data)));
      }
      break;
    }
    default:
      Check(JisToShiftJis(ShiftJisToJis(data)).size() <= 2 * data.size());
      JisToShiftJis(data);
      break;
  }
  return 0;
}
