#include "coders/IdCoderHeader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "coders/IdCoderMIME.h"
#include "message/IdEMailAddress.h"
#include "message/IdGlobal.h"
#include "platform/ByteText.h"
#include "platform/CharsetConverter.h"
#include "platform/CodePage.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr int kMaxColumns = 75;

bool IsHeaderWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool AlwaysEncoded(unsigned char c) { return c < 32 || c > 126; }
bool IsSpecial(unsigned char c, std::string_view specials) {
  return specials.find(static_cast<char>(c)) != std::string_view::npos;
}

bool NeedsEncoding(std::string_view word, std::string_view specials) {
  return std::any_of(word.begin(), word.end(), [&](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return AlwaysEncoded(c) || IsSpecial(c, specials);
  });
}

// Writes one run as encoded words, each at most 75 columns from its "=?".
class RunWriter {
public:
  RunWriter(std::string& out, std::string_view charSet, char encoding, std::string_view specials)
      : out_(out), specials_(specials), quoted_(encoding == 'Q' || encoding == 'q') {
    begin_ = "=?";
    begin_ += charSet;
    begin_ += '?';
    begin_ += encoding;
    begin_ += '?';
  }

  void Write(std::string_view run) {
    out_ += begin_;
    StartWord();
    if (quoted_)
      WriteQuoted(run);
    else
      WriteBase64(run);
    out_ += "?=";
  }

  // ISO-2022-JP text: every encoded word must stand alone, since a reader
  // converts each one by itself. Words are split only between characters,
  // each opens and closes its own double-byte stretch, and a word is measured
  // with the closing escape it will get.
  void WriteJis(std::string_view run) {
    constexpr std::string_view kToDouble = "\x1b$B", kToSingle = "\x1b(B";
    std::vector<std::string> words;
    std::string word;           // without the escape that closes it
    bool wordDouble = false;    // the word ends inside a double-byte stretch
    bool doubleByte = false;    // the run's mode at the next character
    auto closed = [&] { return wordDouble ? word + std::string(kToSingle) : word; };
    for (std::size_t i = 0; i < run.size();) {
      std::size_t length = doubleByte ? 2 : 1;
      if (run[i] == '\x1b' && i + 2 < run.size()) {
        const std::string_view escape = run.substr(i, 3);
        if (escape == kToDouble || escape == kToSingle) {
          // Written with the next character, so that no word holds an empty stretch.
          doubleByte = escape == kToDouble;
          i += 3;
          continue;
        }
        length = 3;  // any other escape travels as it is, outside a stretch
        doubleByte = false;
      }
      const std::string_view character = run.substr(i, std::min(length, run.size() - i));
      auto piece = [&](bool open) {
        std::string p;
        if (open != doubleByte) p = doubleByte ? kToDouble : kToSingle;
        p += character;
        return p;
      };
      const std::string next = piece(wordDouble);
      std::string longer = word + next;
      if (doubleByte) longer += kToSingle;
      if (!word.empty() && Width(longer) > kMaxColumns) {
        words.push_back(closed());
        word = piece(false);
      } else {
        word += next;
      }
      wordDouble = doubleByte;
      i += character.size();
    }
    if (!word.empty()) words.push_back(closed());
    for (std::size_t k = 0; k < words.size(); ++k) {
      if (k > 0) out_ += "\r\n\t";
      Write(words[k]);
    }
  }

private:
  // Columns of one encoded word holding these bytes, from "=?" to "?=".
  int Width(std::string_view bytes) const {
    int width = static_cast<int>(begin_.size()) + 2;
    if (!quoted_) return width + static_cast<int>((bytes.size() + 2) / 3 * 4);
    for (char ch : bytes) width += QuotedWidth(static_cast<unsigned char>(ch));
    return width;
  }

  int QuotedWidth(unsigned char c) const {
    if (c == ' ') return 1;
    return AlwaysEncoded(c) || IsSpecial(c, specials_) || c == '=' || c == '?' || c == '_' ? 3 : 1;
  }

  void StartWord() {
    column_ = static_cast<int>(begin_.size()) + 2;
    empty_ = true;
  }

  // A word that already holds something is closed when the piece would not fit.
  void Fit(int width) {
    if (column_ + width > kMaxColumns && !empty_) {
      out_ += "?=\r\n\t";
      out_ += begin_;
      StartWord();
    }
    column_ += width;
    empty_ = false;
  }

  // Both encodings close a word only between characters of the system code
  // page: a reader decodes each word by itself, and half a character in
  // each would be two wrong ones.
  void WriteQuoted(std::string_view run) {
    for (std::size_t i = 0; i < run.size();) {
      const std::size_t length = pochta::CharLength(run, i);
      int width = 0;
      for (std::size_t k = i; k < i + length; ++k) width += QuotedWidth(static_cast<unsigned char>(run[k]));
      Fit(width);
      for (std::size_t k = i; k < i + length; ++k) {
        const auto c = static_cast<unsigned char>(run[k]);
        if (c == ' ') {
          out_ += '_';
        } else if (QuotedWidth(c) == 3) {
          out_ += '=';
          out_ += kHex[c >> 4];
          out_ += kHex[c & 15];
        } else {
          out_ += run[k];
        }
      }
      i += length;
    }
  }

