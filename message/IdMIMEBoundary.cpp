#include "message/IdMIMEBoundary.h"

#include <map>
#include <optional>

#include "platform/ByteText.h"

using pochta::EqualsNoCase;
using pochta::IsBlank;
using pochta::SkipBlanks;

namespace {

// A parameter's name: up to "=", ";", a quote or a blank.
std::string_view TakeName(std::string_view& in) {
  std::size_t n = 0;
  while (n < in.size() && in[n] != '=' && in[n] != ';' && in[n] != '"' && !IsBlank(in[n])) ++n;
  const std::string_view name = in.substr(0, n);
  in.remove_prefix(n);
  return name;
}

// A quoted string up to its closing quote, a backslash taking the next byte
// as it is (to the end when the quote never closes); else the text up to
// ";" without the blanks at its end.
std::string TakeValue(std::string_view& in) {
  std::string value;
  if (!in.starts_with('"')) {
    const std::size_t end = in.find(';');
    value = pochta::TrimRight(in.substr(0, end));
    in.remove_prefix(end == pochta::npos ? in.size() : end);
    return value;
  }
  std::size_t i = 1;
  for (; i < in.size() && in[i] != '"'; ++i) {
    if (in[i] == '\\' && i + 1 < in.size()) ++i;
    value += in[i];
  }
  in.remove_prefix(i < in.size() ? i + 1 : i);
  return value;
}

// Past the next ";" outside quotes: what is left of a parameter that does
// not read as one.
void SkipToNextParameter(std::string_view& in) {
  bool quoted = false;
  std::size_t i = 0;
  for (; i < in.size() && (quoted || in[i] != ';'); ++i) {
    if (in[i] == '"') quoted = !quoted;
    else if (in[i] == '\\' && quoted) ++i;
  }
  in.remove_prefix(i < in.size() ? i + 1 : in.size());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = pochta::UpperAscii(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// An extended value (charset'language'text, %XX for a byte): the text with
// its bytes; `first` says whether the charset and language lead it.
std::string DecodeExtended(std::string_view value, bool first) {
  if (first) {
    const std::size_t charsetEnd = value.find('\'');
    const std::size_t languageEnd = charsetEnd == pochta::npos ? pochta::npos : value.find('\'', charsetEnd + 1);
    if (languageEnd != pochta::npos) value.remove_prefix(languageEnd + 1);
  }
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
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

void TIdMIMEBoundary::PushBoundary(std::string_view boundary) {
  if (boundary.empty()) return;
  if (!boundaries_.empty() && pochta::EqualsNoCase(boundaries_.back(), boundary)) return;
  boundaries_.emplace_back(boundary);
}

void TIdMIMEBoundary::PopBoundary() {
  if (!boundaries_.empty()) boundaries_.pop_back();
}

std::string TIdMIMEBoundary::CurrentBoundary() const { return boundaries_.empty() ? std::string() : boundaries_.back(); }

std::string TIdMIMEBoundary::BoundaryFromContentType(std::string_view contentType) {
  constexpr std::string_view parameter = "boundary";
  std::string_view in = contentType;
  // The media type. A parameter right after it without the ";" still
  // counts; anywhere else only a parameter of its own does: "boundary="
  // inside another value (a file name, say) would cut the rest of the
  // message at a line never sent.
  SkipBlanks(in);
  while (!in.empty() && in.front() != ';' && !IsBlank(in.front())) in.remove_prefix(1);
  std::optional<std::string> plain, extended;
  std::map<int, std::string> sections;  // of a value sent in numbered pieces
  for (;;) {
    SkipBlanks(in);
    if (in.starts_with(';')) {
      in.remove_prefix(1);
      continue;
    }
    if (in.empty()) break;
    const std::string_view name = TakeName(in);
    SkipBlanks(in);
    const bool named = !name.empty() && in.starts_with('=');
    if (named) {
      in.remove_prefix(1);
      SkipBlanks(in);
    }
    if (!named || name.size() < parameter.size() || !EqualsNoCase(name.substr(0, parameter.size()), parameter)) {
      SkipToNextParameter(in);
      continue;
    }
    const std::string value = TakeValue(in);
    SkipToNextParameter(in);
    std::string_view suffix = name.substr(parameter.size());
    if (suffix.empty()) {
      if (!plain) plain = value;
      continue;
    }
    if (suffix == "*") {
      if (!extended) extended = DecodeExtended(value, true);
      continue;
    }
    // "*N" or "*N*": piece N, its text encoded in the second form.
    if (!suffix.starts_with('*')) continue;
    suffix.remove_prefix(1);
    const bool encoded = suffix.ends_with('*');
    if (encoded) suffix.remove_suffix(1);
    const std::optional<int> number = pochta::ParseDecimal(suffix);
    if (!number || *number < 0 || suffix.starts_with('+')) continue;
    sections.try_emplace(*number, encoded ? DecodeExtended(value, *number == 0) : value);
  }
  std::string boundary;
  if (plain) {
    boundary = *plain;
  } else if (extended) {
    boundary = *extended;
  } else {
    // The pieces in order from 0, up to the first one missing.
    int next = 0;
    for (const auto& [number, piece] : sections) {
      if (number != next++) break;
      boundary += piece;
    }
  }
  return pochta::UpperCase(boundary);
}
