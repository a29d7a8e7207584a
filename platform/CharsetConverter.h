#pragma once
// Text from one character set to another, through the C library's iconv.
// Nothing is dropped and nothing fails: a character the target set lacks,
// and bytes that are no character of the source set, each become one
// replacement mark ("?", or U+FFFD when the target is a Unicode form), and
// the result counts them so that a caller can say once that text was lost.
// A converter keeps its iconv descriptors for its life, so keep one per
// direction for repeated work; it is for one thread at a time. It converts
// through a small block into room reserved but not filled ahead: faulting
// in fresh pages costs as much as the conversion (bench/charset_bench
// measures it next to a bare iconv loop). UTF-8 into UTF-8 or into a page
// of one byte per character goes by loops of our own, several times faster.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pochta {

struct ConvertedText {
  std::string text;
  std::size_t replaced = 0;  // characters that became the replacement mark
};

class CharsetConverter {
public:
  // Character sets by iconv's names ("UTF-8", "CP1251", "UTF-16LE"); a name
  // iconv does not know is taken as windows-1252.
  CharsetConverter(std::string_view from, std::string_view to);
  // Between code pages, by their IconvCharset names.
  CharsetConverter(int fromPage, int toPage);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  ConvertedText Convert(std::string_view text);
  // The converted text appended to `out`; returns how many characters became the mark.
  std::size_t ConvertAppending(std::string_view text, std::string& out);
  // The replacement mark in the target set.
  const std::string& Mark() const { return mark_; }

private:
  struct Descriptors;
  std::size_t BadCharacterLength(const char* at, std::size_t left);
  std::size_t MarkMalformedUtf8(std::string_view text, std::string& out) const;
  std::size_t Utf8ToSingleByte(std::string_view text, std::string& out) const;

  std::unique_ptr<Descriptors> descriptors_;
  std::string mark_;
  bool utf8ToUtf8_ = false;
  // A source with shift states (ISO-2022-JP, UTF-7) into a set that may lack
  // its characters goes through UTF-8: iconv backs up to before the shift
  // sequence when the target lacks a character, and the state would be lost.
  std::unique_ptr<CharsetConverter> toUtf8_, fromUtf8_;
  bool utf8KeepsMarks_ = false;  // the target holds U+FFFD, so the first step's marks stay uncounted
};

// Between two code pages, through a converter per direction that the
// calling thread keeps.
ConvertedText ConvertBetweenPages(std::string_view text, int fromPage, int toPage);

// Text that a message labels with a charset, into a code page. Labels are
// read as mail readers read them: case and the usual aliases do not matter,
// and a label for a subset names its superset that senders really use
// (ISO-8859-1 is read as windows-1252, GB2312 as GB18030, Shift_JIS as
// CP932, ks_c_5601-1987 as CP949). An empty label, US-ASCII and a name iconv
// does not know leave the bytes to tell: valid UTF-8 is read as UTF-8, any
// other text as the target page's own. Converters are kept per thread.
ConvertedText ConvertFromCharset(std::string_view text, std::string_view charset, int toPage);
// The same appended to `out`; returns how many characters became the mark.
std::size_t ConvertFromCharsetAppending(std::string_view text, std::string_view charset, int toPage,
                                        std::string& out);
// The iconv name a label is read by; empty when the bytes must tell.
std::string ReadableCharset(std::string_view charset);
// Bytes that are well-formed UTF-8 throughout (ASCII included).
bool IsValidUtf8(std::string_view text);

}  // namespace pochta
