// HtmlToText on any bytes: it never fails, and what it gives is UTF-8 with
// no blank at a line's end and no empty line at either end.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/HtmlText.h"
#include "platform/CharsetConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = HtmlToText(std::string_view(reinterpret_cast<const char*>(data), size));
  const char* fault = nullptr;
  if (!pochta::IsValidUtf8(text)) fault = "not UTF-8";
  if (!text.empty() && (text.front() == '\n' || text.back() == '\n')) fault = "an empty line at an end";
  for (std::size_t end = text.find('\n'); end != std::string::npos && !fault; end = text.find('\n', end + 1))
    if (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) fault = "a blank at a line's end";
  if (fault) {
    std::fprintf(stderr, "%s:\n%s\n", fault, text.c_str());
    abort();
  }
  return 0;
}
