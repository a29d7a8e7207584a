// Received text from any charset label into a code page: the converter,
// encoded header words and RFC 2231 parameter values on arbitrary bytes and
// arbitrary labels. The first byte picks the page, the second a label from
// the list below (64 and up) or the length of a label taken from the input;
// the rest is the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "coders/IdCoderHeader.h"
#include "coders/JapaneseText.h"
#include "message/MimeSyntax.h"
#include "platform/ByteText.h"
#include "platform/CharsetConverter.h"
#include "platform/CodePage.h"

namespace {
// The line of a broken rule goes with the crash, as the checks are many.
void Check(bool ok, unsigned line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "charset_fuzz.cpp:%u: check failed\n", line);
  std::abort();
}

constexpr int kPages[] = {65001, 1251, 1252, 932, 936, 950, 949, 20866, 20932, 54936};

// The first ones read ASCII as ASCII, so ASCII text passes unchanged; the
// rest do not (UTF-16, UTF-7 and ISO-2022-JP give bytes below 0x80 other
// meanings) or are no charset at all.
constexpr std::string_view kAsciiLabels[] = {
    "utf-8",  "us-ascii", "koi8-r",  "windows-1251", "iso-8859-1", "ISO-8859-5", "gb2312", "GBK", "gb18030",
    "big5",   "euc-kr",   "ks_c_5601-1987", "Shift_JIS", "euc-jp", "windows-1252", "x-unknown", ""};
constexpr std::string_view kOtherLabels[] = {"utf-16", "UTF-16LE", "utf-7", "ISO-2022-JP", "ucs-4", "utf-8*en",
                                            "cp1251//TRANSLIT", "iso-8859-8-i"};
constexpr std::size_t kLabels = std::size(kAsciiLabels) + std::size(kOtherLabels);

bool AllAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A label that reads the same inside a parameter value as outside it.
bool PlainLabel(std::string_view label) {
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

std::string Escaped(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const int page = kPages[bytes[0] % std::size(kPages)];
  std::string_view data(reinterpret_cast<const char*>(bytes) + 2, size - 2);
  std::string_view label;
  bool asciiLabel = false;
  if (bytes[1] >= 64) {
    const std::size_t pick = bytes[1] % kLabels;
    asciiLabel = pick < std::size(kAsciiLabels);
    label = asciiLabel ? kAsciiLabels[pick] : kOtherLabels[pick - std::size(kAsciiLabels)];
  } else {
    label = data.substr(0, bytes[1]);
    data.remove_prefix(label.size());
  }
  const std::string_view text = data;

  // The UTF-8 check reads blocks of 16 bytes: it agrees with a walk of one
  // character at a time.
  bool wellFormed = true;
  for (std::size_t at = 0; at < text.size() && wellFormed;) {
    const auto* start = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t length = pochta::Utf8CharLength(start, text.size() - at);
    wellFormed = length > 1 || *start < 0x80;
    at += length;
  }
  Check(pochta::IsValidUtf8(text) == wellFormed);

  const pochta::ConvertedText converted = pochta::ConvertFromCharset(text, label, page);
  Check(converted.replaced <= text.size());
  if (page == 65001) Check(pochta::IsValidUtf8(converted.text));
  if (asciiLabel && AllAscii(text)) Check(converted.text == text && converted.replaced == 0);
  // Text already in the page's own set stays as it is.
  const int labelPage = pochta::CodePageForCharset(pochta::ReadableCharset(label));
  if (labelPage == page && (!pochta::IsMultiBytePage(page) || (page == 65001 && pochta::IsValidUtf8(text))))
    Check(converted.text == text && converted.replaced == 0);

  // UTF-8 into a page of one byte per character goes by a table of ours:
  // iconv's way, through UTF-16, must give the same for well-formed text
  // (iconv takes some malformed runs for one character, where ours, as
  // UTF-8 into UTF-8 does, marks each byte).
  if (labelPage == 65001 && !pochta::IsMultiBytePage(page) && wellFormed) {
    const std::string utf16 = pochta::CharsetConverter("UTF-8", "UTF-16LE").Convert(text).text;
    const pochta::ConvertedText iconvs = pochta::CharsetConverter("UTF-16LE", pochta::IconvCharset(page)).Convert(utf16);
    Check(converted.text == iconvs.text && converted.replaced == iconvs.replaced);
  }

  std::string mail;
  const std::size_t replaced = ConvertMailText(text, label, page, mail);
  Check(replaced <= text.size());
  Check(page == 932 && pochta::EqualsNoCase(label, "ISO-2022-JP") ? mail.size() <= text.size() : mail == converted.text);

  // The whole input as header text, and the text as one word in the label.
  const std::string_view header(reinterpret_cast<const char*>(bytes), size);
  std::string word = "=?";
  word.append(label);
  word += bytes[0] & 16 ? "?Q?" : "?B?";
  word.append(text);
  word += "?=";
  for (const std::string_view value : {header, std::string_view(word)}) {
    try {
      const std::string decoded = DecodeHeaderWords(value, page);
      Check(decoded.find('\0') == std::string::npos);
      if (value.find("=?") == std::string_view::npos && AllAscii(value)) {
        std::string plain(value);
        std::erase(plain, '\0');
        Check(decoded == plain);
      }
      if (page == pochta::SystemCodePage()) Check(DecodeHeaderWordsKeepingBroken(value) == decoded);
    } catch (const pochta::ConvertError&) {
    }
    Check(DecodeHeaderWordsKeepingBroken(value).find('\0') == std::string::npos);
  }

  // An RFC 2231 value in the label, whole and in two pieces, converts as the
  // text does; a quoted plain value comes back as it was sent.
  const int systemPage = pochta::SystemCodePage();
  const std::string split = std::string(label) + "''" + Escaped(text.substr(0, text.size() / 2));
  const std::string rest = Escaped(text.substr(text.size() / 2));
  const std::string whole = pochta::ParameterValue("text/plain; name*=" + split + rest, "name");
  const std::string pieces = pochta::ParameterValue("text/plain; name*0*=" + split + "; name*1*=" + rest, "name");
  if (PlainLabel(label)) {
    const std::string expected = pochta::ConvertFromCharset(text, label, systemPage).text;
    Check(whole == expected && pieces == expected);
  }
  Check(pochta::ParameterValue("text/plain; name=" + pochta::QuotedParameter(text), "name") ==
        pochta::CleanFileName(text));
  pochta::ParameterValue("text/plain; charset*=" + std::string(header), "charset");
  return 0;
}