  void WriteBase64(std::string_view run) {
    std::size_t start = 0;
    for (std::size_t end = 0; end < run.size();) {
      const std::size_t length = pochta::CharLength(run, end);
      if (end > start && Width(run.substr(start, end + length - start)) > kMaxColumns) {
        WriteBase64Bytes(run.substr(start, end - start));
        out_ += "?=\r\n\t";
        out_ += begin_;
        start = end;
      }
      end += length;
    }
    WriteBase64Bytes(run.substr(start));
  }

  void WriteBase64Bytes(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
      unsigned char b[3] = {0, 0, 0};
      for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<unsigned char>(bytes[i + k]);
      out_ += Base64Alphabet[b[0] >> 2];
      out_ += Base64Alphabet[((b[0] << 4) | (b[1] >> 4)) & 63];
      out_ += n > 1 ? Base64Alphabet[((b[1] << 2) | (b[2] >> 6)) & 63] : '=';
      out_ += n > 2 ? Base64Alphabet[b[2] & 63] : '=';
    }
  }

  std::string& out_;
  std::string_view specials_;
  bool quoted_;
  std::string begin_;
  int column_ = 0;
  bool empty_ = true;
};

std::string DecodeQuotedWord(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < encoded.size()) {
      std::string hex = "$";
      hex += encoded.substr(i + 1, 2);
      out += static_cast<char>(pochta::RequireDecimalOrHex(hex));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Padding and anything outside the alphabet are skipped; a last group of
// two or three characters gives its one or two bytes, so that a word cut
// inside a character hands back exactly the bytes it holds.
std::string DecodeBase64Word(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size() / 4 * 3 + 2);
  unsigned bits = 0;
  int held = 0;
  for (const char c : encoded) {
    const std::uint8_t v = Base64DecodeTable[static_cast<unsigned char>(c)];
    if (v == 255) continue;
    bits = (bits << 6) | v;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;
}

}  // namespace

void DefaultHeaderCharSet(TTransfer& transfer, char& encoding, std::string& charSet) {
  DefaultHeaderCharSet(SystemLanguageGroup(), pochta::SystemCodePage(), transfer, encoding, charSet);
}

void DefaultHeaderCharSet(int languageGroup, TTransfer& transfer, char& encoding, std::string& charSet) {
  DefaultHeaderCharSet(languageGroup, 1252, transfer, encoding, charSet);
}

void DefaultHeaderCharSet(int languageGroup, int codePage, TTransfer& transfer, char& encoding,
                          std::string& charSet) {
  transfer = bit8;
  encoding = 'B';
  const bool doubleByteLanguage = languageGroup >= 0 && languageGroup <= 3;
  if (codePage == 65001) {
    charSet = "UTF-8";
    if (!doubleByteLanguage) encoding = 'Q';
    return;
  }
  switch (languageGroup) {
    case 0:
      charSet = "GB2312";
      break;
    case 1:
      charSet = "Big5";
      break;
    case 2:
      charSet = "ISO-2022-JP";
      transfer = iso2022jp;
      break;
    case 3:
      charSet = "EUC-KR";
      break;
    default:
      // The Latin-1 label where it is true, as most readers know it best.
      charSet = codePage == 1252 ? "ISO-8859-1" : pochta::MimeCharset(codePage);
      encoding = 'Q';
      break;
  }
}

std::string EncodeHeaderWords(std::string_view text, std::string_view specials, char encoding,
                              TTransfer transfer, std::string_view charSet) {
  std::string converted;
  std::string_view s = text;
  if (transfer == iso2022jp) {
    converted = ShiftJisToJis(text);
    s = converted;
  }
  if (encoding == '8') return std::string(s);

  std::string out;
  RunWriter runs(out, charSet, encoding, specials);
  auto writeRun = [&](std::string_view run) {
    if (transfer == iso2022jp)
      runs.WriteJis(run);
    else
      runs.Write(run);
  };
  constexpr std::size_t kClosed = std::string_view::npos;
  std::size_t runStart = kClosed;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t spaceStart = pos;
    while (pos < s.size() && IsHeaderWhitespace(static_cast<unsigned char>(s[pos]))) ++pos;
    const std::size_t wordStart = pos;
    while (pos < s.size() && !IsHeaderWhitespace(static_cast<unsigned char>(s[pos]))) ++pos;
    if (NeedsEncoding(s.substr(wordStart, pos - wordStart), specials)) {
      // The whitespace between two encoded words is encoded with them.
      if (runStart == kClosed) {
        out += s.substr(spaceStart, wordStart - spaceStart);
        runStart = wordStart;
      }
    } else {
      if (runStart != kClosed) {
        writeRun(s.substr(runStart, spaceStart - runStart));
        runStart = kClosed;
      }
      out += s.substr(spaceStart, pos - spaceStart);
    }
  }
  if (runStart != kClosed) writeRun(s.substr(runStart));
  return out;
}

