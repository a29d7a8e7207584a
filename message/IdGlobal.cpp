#include "message/IdGlobal.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <optional>
#include <system_error>

#include "net/IdException.h"
#include "platform/ByteText.h"
#include "platform/CodePage.h"
#include "platform/StringList.h"

using namespace pochta;

namespace {
constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Positions of the published routines count from 1, with 0 for not found.
std::size_t FromOne(std::size_t at) { return at == npos ? 0 : at + 1; }

// The temporary folder, the code page and the language are read when the
// program starts, before anyone can change the environment.
[[maybe_unused]] const bool kReadAtStartUp = [] {
  TempFolder();
  SystemCodePage();
  SystemLanguageGroup();
  return true;
}();

DateTime MinutesAsTime(long minutes) {
  // The same arithmetic as TryEncodeTime, so whole minutes compare equal.
  return static_cast<double>(minutes) * 60000.0 / kMillisecondsPerDay;
}
}  // namespace

std::string SplitOff(std::string& text, std::string_view delimiter, bool deleteFromText, bool caseSensitive) {
  std::size_t at = npos;
  if (!delimiter.empty()) at = caseSensitive ? text.find(delimiter) : FindNoCase(text, delimiter);
  if (at == npos) {
    std::string whole = text;
    if (deleteFromText) text.clear();
    return whole;
  }
  std::string head = text.substr(0, at);
  if (deleteFromText) text.erase(0, at + delimiter.size());
  return head;
}

std::size_t FindTextInCodePage(std::string_view sought, std::string_view text, int codePage) {
  return sought.empty() ? 0 : FromOne(Find(text, sought, codePage));
}

std::size_t FindText(std::string_view sought, std::string_view text) {
  return FindTextInCodePage(sought, text, SystemCodePage());
}

std::size_t CharLengthAt(std::string_view text, std::size_t i) { return CharLength(text, i); }

std::size_t FindFirstOf(std::string_view set, std::string_view text) { return FromOne(FindAnyOf(text, set)); }

int IndexInTexts(std::string_view text, std::span<const std::string_view> texts, bool caseSensitive) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (caseSensitive ? texts[i] == text : EqualsNoCase(texts[i], text)) return static_cast<int>(i);
  }
  return -1;
}

int IndexInTexts(std::string_view text, std::initializer_list<std::string_view> texts, bool caseSensitive) {
  return IndexInTexts(text, std::span<const std::string_view>(texts.begin(), texts.size()), caseSensitive);
}

std::size_t FindInMemory(std::string_view sought, const void* memory, std::size_t size) {
  if (sought.empty() || memory == nullptr || sought.size() > size) return 0;
  return FromOne(std::string_view(static_cast<const char*>(memory), size).find(sought));
}

