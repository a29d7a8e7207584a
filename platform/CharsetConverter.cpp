#include "platform/CharsetConverter.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ByteText.h"
#include "platform/CodePage.h"
#include "platform/Utf8Vectors.h"

namespace pochta {

namespace {
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

iconv_t OpenOrFallBack(const std::string& to, const std::string& from) {
  for (const auto& [t, f] : {std::pair{to, from}, std::pair{to, std::string("CP1252")},
                             std::pair{std::string("CP1252"), from}, std::pair{std::string("CP1252"), std::string("CP1252")}}) {
    if (const iconv_t cd = iconv_open(t.c_str(), f.c_str()); cd != kNoDescriptor) return cd;
  }
  return kNoDescriptor;
}

bool IsUnicodeForm(std::string_view name) {
  return StartsWithNoCase(name, "UTF") || StartsWithNoCase(name, "UCS");
}

bool HasShiftStates(std::string_view name) {
  return StartsWithNoCase(name, "ISO-2022") || StartsWithNoCase(name, "ISO2022") ||
         StartsWithNoCase(name, "CSISO2022") || EqualsNoCase(name, "UTF-7") || StartsWithNoCase(name, "HZ");
}

// A short fixed text in another set; empty when it cannot be had.
std::string ConvertFixed(const std::string& to, const char* from, std::string_view text) {
  const iconv_t cd = iconv_open(to.c_str(), from);
  if (cd == kNoDescriptor) return {};
  std::string in(text);
  char out[32];
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  char* outAt = out;
  std::size_t outLeft = sizeof out;
  const bool whole = iconv(cd, &inAt, &inLeft, &outAt, &outLeft) != kFailed &&
                     iconv(cd, nullptr, nullptr, &outAt, &outLeft) != kFailed;
  iconv_close(cd);
  return whole ? std::string(out, static_cast<std::size_t>(outAt - out)) : std::string();
}

// How many bytes from `p` on are ASCII, eight at a step.
std::size_t AsciiRun(const unsigned char* p, std::size_t left) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::size_t at = 0;
  for (; at + 8 <= left; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + at, 8);
    if (const std::uint64_t high = word & kHigh) {
      const int zeros = std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
      return at + static_cast<std::size_t>(zeros) / 8;
    }
  }
  while (at < left && p[at] < 0x80) ++at;
  return at;
}

// How many bytes from `p` on are well-formed UTF-8: blocks of 16 by the
// vector step, then one character at a time from the start of the last
// character they may have cut, up to the end or the first fault.
std::size_t ValidUtf8Run(const unsigned char* p, std::size_t left) {
  std::size_t at = CheckedUtf8Blocks(p, left);
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    if ((p[at - back] & 0xC0) == 0x80) continue;
    if (p[at - back] >= 0xC0) at -= back;
    break;
  }
  while (at < left) {
    const unsigned char b = p[at];
    if (b < 0x80) {
      ++at;
    } else if (b >= 0xC2 && b <= 0xDF && at + 1 < left && (p[at + 1] & 0xC0) == 0x80) {
      at += 2;
    } else {
      const std::size_t length = Utf8CharLength(p + at, left - at);
      if (length == 1) return at;
      at += length;
    }
  }
  return at;
}

