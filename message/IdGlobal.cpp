#include "message/IdGlobal.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <system_error>

#include "net/IdException.h"
#include "platform/CodePage.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace {
constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDayNamesUpper = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr std::array<std::string_view, 12> kMonthNamesUpper = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A decimal number: at most one sign, then digits only, within 32 bits.
bool ReadDecimal(std::string_view text, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // from_chars would take a second sign itself.
  if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
  std::uint64_t magnitude = 0;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(text.data() + i, last, magnitude);
  const std::uint64_t limit = std::uint64_t{std::numeric_limits<int>::max()} + (negative ? 1 : 0);
  if (ec != std::errc() || end != last || magnitude > limit) return false;
  const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
  value = static_cast<int>(negative ? -signedMagnitude : signedMagnitude);
  return true;
}

int DecimalOr(std::string_view text, int fallback) {
  int value = 0;
  return ReadDecimal(text, value) ? value : fallback;
}

// Trail bytes of every double-byte page lie at 0x40 and above, so a quote,
// bracket or blank after a stray lead byte is never taken as its trail.
std::size_t CharLength(std::string_view text, std::size_t i, int codePage) {
  return IsLeadByte(codePage, static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                 static_cast<unsigned char>(text[i + 1]) >= 0x40
             ? 2
             : 1;
}

int SystemPageForSearch() {
  // Chosen once: the code page only matters when it has lead bytes.
  static const int page = SystemHasLeadBytes() ? SystemCodePage() : 0;
  return page;
}

// The temporary folder, the search of FindText and the language are read
// when the program starts, before anyone can change the environment.
[[maybe_unused]] const bool kReadAtStartUp = [] {
  TempFolder();
  FindText("", "");
  SystemLanguageGroup();
  return true;
}();

DateTime MinutesAsTime(long minutes) {
  // The same arithmetic as TryEncodeTime, so whole minutes compare equal.
  return static_cast<double>(minutes) * 60000.0 / kMillisecondsPerDay;
}
}  // namespace

std::string SplitOff(std::string& text, std::string_view delimiter, bool deleteFromText, bool caseSensitive) {
  std::size_t at = std::string::npos;
  if (!delimiter.empty()) {
    // A plain find also covers the one-byte NUL delimiter byte by byte.
    at = caseSensitive ? text.find(delimiter) : UpperCase(text).find(UpperCase(delimiter));
  }
  if (at == std::string::npos) {
    std::string whole = text;
    if (deleteFromText) text.clear();
    return whole;
  }
  std::string head = text.substr(0, at);
  if (deleteFromText) text.erase(0, at + delimiter.size());
  return head;
}

std::size_t FindTextInCodePage(std::string_view sought, std::string_view text, int codePage) {
  if (sought.empty()) return 0;
  if (!IsDoubleBytePage(codePage)) return Pos(sought, text);
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i, codePage)) {
    if (text.substr(i, sought.size()) == sought) return i + 1;
  }
  return 0;
}

std::size_t FindText(std::string_view sought, std::string_view text) {
  return FindTextInCodePage(sought, text, SystemPageForSearch());
}

std::size_t CharLengthAt(std::string_view text, std::size_t i) {
  return CharLength(text, i, SystemPageForSearch());
}

std::size_t FindFirstOf(std::string_view set, std::string_view text) {
  const int page = SystemPageForSearch();
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i, page)) {
    if (set.find(text[i]) != std::string_view::npos) return i + 1;
  }
  return 0;
}

int IndexInTexts(std::string_view text, std::span<const std::string_view> texts, bool caseSensitive) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (caseSensitive ? texts[i] == text : SameText(texts[i], text)) return static_cast<int>(i);
  }
  return -1;
}

int IndexInTexts(std::string_view text, std::initializer_list<std::string_view> texts, bool caseSensitive) {
  return IndexInTexts(text, std::span<const std::string_view>(texts.begin(), texts.size()), caseSensitive);
}

std::size_t FindInMemory(std::string_view sought, const void* memory, std::size_t size) {
  if (sought.empty() || memory == nullptr || sought.size() > size) return 0;
  const std::string_view block(static_cast<const char*>(memory), size);
  const std::size_t at = block.find(sought);
  return at == std::string_view::npos ? 0 : at + 1;
}

void SplitCommaList(StringList& list, std::string_view text) {
  list.Clear();
  std::size_t itemStart = 0;
  int quotes = 0;  // double quotes seen since the start of the current item
  auto addItem = [&](std::size_t end) {
    std::string item = Trim(text.substr(itemStart, end - itemStart));
    if (!item.empty()) list.Add(std::move(item));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      ++quotes;
    } else if (text[i] == ',' && quotes != 1) {
      addItem(i);
      itemStart = i + 1;
      quotes = 0;
    }
  }
  addItem(text.size());
}

const std::string& TempFolder() {
  static const std::string folder = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string f = dir && *dir ? dir : "/tmp";
    if (f.back() != '/') f += '/';
    return f;
  }();
  return folder;
}

