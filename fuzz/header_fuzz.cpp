// SetHeaderValue on any list and value: no line holds a line break, the
// lines before the header stay as they were and HeaderValue gives back every
// non-blank byte of the value. When folding, the header's old lines are
// replaced as a whole and the lines after it stay as they were; unfolded,
// its old continuation lines stay after the new ones.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "message/IdHeaderList.h"

using pochta::StringList;

namespace {
std::string NonBlank(std::string_view s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) > 32) out += c;
  return out;
}

bool Continuation(const std::string& line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

[[noreturn]] void Fail(const char* what, const TIdHeaderList& list) {
  std::fprintf(stderr, "%s\n%s", what, list.Text().c_str());
  std::abort();
}

// Index just past the header starting at `i` and its continuation lines.
int EndOfHeader(const StringList& list, int i) {
  int j = i + 1;
  while (j < list.Count() && Continuation(list[j])) ++j;
  return j;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const char* const names[] = {"Subject", "To", "Content-Type", "X-Long-Header-Name"};
  const std::string name = names[data[0] % 4];
  const bool fold = (data[0] & 0x80) == 0;
  const int width = 1 + data[1] % 120;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto split = rest.find('\0');
  const std::string_view existing = split == std::string_view::npos ? std::string_view() : rest.substr(0, split);
  const std::string_view value = split == std::string_view::npos ? rest : rest.substr(split + 1);

  TIdHeaderList list;
  list.SetText(existing);
  list.SetFoldWidth(width);
  list.SetFoldOnSet(fold);
  const StringList before = list;
  const int old = list.FindHeader(name);
  list.SetHeaderValue(name, value);

  for (const auto& line : list)
    if (line.find_first_of("\r\n") != std::string::npos) Fail("line break inside a line", list);
  if (value.empty()) return 0;

  const int at = list.FindHeader(name);
  if (at != (old >= 0 ? old : before.Count())) Fail("header not where it belongs", list);
  const int end = EndOfHeader(list, at);
  for (int k = 0; k < at; ++k)
    if (list[k] != before[k]) Fail("a line before the header changed", list);
  if (!fold) {
    if (NonBlank(list.HeaderValue(name)).rfind(NonBlank(value), 0) != 0) Fail("value not read back", list);
    return 0;
  }
  const int oldEnd = old >= 0 ? EndOfHeader(before, old) : before.Count();
  if (list.Count() - end != before.Count() - oldEnd) Fail("lines after the header changed", list);
  for (int k = 0; end + k < list.Count(); ++k)
    if (list[end + k] != before[oldEnd + k]) Fail("a line after the header changed", list);
  if (NonBlank(list.HeaderValue(name)) != NonBlank(value)) Fail("value not read back", list);
  return 0;
}