// The code point of a well-formed UTF-8 character of that length.
char32_t Utf8CodePoint(const unsigned char* p, std::size_t length) {
  if (length == 2) return static_cast<char32_t>((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
  if (length == 3) return static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
  return static_cast<char32_t>((p[0] & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
}

// Pages of one byte per character whose iconv converter maps each character
// to one byte and back, nothing more: windows-1255 and 1258 combine and
// split characters, so they stay with iconv.
bool IsPlainSingleBytePage(int page) {
  switch (page) {
    case 874: case 1250: case 1251: case 1252: case 1253: case 1254: case 1256: case 1257:
    case 20866: case 21866: case 28591: case 28592: case 28593: case 28594: case 28595:
    case 28596: case 28597: case 28598: case 28599: case 28603: case 28605:
      return true;
    default:
      return false;
  }
}

// For each character past ASCII up to the page's highest, its byte in the
// page (0: none), read from the page's own upper half; empty when the page
// is not one of those. A few KB: the highest is U+25xx.
std::vector<unsigned char> ByteOfCharacter(const std::string& page) {
  if (!IsPlainSingleBytePage(CodePageForCharset(page))) return {};
  const iconv_t cd = iconv_open("UCS-4LE", page.c_str());
  if (cd == kNoDescriptor) return {};
  std::vector<unsigned char> table(0x10000);
  std::size_t highest = 0;
  for (unsigned byte = 0x80; byte < 0x100; ++byte) {
    char in = static_cast<char>(byte);
    unsigned char out[4] = {};
    char* inAt = &in;
    std::size_t inLeft = 1;
    char* outAt = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == kFailed || outLeft != 0) continue;
    const std::uint32_t c = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
    if (c < 0x80 || c >= table.size() || table[c] != 0) continue;
    table[c] = static_cast<unsigned char>(byte);
    highest = std::max<std::size_t>(highest, c);
  }
  iconv_close(cd);
  table.resize(highest + 1);
  table.shrink_to_fit();
  return table;
}

bool KeepsByteOrder(std::string_view name) {
  std::string key;
  for (const char c : name)
    if (c != '-' && c != '_') key += UpperAscii(c);
  return key == "UTF16" || key == "UTF32" || key == "UNICODE" || key == "CSUNICODE";
}
}  // namespace

struct CharsetConverter::Descriptors {
  std::string from, to;
  iconv_t main = kNoDescriptor;
  // From the source set to UCS-4, one character at a time: tells a
  // character the target lacks (it converts) from bytes that are none.
  iconv_t probe = kNoDescriptor;
  // iconv's UTF-16, UTF-32 and UNICODE keep the byte order a mark set, and
  // write their own mark only once, whatever a reset says: one text's mark
  // must not decide how the next one reads, so each text gets new ones.
  bool freshPerText = false;
  // UTF-8 into a page of one byte per character, by ByteOfCharacter: some
  // times faster than iconv, whose UTF-8 reading dominates otherwise.
  std::vector<unsigned char> byteOf;

  void Open() {
    Close();
    main = OpenOrFallBack(to, from);
    probe = iconv_open("UCS-4LE", from.c_str());
    if (probe == kNoDescriptor) probe = iconv_open("UCS-4LE", "CP1252");
  }
  void Close() {
    if (main != kNoDescriptor) iconv_close(main);
    if (probe != kNoDescriptor) iconv_close(probe);
    main = probe = kNoDescriptor;
  }
  ~Descriptors() { Close(); }
};

CharsetConverter::CharsetConverter(std::string_view from, std::string_view to)
    : descriptors_(std::make_unique<Descriptors>()) {
  const std::string fromName(from), toName(to);
  descriptors_->from = fromName;
  descriptors_->to = toName;
  descriptors_->freshPerText = KeepsByteOrder(fromName) || KeepsByteOrder(toName);
  descriptors_->Open();
  utf8ToUtf8_ = CodePageForCharset(fromName) == 65001 && CodePageForCharset(toName) == 65001;
  if (IsUnicodeForm(toName)) mark_ = ConvertFixed(toName, "UTF-8", "\xEF\xBF\xBD");
  if (mark_.empty()) mark_ = ConvertFixed(toName, "UTF-8", "?");
  if (mark_.empty()) mark_ = "?";
  if (CodePageForCharset(fromName) == 65001 && mark_.size() == 1) descriptors_->byteOf = ByteOfCharacter(toName);
  if (HasShiftStates(fromName) && !IsUnicodeForm(toName)) {
    toUtf8_ = std::make_unique<CharsetConverter>(fromName, "UTF-8");
    fromUtf8_ = std::make_unique<CharsetConverter>("UTF-8", toName);
    utf8KeepsMarks_ = !ConvertFixed(toName, "UTF-8", "\xEF\xBF\xBD").empty();
  }
}

CharsetConverter::CharsetConverter(int fromPage, int toPage)
    : CharsetConverter(IconvCharset(fromPage), IconvCharset(toPage)) {}

CharsetConverter::~CharsetConverter() = default;

ConvertedText CharsetConverter::Convert(std::string_view text) {
  ConvertedText result;
  result.replaced = ConvertAppending(text, result.text);
  return result;
}

std::size_t CharsetConverter::BadCharacterLength(const char* at, std::size_t left) {
  const iconv_t probe = descriptors_->probe;
  if (probe == kNoDescriptor) return 1;
  iconv(probe, nullptr, nullptr, nullptr, nullptr);
  char* inAt = const_cast<char*>(at);
  std::size_t inLeft = left;
  char out[4];
  char* outAt = out;
  std::size_t outLeft = sizeof out;
  iconv(probe, &inAt, &inLeft, &outAt, &outLeft);
  // Converted: a whole character the target lacks. Else a byte that starts
  // no character, which is all that is passed over.
  return outLeft == 0 ? static_cast<std::size_t>(inAt - at) : 1;
}

std::size_t CharsetConverter::MarkMalformedUtf8(std::string_view text, std::string& out) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t replaced = 0;
  std::size_t copied = 0;  // up to here the text is in `out`
  for (std::size_t at = 0;;) {
    at += ValidUtf8Run(bytes + at, text.size() - at);
    if (at == text.size()) break;
    out.append(text, copied, at - copied);
    out += mark_;
    ++replaced;
    copied = ++at;
  }
  out.append(text, copied);
  return replaced;
}

// Marks as iconv's way gives them: one for each byte that starts no
// character, one for each character the page lacks. Written through a block
// on the stack, as ConvertAppending's iconv loop is, for the same reason.
std::size_t CharsetConverter::Utf8ToSingleByte(std::string_view text, std::string& out) const {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const unsigned char* byteOf = descriptors_->byteOf.data();
  const std::size_t characters = descriptors_->byteOf.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out.reserve(out.size() + size);
  char block[16 * 1024];
  std::size_t used = 0;
  std::size_t replaced = 0;
  for (std::size_t at = 0; at < size;) {
    if (used > sizeof block - 8) {
      out.append(block, used);
      used = 0;
    }
    const unsigned char b = bytes[at];
    if (b < 0x80) {
      // Eight at a step where eight ASCII bytes follow.
      std::uint64_t word;
      if (at + 8 <= size && (std::memcpy(&word, bytes + at, 8), (word & kHigh) == 0)) {
        std::memcpy(block + used, &word, 8);
        used += 8;
        at += 8;
      } else {
        block[used++] = static_cast<char>(b);
        ++at;
      }
      continue;
    }
    // Letters of these pages past ASCII are two-byte characters but for a few.
    std::size_t length = 2;
    char32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF && at + 1 < size && (bytes[at + 1] & 0xC0) == 0x80) {
      c = static_cast<char32_t>((b & 0x1F) << 6 | (bytes[at + 1] & 0x3F));
    } else {
      length = Utf8CharLength(bytes + at, size - at);
      if (length > 1) c = Utf8CodePoint(bytes + at, length);
    }
    const unsigned char to = c < characters ? byteOf[c] : 0;
    block[used++] = to != 0 ? static_cast<char>(to) : mark_[0];
    replaced += to == 0;
    at += length;
  }
  out.append(block, used);
  return replaced;
}