std::string NewTempFileName(const std::string& folder) {
  std::string path = folder.empty() ? TempFolder() : folder;
  if (path.back() != '/') path += '/';
  path += "PochXXXXXX";
  // mkstemp opens with O_CREAT | O_EXCL and mode 0600: it never follows a
  // link placed at the name and never hands out a name someone else holds.
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    const int error = errno;
    throw EIdException(FormatTexts("Cannot create temporary file in \"%s\". %s",
                                   {path.substr(0, path.size() - 10), std::system_category().message(error)}));
  }
  close(fd);
  return path;
}

int LanguageGroupOf(std::string_view language, std::string_view territory) {
  if (language == "zh") return territory == "CN" || territory == "SG" ? 0 : 1;
  if (language == "ja") return 2;
  if (language == "ko") return 3;
  return 4;
}

int SystemLanguageGroup() {
  static const int group = LanguageGroupOf(SystemLocaleInfo().language, SystemLocaleInfo().territory);
  return group;
}

int DayNumber(std::string_view text) {
  const int i = IndexInTexts(UpperCase(text), std::span<const std::string_view>(kDayNamesUpper));
  return i + 1;
}

int MonthNumber(std::string_view text) {
  const int i = IndexInTexts(UpperCase(text), std::span<const std::string_view>(kMonthNamesUpper));
  return i + 1;
}

DateTime LocalUtcOffset() {
  tzset();
  const time_t now = time(nullptr);
  tm local{};
  if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr || local.tm_isdst < 0)
    throw EIdFailedToRetreiveTimeZoneInfo();
  // tm_gmtoff already holds the daylight shift when tm_isdst says it is in
  // force; the bias is whole minutes, UTC = local time + bias.
  const long bias = -local.tm_gmtoff / 60;
  const DateTime offset = MinutesAsTime(bias < 0 ? -bias : bias);
  return bias > 0 ? -offset : offset;
}

std::string FormatZoneOffset(DateTime offset, bool useGMT) {
  if (offset == 0 && useGMT) return "GMT";
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(std::fabs(offset), hour, minute, second, millisecond);
  std::string zone = Format(" %.2d%.2d", hour, minute);
  zone[0] = offset < 0 ? '-' : '+';
  return zone;
}

std::string FormatInternetDate(DateTime value, bool useGMT) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(value, hour, minute, second, millisecond);
  const std::string time = Format("%.2d:%.2d:%.2d", hour, minute, second);
  const std::string zone = FormatZoneOffset(LocalUtcOffset(), useGMT);
  return Format("%s, %d %s %d %s %s", kDayNames[static_cast<std::size_t>(DayOfWeek(value) - 1)], day,
                kMonthNames[static_cast<std::size_t>(month - 1)], year, time.c_str(), zone.c_str());
}

DateTime ReadDateTimePart(std::string& s) {
  s = Trim(s);
  if (s.empty()) return 0;

  if (DayNumber(s.substr(0, 3)) > 0) {
    SplitOff(s, " ");
    s = TrimLeft(s);
  }

  const std::size_t dash = Pos("-", s);
  const std::size_t blank = Pos(" ", s);
  const std::string separator = dash >= 2 && blank > 0 && dash < blank ? "-" : " ";

  int day = 1, month = 0;
  auto readDay = [&] {
    day = DecimalOr(SplitOff(s, separator), 1);
    s = TrimLeft(s);
  };
  auto readMonth = [&] {
    month = MonthNumber(SplitOff(s, separator));
    s = TrimLeft(s);
  };
  if (MonthNumber(SplitOff(s, separator, false)) > 0) {
    readMonth();
    readDay();
  } else {
    readDay();
    readMonth();
  }

  std::string yearText = SplitOff(s, " ");
  int year = DecimalOr(yearText, 1900);
  if (year == 1900) {
    // The form that puts the time before the year.
    year = DecimalOr(s, 1900);
    s = yearText;
  }
  if (year < 80)
    year += 2000;
  else if (year < 100)
    year += 1900;

  DateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) return 0;

  if (s.find(':') != std::string::npos) {
    std::string t = SplitOff(s, " ");
    const int hours = DecimalOr(SplitOff(t, ":"), 0);
    const int minutes = DecimalOr(SplitOff(t, ":"), 0);
    const int seconds = DecimalOr(SplitOff(t, " "), 0);
    DateTime time = 0;
    if (!TryEncodeTime(hours, minutes, seconds, 0, time)) return 0;
    result += time;
  }
  s = TrimLeft(s);
  return result;
}

DateTime ParseZoneOffset(std::string_view text) {
  const std::string z = Trim(text).substr(0, 5);
  if (z.empty() || (z[0] != '+' && z[0] != '-')) return 0;
  int hours = 0, minutes = 0;
  DateTime offset = 0;
  if (!ReadDecimal(std::string_view(z).substr(1, 2), hours) ||
      !ReadDecimal(std::string_view(z).substr(std::min<std::size_t>(3, z.size()), 2), minutes) ||
      !TryEncodeTime(hours, minutes, 0, 0, offset))
    return 0;
  return z[0] == '-' ? -offset : offset;
}

DateTime ParseInternetDate(std::string_view text) {
  std::string rest(text);
  const DateTime d = ReadDateTimePart(rest);
  const DateTime z = rest.size() >= 5 ? ParseZoneOffset(rest) : 0;
  // Applied also to an unreadable date, which therefore yields the small
  // value (local offset - zone) rather than 0.
  return d - z + LocalUtcOffset();
}