std::string EncodeAddressItem(const TIdEMailAddressItem& item, char encoding, TTransfer transfer,
                              std::string_view charSet) {
  const std::string& name = item.Name();
  if (name.empty()) return item.Address();
  std::string shown;
  const bool plain = std::none_of(name.begin(), name.end(),
                                  [](char c) { return AlwaysEncoded(static_cast<unsigned char>(c)); });
  if (!plain) {
    shown = EncodeHeaderWords(name, AddressSpecials, encoding, transfer, charSet);
  } else {
    shown = '"';
    for (const char c : name) {
      if (c == '\\' || c == '"') shown += '\\';
      shown += c;
    }
    shown += '"';
  }
  return shown + " <" + item.Address() + ">";
}

std::string EncodeAddressList(const TIdEMailAddressList& list, char encoding, TTransfer transfer,
                              std::string_view charSet) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0) out += ", ";
    out += EncodeAddressItem(list.Items(i), encoding, transfer, charSet);
  }
  return out;
}

namespace {
struct EncodedWord {
  std::string_view charset;
  char letter = 0;
  std::string_view text;
  std::size_t end = 0;  // just past the closing "?="
};

// The encoded word that starts at `at` ("=?"), if one does: a charset
// without blanks, B or Q, and text up to "?=" that holds no line break and
// no other word's start (neither appears in a well-formed word, and a
// word that runs into the next one is none).
std::optional<EncodedWord> WordAt(std::string_view text, std::size_t at) {
  using pochta::npos;
  const std::size_t charsetEnd = text.find('?', at + 2);
  if (charsetEnd == npos || charsetEnd == at + 2 || charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?')
    return std::nullopt;
  EncodedWord word;
  word.charset = text.substr(at + 2, charsetEnd - at - 2);
  if (std::any_of(word.charset.begin(), word.charset.end(), [](char c) { return pochta::IsBlank(c) || c == '='; }))
    return std::nullopt;
  word.letter = pochta::UpperAscii(text[charsetEnd + 1]);
  if (word.letter != 'B' && word.letter != 'Q') return std::nullopt;
  const std::size_t textAt = charsetEnd + 3;
  const std::size_t close = text.find("?=", textAt);
  if (close == npos) return std::nullopt;
  word.text = text.substr(textAt, close - textAt);
  if (word.text.find_first_of("\r\n") != npos || word.text.find("=?") != npos) return std::nullopt;
  word.end = close + 2;
  return word;
}

bool OnlyFoldingSpace(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Text outside encoded words, as a mail program that writes 8-bit headers
// sends it: valid UTF-8 is read as UTF-8, anything else as the page's own.
std::size_t AppendBareText(std::string_view text, int codePage, std::string& out) {
  if (codePage == 65001 || !pochta::IsValidUtf8(text)) {
    out += text;
    return 0;
  }
  return pochta::ConvertFromCharsetAppending(text, "UTF-8", codePage, out);
}

std::string DecodeWords(std::string_view input, int codePage, bool keepBroken, std::size_t* lost) {
  std::size_t replaced = 0;
  using pochta::npos;
  std::string out;
  // The bytes of adjacent words in one charset are converted together: a
  // sender may split a character between two words.
  std::string_view runCharset;
  std::string runBytes;
  auto flush = [&] {
    if (!runBytes.empty()) replaced += ConvertMailText(runBytes, runCharset, codePage, out);
    runBytes.clear();
  };
  bool afterWord = false;
  std::size_t done = 0;
  for (std::size_t at = input.find("=?"); at != npos; at = input.find("=?", at + 2)) {
    const std::optional<EncodedWord> word = WordAt(input, at);
    if (!word) continue;
    std::string bytes;
    try {
      bytes = word->letter == 'Q' ? DecodeQuotedWord(word->text) : DecodeBase64Word(word->text);
    } catch (const pochta::ConvertError&) {
      // Kept as the sender's text when asked; the words around it are still read.
      if (!keepBroken) throw;
      continue;
    }
    // Blanks and line breaks between two encoded words are no text.
    const std::string_view between = input.substr(done, at - done);
    if (!afterWord || !OnlyFoldingSpace(between)) {
      flush();
      replaced += AppendBareText(between, codePage, out);
    }
    if (!runBytes.empty() && !pochta::EqualsNoCase(word->charset, runCharset)) flush();
    runCharset = word->charset;
    runBytes += bytes;
    afterWord = true;
    done = word->end;
    at = done - 2;
  }
  flush();
  replaced += AppendBareText(input.substr(done), codePage, out);
  std::erase(out, '\0');
  if (lost) *lost += replaced;
  return out;
}
}  // namespace

std::string DecodeHeaderWords(std::string_view input) { return DecodeHeaderWords(input, pochta::SystemCodePage()); }

std::string DecodeHeaderWords(std::string_view input, int codePage) {
  return DecodeWords(input, codePage, false, nullptr);
}

std::string DecodeHeaderWordsKeepingBroken(std::string_view input, std::size_t* lost) {
  return DecodeWords(input, pochta::SystemCodePage(), true, lost);
}