std::size_t CharsetConverter::ConvertAppending(std::string_view text, std::string& out) {
  // UTF-8 into UTF-8 needs only its malformed bytes marked, which a check of
  // our own does several times faster than a pass through iconv.
  if (utf8ToUtf8_) return MarkMalformedUtf8(text, out);
  if (!descriptors_->byteOf.empty()) return Utf8ToSingleByte(text, out);
  if (toUtf8_) {
    const ConvertedText utf8 = toUtf8_->Convert(text);
    const std::size_t lacked = fromUtf8_->ConvertAppending(utf8.text, out);
    return utf8KeepsMarks_ ? utf8.replaced + lacked : lacked;
  }
  if (descriptors_->freshPerText) descriptors_->Open();
  const iconv_t cd = descriptors_->main;
  if (cd == kNoDescriptor) {
    out += text;
    return 0;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // iconv writes into a small block that stays in the cache, and the block
  // is appended to room reserved but not yet touched: filling a large
  // output ahead (resize) costs more than the conversion itself, as every
  // fresh page is faulted in twice. Three bytes per input byte is room for
  // any page into UTF-8 and UTF-16; more is made if it is short.
  out.reserve(out.size() + text.size() * 3 + 16);
  char block[64 * 1024];
  char* inAt = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  std::size_t replaced = 0;
  for (bool flushing = false;;) {
    char* outAt = block;
    std::size_t outLeft = sizeof block;
    const std::size_t result =
        flushing ? iconv(cd, nullptr, nullptr, &outAt, &outLeft) : iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
    const int error = errno;
    out.append(block, static_cast<std::size_t>(outAt - block));
    if (result != kFailed) {
      if (flushing) break;
      flushing = true;  // a stateful target returns to its initial shift state
      continue;
    }
    if (error == E2BIG) continue;
    if (flushing) break;  // nothing more can be written
    // EILSEQ or EINVAL: the character here becomes one mark.
    const std::size_t skip = BadCharacterLength(inAt, inLeft);
    out += mark_;
    inAt += skip;
    inLeft -= skip;
    ++replaced;
  }
  return replaced;
}

ConvertedText ConvertBetweenPages(std::string_view text, int fromPage, int toPage) {
  struct Kept {
    int from, to;
    std::unique_ptr<CharsetConverter> converter;
  };
  thread_local std::vector<Kept> kept;
  for (Kept& k : kept) {
    if (k.from == fromPage && k.to == toPage) return k.converter->Convert(text);
  }
  kept.push_back({fromPage, toPage, std::make_unique<CharsetConverter>(fromPage, toPage)});
  return kept.back().converter->Convert(text);
}

namespace {
// Labels for a subset that senders fill with their superset's characters,
// and labels that say nothing about 8-bit bytes (an empty name). Keys are
// upper case without '-', '_', '.' and blanks.
struct LabelReading {
  std::string_view key;
  const char* reading;
};
constexpr LabelReading kLabelReadings[] = {
    {"USASCII", ""},         {"ASCII", ""},          {"ANSIX341968", ""},     {"US", ""},
    {"UNKNOWN8BIT", ""},     {"XUNKNOWN", ""},       {"ISO88591", "CP1252"},  {"LATIN1", "CP1252"},
    {"ISO885911", "CP874"},  {"TIS620", "CP874"},    {"ISO88599", "CP1254"},  {"LATIN5", "CP1254"},
    {"GB2312", "GB18030"},   {"GBK", "GB18030"},     {"CP936", "GB18030"},    {"EUCCN", "GB18030"},
    {"XGBK", "GB18030"},     {"CSGB2312", "GB18030"}, {"SHIFTJIS", "CP932"},  {"SJIS", "CP932"},
    {"XSJIS", "CP932"},      {"MSKANJI", "CP932"},   {"CSSHIFTJIS", "CP932"}, {"WINDOWS31J", "CP932"},
    {"KSC56011987", "CP949"}, {"KSC5601", "CP949"},  {"EUCKR", "CP949"},      {"CSEUCKR", "CP949"},
    {"BIG5", "BIG5-HKSCS"},  {"XXBIG5", "BIG5-HKSCS"}, {"CNBIG5", "BIG5-HKSCS"}, {"ISO88598I", "ISO-8859-8"},
    {"ISO88596I", "ISO-8859-6"}, {"UNICODE11UTF7", "UTF-7"},
    // iconv's UCS-4 takes any 31-bit value and writes one past U+10FFFF as
    // a long form no UTF-8 reader accepts; UTF-32 refuses it, so it becomes
    // a mark. The host-order wide form is no mail label at all.
    {"UCS4", "UTF-32BE"},    {"UCS4BE", "UTF-32BE"}, {"ISO10646", "UTF-32BE"}, {"106461:1993", "UTF-32BE"},
    {"CSUCS4", "UTF-32BE"},  {"UCS4LE", "UTF-32LE"}, {"WCHART", ""},
};

std::string LabelKey(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return key;
}

// A label is a name, nothing more: iconv would read "//" suffixes in it
// as instructions.
bool PlainLabel(std::string_view name) {
  return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("-_.:()+", c) != nullptr;
  });
}

