/*
 * Parses and builds pieces of MIME header text: boundary-line tests, parameter lookup and removal
 * in header values, quoting and cleaning of file names, and small media-type and encoding checks.
 * ParameterValue walks a value one parameter at a time using the unnamed-namespace helpers
 * TakeName, TakeValue and SkipToNextParameter. Each of these consumes from the front of a
 * string_view passed by reference, so the order of calls decides what is read next. DecodeExtended
 * turns %XX escapes into bytes before the caller converts them from their charset. No function
 * keeps state between calls.
 */
#include "message/MimeSyntax.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "message/IdHeaderList.h"
#include "platform/ByteText.h"
#include "platform/CharsetConverter.h"
#include "platform/CodePage.h"

namespace pochta {

namespace {

// A parameter's name: up to "=", ";", a quote or a blank.
std::string_view TakeName(std::string_view& in) {
  // Stops at a blank too, so the caller's SkipBlanks can still find an "=" after "name =".
  std::size_t n = 0;
  while (n < in.size() && in[n] != '=' && in[n] != ';' && in[n] != '"' && !IsBlank(in[n])) ++n;
  const std::string_view name = in.substr(0, n);
  in.remove_prefix(n);
  return name;
}

// A quoted string (see Unquote), or the text up to ";" without the blanks
// at its end.
std::string TakeValue(std::string_view& in) {
  // With no ";" left, find gives npos, substr takes the whole rest and all of it is consumed; a
  // ";" that is found is left in place for the caller.
  if (!in.starts_with('"')) {
    const std::size_t end = in.find(';');
    std::string value(TrimRight(in.substr(0, end)));
    in.remove_prefix(end == npos ? in.size() : end);
    return value;
  }
  std::string value;
  std::size_t i = 1;
  // A backslash takes the next character as it is: the quoted text a\"b gives a"b. The loop stops
  // at the closing quote or at the end.
  for (; i < in.size() && in[i] != '"'; ++i) {
    if (in[i] == '\\' && i + 1 < in.size()) ++i;
    value += in[i];
  }
  // Steps past the closing quote when there is one; an unclosed quote consumes everything.
  in.remove_prefix(i < in.size() ? i + 1 : i);
  return value;
}

// Past the next ";" outside quotes: what is left of a parameter that does
// not read as one.
void SkipToNextParameter(std::string_view& in) {
  bool quoted = false;
  std::size_t i = 0;
  // A ";" inside quotes does not end the parameter, and a backslash inside quotes skips the next
  // character so that \" does not close them.
  for (; i < in.size() && (quoted || in[i] != ';'); ++i) {
    if (in[i] == '"') quoted = !quoted;
    else if (in[i] == '\\' && quoted) ++i;
  }
  in.remove_prefix(i < in.size() ? i + 1 : in.size());
}

// Returns -1 for a character that is not a hex digit, which DecodeExtended uses to keep a "%"
// literally.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpperAscii(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// An extended value (charset'language'text, %XX for a byte): the text's
// bytes; `charset`, when given, takes the charset that leads it.
std::string DecodeExtended(std::string_view value, std::string* charset) {
  if (charset) {
    // The charset is split off only when both apostrophes are present; otherwise the whole value
    // is decoded as text and `charset` is left unchanged. Example: utf-8'en'a%20b gives the
    // charset "utf-8" and the text "a b".
    const std::size_t charsetEnd = value.find('\'');
    const std::size_t languageEnd = charsetEnd == npos ? npos : value.find('\'', charsetEnd + 1);
    if (languageEnd != npos) {
      *charset = value.substr(0, charsetEnd);
      value.remove_prefix(languageEnd + 1);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A "%" needs two more characters, both hex digits; otherwise it is copied as it is, so "%zz",
    // or "%4" at the end, stays literal.
    const int high = value[i] == '%' && i + 2 < value.size() ? HexDigit(value[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(value[i + 2]) : -1;
    if (low < 0) {
      text += value[i];
      continue;
    }
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return text;
}

}  // namespace

std::string_view TrimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool IsBoundaryLine(std::string_view line, std::string_view boundary) {
  if (boundary.empty()) return false;
  line = TrimLineEnd(line);
  // The length must be exact. For the boundary "b1", "--b1" followed by blanks or TABs trims to 4
  // = 2 + 2 and matches, while "--b1--" is 6 long and never counts as an opening line.
  return line.size() == boundary.size() + 2 && line.starts_with("--") && EqualsNoCase(line.substr(2), boundary);
}

bool IsClosingBoundaryLine(std::string_view line, std::string_view boundary) {
  if (boundary.empty()) return false;
  line = TrimLineEnd(line);
  // For the boundary "b1", "--b1--" is 6 = 2 + 4 long and has "--" at both ends.
  return line.size() == boundary.size() + 4 && line.starts_with("--") && line.ends_with("--") &&
         EqualsNoCase(line.substr(2, boundary.size()), boundary);
}

std::string CleanFileName(std::string_view name) {
  std::string clean;
  for (const char c : name)
    if (c != '\r' && c != '\n' && c != '\0') clean += c;
  return clean;
}

std::string QuotedParameter(std::string_view value) {
  std::string quoted = "\"";
  for (const char c : CleanFileName(value)) {
    // Escapes follow the cleaning step, so a"b comes out as "a\"b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string ParameterValue(std::string_view value, std::string_view name) {
  std::string_view in = value;
  SkipBlanks(in);
  while (!in.empty() && in.front() != ';' && !IsBlank(in.front())) in.remove_prefix(1);  // the media type
  std::optional<std::string> plain, extended;
  std::string extendedCharset, sectionsCharset;
  std::map<int, std::string> sections;  // of a value sent in numbered pieces
  for (;;) {
    SkipBlanks(in);
    if (in.starts_with(';')) {
      in.remove_prefix(1);
      continue;
    }
    if (in.empty()) break;
    const std::string_view found = TakeName(in);
    SkipBlanks(in);
    // A name that is not followed by "=" is not a parameter and is skipped.
    const bool named = !found.empty() && in.starts_with('=');
    if (named) {
      in.remove_prefix(1);
      SkipBlanks(in);
    }
    // A prefix comparison lets "name*", "name*0" and "name*1*" through to the suffix checks. For
    // the name "filename", the found name "filename*1*" leaves the suffix "*1*".
    if (!named || found.size() < name.size() || !EqualsNoCase(found.substr(0, name.size()), name)) {
      SkipToNextParameter(in);
      continue;
    }
    const std::string text = TakeValue(in);
    SkipToNextParameter(in);
    std::string_view suffix = found.substr(name.size());
    if (suffix.empty()) {
      // Only the first occurrence is kept; later duplicates are ignored.
      if (!plain) plain = text;
      continue;
    }
    if (suffix == "*") {
      if (!extended) extended = DecodeExtended(text, &extendedCharset);
      continue;
    }
    // "*N" or "*N*": piece N, its text encoded in the second form.
    if (!suffix.starts_with('*')) continue;
    suffix.remove_prefix(1);
    // For the suffix "*1*", this gives encoded = true and leaves "1" to parse.
    const bool encoded = suffix.ends_with('*');
    if (encoded) suffix.remove_suffix(1);
    const std::optional<int> number = ParseDecimal(suffix);
    // A number that ParseDecimal rejects, a negative number or one written with a leading "+" does
    // not make a piece.
    if (!number || *number < 0 || suffix.starts_with('+')) continue;
    // The first copy of each piece number wins. Only piece 0 records a charset, and only when it
    // is encoded.
    if (!sections.contains(*number))
      sections.emplace(*number, encoded ? DecodeExtended(text, *number == 0 ? &sectionsCharset : nullptr) : text);
  }
  // A plain value wins over an extended value and over numbered pieces when more than one is sent.
  if (plain) return *plain;
  // Converted whole, so that a character may be split between pieces.
  if (extended) return ConvertFromCharset(*extended, extendedCharset, SystemCodePage()).text;
  // The pieces in order from 0, up to the first one missing.
  std::string joined;
  int next = 0;
  for (const auto& [number, piece] : sections) {
    // The map iterates in ascending order. With pieces 0, 1 and 3, pieces 0 and 1 are joined and
    // piece 3 is dropped.
    if (number != next++) break;
    joined += piece;
  }
  // With no pieces at all, the result is "" and no conversion is done.
  return sections.empty() ? joined : ConvertFromCharset(joined, sectionsCharset, SystemCodePage()).text;
}

std::string WithoutParameter(std::string_view value, std::string_view name) {
  // The pieces between semicolons outside double quotes; the first is the
  // value itself and always stays.
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t start = 0;
  // Inside quotes a backslash skips the next character, so an escaped quote does not end the
  // quoting and a ";" there does not split the value.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '"') {
      quoted = !quoted;
    } else if (value[i] == '\\' && quoted) {
      ++i;
    } else if (value[i] == ';' && !quoted) {
      pieces.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(value.substr(std::min(start, value.size())));
  std::string kept(pieces[0]);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::size_t equals = pieces[i].find('=');
    // A piece without "=" is kept. The name before "=" is trimmed and compared ignoring case.
    if (equals != std::string_view::npos && EqualsNoCase(Trim(pieces[i].substr(0, equals)), name)) continue;
    kept += ';';
    kept += pieces[i];
  }
  std::string_view result = TrimLineEnd(kept);
  while (result.ends_with(';')) result = TrimLineEnd(result.substr(0, result.size() - 1));
  return std::string(result);
}

std::string_view TextAfterKey(std::string_view value, std::string_view key) {
  const std::size_t at = FindNoCase(value, key);
  if (at == npos) return {};
  // The +1 skips the one character after the key. In "name=a.txt" with the key "name", from = 0 +
  // 4 + 1 = 5, which gives "a.txt".
  const std::size_t from = at + key.size() + 1;
  return from >= value.size() ? std::string_view() : value.substr(from);
}

std::string Unquote(std::string_view quoted) {
  std::string value;
  // Starts at index 1, taking the first character to be the opening quote.
  for (std::size_t i = 1; i < quoted.size(); ++i) {
    if (quoted[i] == '"') break;
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    value += quoted[i];
  }
  return value;
}

std::string AsNameValue(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return std::string(line.substr(0, colon)) + "=" + std::string(value);
}

bool HoldsNoText(std::string_view contentType) {
  // "image/png; name=x" gives the major type "image", so the result is true. "text/plain" and
  // "multipart/mixed" give false.
  const std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
  const std::size_t slash = type.find('/');
  if (slash == std::string_view::npos) return false;  // no type, or none that can be told
  const std::string_view major = Trim(type.substr(0, slash));
  return !EqualsNoCase(major, "text") && !EqualsNoCase(major, "multipart");
}

bool EncodesAsAWhole(std::string_view transferEncoding) {
  const std::string_view encoding = Trim(transferEncoding);
  return EqualsNoCase(encoding, "base64") || EqualsNoCase(encoding, "quoted-printable");
}

StringList FoldedPartHeader(std::string_view name, std::string_view value) {
  TIdHeaderList folder;
  // The folding is done by TIdHeaderList's FoldHeaderLine, the same folder used for a message's
  // own header.
  return *folder.FoldHeaderLine(std::string(name) + ": " + std::string(value));
}

}  // namespace pochta
