// ParseInternetDate and ReadDateTimePart on any text; a date that was read
// must also come back from its own formatted text.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "message/IdGlobal.h"

using pochta::DateTime;
using pochta::TryEncodeDate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool zoned = [] {
    setenv("TZ", "<+03>-3", 1);
    tzset();
    return true;
  }();
  (void)zoned;
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string rest = text;
  const DateTime part = ReadDateTimePart(rest);
  const DateTime local = ParseInternetDate(text);

  DateTime low = 0, high = 0;
  TryEncodeDate(1901, 1, 2, low);
  TryEncodeDate(9999, 12, 30, high);
  if (part >= low && part < high) {
    // Years from 1901 on: two-digit years and the year 1900 read differently by design.
    const std::string formatted = FormatInternetDate(local);
    const DateTime again = ParseInternetDate(formatted);
    const double seconds = (again - local) * 86400.0;
    if (seconds > 0.001 || seconds < -1.001) {
      std::fprintf(stderr, "round trip: %s -> %s\n", text.c_str(), formatted.c_str());
      abort();
    }
  }
  return 0;
}