bool KnownToIconv(const std::string& name) {
  const iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == kNoDescriptor) return false;
  iconv_close(cd);
  return true;
}

bool AllAscii(std::string_view text) {
  return AsciiRun(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size();
}
}  // namespace

bool IsValidUtf8(std::string_view text) {
  return ValidUtf8Run(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size();
}

std::string ReadableCharset(std::string_view charset) {
  // RFC 2231 lets a label carry a language after '*'.
  charset = charset.substr(0, charset.find('*'));
  if (!PlainLabel(charset)) return {};
  const std::string key = LabelKey(charset);
  for (const LabelReading& r : kLabelReadings)
    if (r.key == key) return r.reading;
  std::string name(charset);
  return KnownToIconv(name) ? name : std::string();
}

std::size_t ConvertFromCharsetAppending(std::string_view text, std::string_view charset, int toPage,
                                        std::string& out) {
  struct Reading {
    std::string label;
    int toPage;
    std::string from;  // empty: the bytes tell
    bool asciiCompatible;
    std::unique_ptr<CharsetConverter> converter;
  };
  thread_local std::vector<Reading> kept;
  Reading* reading = nullptr;
  for (Reading& r : kept)
    if (r.toPage == toPage && r.label == charset) reading = &r;
  if (!reading) {
    if (kept.size() >= 32) kept.erase(kept.begin());  // a bound for labels from outside
    Reading r{std::string(charset), toPage, ReadableCharset(charset), true, nullptr};
    if (!r.from.empty()) {
      r.asciiCompatible = CodePageForCharset(r.from) != 0;
      // Text already in the page needs no pass through iconv, unless a
      // multibyte page's malformed bytes must be marked.
      if (CodePageForCharset(r.from) != toPage || IsMultiBytePage(toPage))
        r.converter = std::make_unique<CharsetConverter>(r.from, IconvCharset(toPage));
    }
    kept.push_back(std::move(r));
    reading = &kept.back();
  }
  if (reading->asciiCompatible && AllAscii(text)) {
    out += text;
    return 0;
  }
  if (reading->converter) return reading->converter->ConvertAppending(text, out);
  if (!reading->from.empty()) {
    out += text;
    return 0;
  }
  const int from = IsValidUtf8(text) ? 65001 : toPage;
  if (from == toPage && !IsMultiBytePage(toPage)) {
    out += text;
    return 0;
  }
  ConvertedText converted = ConvertBetweenPages(text, from, toPage);
  out += converted.text;
  return converted.replaced;
}

ConvertedText ConvertFromCharset(std::string_view text, std::string_view charset, int toPage) {
  ConvertedText result;
  result.replaced = ConvertFromCharsetAppending(text, charset, toPage, result.text);
  return result;
}

}  // namespace pochta