void SplitCommaList(StringList& list, std::string_view text) {
  list.Clear();
  std::size_t itemStart = 0;
  int quotes = 0;  // double quotes seen since the start of the current item
  auto addItem = [&](std::size_t end) {
    const std::string_view item = Trim(text.substr(itemStart, end - itemStart));
    if (!item.empty()) list.Add(std::string(item));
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

std::string CharsetOfLines(const StringList& lines, int codePage) {
  // The text's label is the one any line of it would need beyond the
  // others' (windows-1252 rather than Latin-1, say).
  std::string label;
  for (const std::string& line : lines) {
    if (std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      continue;
    label = MimeCharsetOfText(line, codePage);
    if (label != "ISO-8859-1") return label;
  }
  return label;
}

int SystemLanguageGroup() {
  static const int group = LanguageGroupOf(SystemLocaleInfo().language, SystemLocaleInfo().territory);
  return group;
}

int DayNumber(std::string_view text) {
  return IndexInTexts(text, std::span<const std::string_view>(kDayNames), false) + 1;
}

int MonthNumber(std::string_view text) {
  return IndexInTexts(text, std::span<const std::string_view>(kMonthNames), false) + 1;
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
  return Format("%s, %d %s %d %s %s", kDayNames[static_cast<std::size_t>(DayOfWeek(value) - 1)].data(), day,
                kMonthNames[static_cast<std::size_t>(month - 1)].data(), year, time.c_str(), zone.c_str());
}

namespace {
// The date readers below take their part from the front of the cursor and
// leave the rest, as ReadDateTimePart promises for the zone.

// "Mon," or "Mon" and anything up to the next blank.
void SkipDayName(std::string_view& in) {
  if (DayNumber(in.substr(0, 3)) == 0) return;
  TakeUntil(in, " ");
  SkipBlanks(in);
}

// A dash before the first blank, and not at the very start, makes
// "05-Jan-2026"; else day, month and year stand between blanks.
std::string_view DateSeparator(std::string_view in) {
  const std::size_t dash = in.find('-');
  const std::size_t blank = in.find(' ');
  return dash != npos && dash > 0 && blank != npos && dash < blank ? "-" : " ";
}

// "5 Jan" or "Jan 5"; a day that is no number counts as the first.
void ReadDayAndMonth(std::string_view& in, int& day, int& month) {
  const std::string_view separator = DateSeparator(in);
  auto readDay = [&] {
    day = ParseDecimal(TakeUntil(in, separator)).value_or(1);
    SkipBlanks(in);
  };
  auto readMonth = [&] {
    month = MonthNumber(TakeUntil(in, separator));
    SkipBlanks(in);
  };
  std::string_view ahead = in;
  if (MonthNumber(TakeUntil(ahead, separator)) > 0) {
    readMonth();
    readDay();
  } else {
    readDay();
    readMonth();
  }
}

// The year, or in the form "Jan 5 14:03:07 2026" the year after the time,
// which is then left at the front. Two digits: up to 79 is this century.
int ReadYear(std::string_view& in) {
  const std::string_view first = TakeUntil(in, " ");
  int year = ParseDecimal(first).value_or(1900);
  if (year == 1900) {
    year = ParseDecimal(in).value_or(1900);
    in = first;
  }
  if (year < 80) return year + 2000;
  if (year < 100) return year + 1900;
  return year;
}

// "hh:mm:ss" up to the next blank, a missing or unreadable field counting as
// 0; no time at all when the rest holds no colon. False for a time that
// does not exist.
bool ReadTimeOfDay(std::string_view& in, DateTime& time) {
  time = 0;
  if (in.find(':') == npos) return true;
  std::string_view fields = TakeUntil(in, " ");
  const int hours = ParseDecimal(TakeUntil(fields, ":")).value_or(0);
  const int minutes = ParseDecimal(TakeUntil(fields, ":")).value_or(0);
  const int seconds = ParseDecimal(fields).value_or(0);
  return TryEncodeTime(hours, minutes, seconds, 0, time);
}

DateTime ReadDateTime(std::string_view& in) {
  in = Trim(in);
  if (in.empty()) return 0;
  SkipDayName(in);
  int day = 1, month = 0;
  ReadDayAndMonth(in, day, month);
  const int year = ReadYear(in);
  DateTime date = 0, time = 0;
  if (!TryEncodeDate(year, month, day, date) || !ReadTimeOfDay(in, time)) return 0;
  SkipBlanks(in);
  return date + time;
}
}  // namespace

DateTime ReadDateTimePart(std::string& s) {
  std::string_view in = s;
  const DateTime result = ReadDateTime(in);
  s = std::string(in);
  return result;
}

namespace {

// The zone names older mail writes instead of a number. A single military
// letter says nothing reliable and counts as -0000, as the standard advises.
std::optional<int> HoursOfZoneName(std::string_view name) {
  static constexpr std::pair<std::string_view, int> kNames[] = {
      {"UT", 0},   {"GMT", 0},  {"EST", -5}, {"EDT", -4}, {"CST", -6},
      {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const auto& [zone, hours] : kNames)
    if (EqualsNoCase(name, zone)) return hours;
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])) && UpperAscii(name[0]) != 'J') return 0;
  return std::nullopt;
}

}  // namespace

DateTime ParseZoneOffset(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  const std::string_view name = trimmed.substr(0, trimmed.find_first_of(" \t("));
  if (const std::optional<int> hours = HoursOfZoneName(name)) return *hours / 24.0;
  const std::string_view zone = trimmed.substr(0, 5);
  if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return 0;
  const std::optional<int> hours = ParseDecimal(zone.substr(1, 2));
  const std::optional<int> minutes = ParseDecimal(zone.substr(std::min<std::size_t>(3, zone.size()), 2));
  DateTime offset = 0;
  if (!hours || !minutes || !TryEncodeTime(*hours, *minutes, 0, 0, offset)) return 0;
  return zone[0] == '-' ? -offset : offset;
}

DateTime ParseInternetDate(std::string_view text) {
  std::string_view in = text;
  const DateTime date = ReadDateTime(in);
  const DateTime zone = ParseZoneOffset(in);
  // Applied also to an unreadable date, which therefore yields the small
  // value (local offset - zone) rather than 0.
  return date - zone + LocalUtcOffset();
}
