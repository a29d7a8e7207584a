/*
 * Tests the IdGlobal helpers. They cover splitting and searching that respect double-byte code
 * pages, the list helpers, creating temporary files, language groups, the main-thread check, and
 * day and month names. They also cover zone offsets and the formatting and parsing of Internet
 * dates. A DateTime counts days, so an offset of 0.125 is three hours. Each zone-dependent case
 * builds a Zone from a POSIX TZ rule for its own scope, so its result does not depend on the
 * machine.
 */
#include "message/IdGlobal.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/IdException.h"
#include "platform/StringList.h"
#include "tests/support/TempDir.h"
#include "tests/support/Zone.h"

using pochta::StringList;
using pochta::DateTime;
using pochta::TryEncodeDate;
using pochta::TryEncodeTime;
using pochta::OnMainThread;

namespace {
// POSIX TZ rules give the offset west of UTC, so "<+02>-2" is two hours east.
constexpr const char* kUtc = "UTC0";
constexpr const char* kEastTwo = "<+02>-2";
constexpr const char* kEastThree = "<+03>-3";
// Four and a half hours west: -4.5 / 24 = -0.1875 days.
constexpr const char* kWestFourHalf = "<-0430>4:30";
// Daylight saving in force all year, so the test does not depend on the season.
constexpr const char* kSummerAllYear = "XST-1XDT,J1/0,J365/25";

// Adds the date part to the time part. An invalid part fails the test through EXPECT_TRUE and adds
// 0.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  DateTime date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(y, mo, d, date));
  EXPECT_TRUE(TryEncodeTime(h, mi, s, ms, time));
  return date + time;
}

// One millisecond in days (86,400,000 per day), the tolerance for comparing parsed dates.
constexpr double kMillisecond = 1.0 / 86400000.0;
}  // namespace

// SplitOff returns the text before the first delimiter. With remove it leaves only the text after
// the delimiter in its argument; without remove the argument is unchanged. An empty delimiter
// never matches, and a case-insensitive "x" matches the "X" at the second byte.
TEST(IdGlobal, SplitOffCutsAtTheFirstDelimiter) {
  struct Case {
    std::string text, delimiter;
    bool remove, caseSensitive;
    std::string result, left;
  } cases[] = {
      {"a;b;c", ";", true, true, "a", "b;c"},
      {"abc", ";", true, true, "abc", ""},
      {"a;b;c", ";", false, true, "a", "a;b;c"},
      {"abc", ";", false, true, "abc", "abc"},
      {"aXbxc", "x", true, true, "aXb", "c"},
      {"aXbxc", "x", true, false, "a", "bxc"},
      {std::string("a\0b", 3), std::string("\0", 1), true, true, "a", "b"},
      {"abc", "", true, true, "abc", ""},
      {"abc", "bc", true, true, "a", ""},
  };
  // Each case is taken by copy, because SplitOff changes the text it is given.
  for (auto c : cases) {
    EXPECT_EQ(SplitOff(c.text, c.delimiter, c.remove, c.caseSensitive), c.result) << c.result;
    EXPECT_EQ(c.text, c.left) << c.result;
  }
}

// Positions are 1-based, and 0 means not found; an empty pattern also gives 0.
TEST(IdGlobal, FindTextNeverMatchesInsideADoubleByteCharacter) {
  // 0x82 0x61 and 0x81 0x5C are single characters in code page 932.
  const std::string text = "\x82" "a" "a" "\x81\\" "\\";
  // Under 1252 every byte is a character, so "a" matches the trail byte at position 2; under 932
  // that byte belongs to 0x82, and the first match is at 3.
  EXPECT_EQ(FindTextInCodePage("a", text, 1252), 2u);
  EXPECT_EQ(FindTextInCodePage("a", text, 932), 3u);
  // In the same way, the backslash at 5 trails 0x81 under 932, so the first match there is the
  // lone one at 6.
  EXPECT_EQ(FindTextInCodePage("\\", text, 1252), 5u);
  EXPECT_EQ(FindTextInCodePage("\\", text, 932), 6u);
  EXPECT_EQ(FindTextInCodePage("", text, 932), 0u);
  EXPECT_EQ(FindTextInCodePage("z", text, 932), 0u);
  // A lead byte at the very end, or before a byte that cannot trail it, stands alone.
  EXPECT_EQ(FindTextInCodePage("\x82", "ab\x82", 932), 3u);
  // 0x82 cannot take a quote as its trail, so the quote at 3 counts, not the one at 5.
  EXPECT_EQ(FindTextInCodePage("\"", "a\x82\"b\"", 932), 3u);
  EXPECT_EQ(FindText("lo", "hello"), 4u);
  EXPECT_EQ(FindText("", "hello"), 0u);
  // FindFirstOf gives the position of the first byte from the set: "<" at 6.
  EXPECT_EQ(FindFirstOf("<@", "name <a@b>"), 6u);
}

TEST(IdGlobal, IndexInTextsAndFindInMemory) {
  // IndexInTexts is 0-based and case-sensitive by default. With false, "Cc" at 1 matches first; -1
  // means absent.
  EXPECT_EQ(IndexInTexts("cc", {"To", "Cc", "cc"}), 2);
  EXPECT_EQ(IndexInTexts("cc", {"To", "Cc", "cc"}, false), 1);
  EXPECT_EQ(IndexInTexts("Bcc", {"To", "Cc"}, false), -1);

  const char block[] = {'w', 'x', 'y', 'z', '\0', 'q'};
  // Only the first n bytes are searched: "yz" ends at byte 4, so it is found in 4 bytes but not in
  // 3. A NUL is an ordinary byte, so "\0q" is found at 5.
  EXPECT_EQ(FindInMemory("yz", block, 4), 3u);
  EXPECT_EQ(FindInMemory("yz", block, 3), 0u);
  EXPECT_EQ(FindInMemory("wxyzA", block, 4), 0u);
  EXPECT_EQ(FindInMemory("", block, 4), 0u);
  EXPECT_EQ(FindInMemory(std::string_view("\0q", 2), block, 6), 5u);
}

TEST(IdGlobal, SplitCommaListKeepsQuotedCommas) {
  StringList list{"old"};
  // The list is replaced, not added to. Items are trimmed, empty ones dropped, and quoted commas
  // kept along with their quotes.
  SplitCommaList(list, "alpha, \"beta, gamma\" ,delta");
  EXPECT_EQ(list, (StringList{"alpha", "\"beta, gamma\"", "delta"}));
  SplitCommaList(list, " ,, x , ");
  EXPECT_EQ(list, StringList{"x"});
  SplitCommaList(list, "");
  EXPECT_TRUE(list.Empty());
}

// The name starts with the folder, its separator and "Poch". lstat checks the name itself, so the
// file must be a regular, empty, owner-only file.
TEST(IdGlobal, NewTempFileNameCreatesAPrivateEmptyFile) {
  TempDir dir;
  std::string folder = dir.Path();
  folder.pop_back();  // the separator is added when missing
  const std::string first = NewTempFileName(folder);
  const std::string second = NewTempFileName(dir.Path());
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(name.rfind(dir.Path() + "Poch", 0), 0u) << name;
    struct stat info {};
    ASSERT_EQ(lstat(name.c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }

  // The default folder is TempFolder(). The test removes this file itself, since it is not in the
  // TempDir.
  const std::string inTemp = NewTempFileName();
  EXPECT_EQ(inTemp.rfind(TempFolder() + "Poch", 0), 0u);
  EXPECT_EQ(unlink(inTemp.c_str()), 0);
  EXPECT_EQ(TempFolder().back(), '/');
}

// The message holds the folder and the system's reason text: ENOENT for a missing folder, ENOTDIR
// for a regular file.
TEST(IdGlobal, NewTempFileNameRaisesWithTheSystemsReason) {
  TempDir dir;
  WriteWholeFile(dir.File("plain"), "x");
  struct Case {
    std::string folder;
    const char* reason;
  } cases[] = {{dir.File("missing"), "No such file or directory"}, {dir.File("plain"), "Not a directory"}};
  for (const auto& c : cases) {
    try {
      NewTempFileName(c.folder);
      ADD_FAILURE() << "no exception for " << c.folder;
    } catch (const EIdException& e) {
      EXPECT_NE(std::string(e.what()).find(c.folder), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(IdGlobal, LanguageGroups) {
  // zh with CN or SG is group 0; other zh, even with no region, is 1; ja 2, ko 3, and anything
  // else 4.
  EXPECT_EQ(LanguageGroupOf("zh", "CN"), 0);
  EXPECT_EQ(LanguageGroupOf("zh", "SG"), 0);
  EXPECT_EQ(LanguageGroupOf("zh", "TW"), 1);
  EXPECT_EQ(LanguageGroupOf("zh", ""), 1);
  EXPECT_EQ(LanguageGroupOf("ja", "JP"), 2);
  EXPECT_EQ(LanguageGroupOf("ko", "KR"), 3);
  EXPECT_EQ(LanguageGroupOf("ru", "RU"), 4);
  EXPECT_EQ(LanguageGroupOf("", ""), 4);
  EXPECT_GE(SystemLanguageGroup(), 0);
  EXPECT_LE(SystemLanguageGroup(), 4);
}

TEST(IdGlobal, OnMainThreadOnlyOnTheProgramsFirstThread) {
  // True on the test's thread and false on a new one; join() comes before the read, so the write
  // is seen.
  EXPECT_TRUE(OnMainThread());
  bool elsewhere = true;
  std::thread other([&] { elsewhere = OnMainThread(); });
  other.join();
  EXPECT_FALSE(elsewhere);
}

TEST(IdGlobal, DayAndMonthNamesAreExactThreeLetterNames) {
  // Days count from 1 for Sunday to 7 for Saturday and months from 1 to 12, ignoring case; any
  // word other than a three-letter name gives 0.
  EXPECT_EQ(DayNumber("sun"), 1);
  EXPECT_EQ(DayNumber("Mon"), 2);
  EXPECT_EQ(DayNumber("SAT"), 7);
  EXPECT_EQ(DayNumber("Monday"), 0);
  EXPECT_EQ(DayNumber(""), 0);
  EXPECT_EQ(MonthNumber("jan"), 1);
  EXPECT_EQ(MonthNumber("Dec"), 12);
  EXPECT_EQ(MonthNumber("January"), 0);
}

TEST(IdGlobal, ZoneOffsetsFormatAndParse) {
  // Days become ±hhmm: 0.125 × 24 = 3 h gives +0300, and -0.1875 × 24 = -4.5 h gives -0430. The
  // GMT flag only changes a zero offset.
  EXPECT_EQ(FormatZoneOffset(0.125), "+0300");
  EXPECT_EQ(FormatZoneOffset(-0.1875), "-0430");
  EXPECT_EQ(FormatZoneOffset(0, true), "GMT");
  EXPECT_EQ(FormatZoneOffset(0), "+0000");
  EXPECT_EQ(FormatZoneOffset(0.125, true), "+0300");

  struct Case {
    const char* text;
    DateTime offset;
  } cases[] = {{"+0300", 0.125}, {"  -0430 (EDT)", -0.1875}, {"GMT", 0},  {"+2500", 0},
               {"+0360", 0},     {"+03", 0},                {"-00:30", 0}, {"", 0},
               // The names older mail writes, with their offsets.
               {"UT", 0}, {"EST", -5.0 / 24}, {"edt (summer)", -4.0 / 24}, {"CST", -6.0 / 24}, {"CDT", -5.0 / 24},
               {"MST", -7.0 / 24}, {"MDT", -6.0 / 24}, {"PST", -8.0 / 24}, {"PDT", -7.0 / 24}, {"Z", 0}, {"ESTX", 0}};
  // Hours over 23, minutes over 59, "+03" and colon forms give 0, as do unknown names such as
  // "ESTX"; leading blanks and a trailing comment are allowed.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseZoneOffset(c.text), c.offset) << c.text;
}

// For kSummerAllYear, standard time is +1, and daylight time, a further hour by the POSIX default,
// gives 2 / 24.
TEST(IdGlobal, LocalUtcOffsetFollowsTheZoneRules) {
  struct Case {
    const char* tz;
    DateTime offset;
  } cases[] = {{kUtc, 0}, {kEastThree, 0.125}, {kWestFourHalf, -0.1875}, {kSummerAllYear, 2.0 / 24}};
  for (const auto& c : cases) {
    Zone zone(c.tz);
    EXPECT_DOUBLE_EQ(LocalUtcOffset(), c.offset) << c.tz;
  }
}

// The value is written as it is, followed by the current local offset; it is never converted.
TEST(IdGlobal, FormatInternetDateUsesTheCurrentLocalOffset) {
  const DateTime t = At(2026, 1, 5, 14, 3, 7, 600);
  {
    Zone zone(kEastThree);
    EXPECT_EQ(FormatInternetDate(t), "Mon, 5 Jan 2026 14:03:07 +0300");
  }
  {
    Zone zone(kWestFourHalf);
    EXPECT_EQ(FormatInternetDate(At(1999, 12, 31, 23, 59, 59)), "Fri, 31 Dec 1999 23:59:59 -0430");
  }
  {
    Zone zone(kUtc);
    EXPECT_EQ(FormatInternetDate(t, true), "Mon, 5 Jan 2026 14:03:07 GMT");
    EXPECT_EQ(FormatInternetDate(t), "Mon, 5 Jan 2026 14:03:07 +0000");
  }
}

// The result is the time minus its zone plus the local offset. For example, 14:03 +0300 under +02
// gives 13:03, and 14:03 -0500 under -04:30 gives 19:03 UTC, then 14:33.
TEST(IdGlobal, ParseInternetDateReadsTheCommonFormsIntoLocalTime) {
  struct Case {
    const char* tz;
    const char* text;
    DateTime expected;
  } cases[] = {
      {kEastTwo, "Mon, 5 Jan 2026 14:03:07 +0300", At(2026, 1, 5, 13, 3, 7)},
      {kUtc, "5 Jan 26 14:03 -0500", At(2026, 1, 5, 19, 3, 0)},
      {kWestFourHalf, "5 Jan 26 14:03 -0500", At(2026, 1, 5, 14, 33, 0)},
      {kUtc, "Mon Jan 5 14:03:07 2026", At(2026, 1, 5, 14, 3, 7)},
      {kEastThree, "Mon Jan 5 14:03:07 2026", At(2026, 1, 5, 17, 3, 7)},
      {kUtc, "05-Jan-2026 10:00:00 GMT", At(2026, 1, 5, 10, 0, 0)},
      {kUtc, "Mon, 5 Jan 2026 10:00:00 EST", At(2026, 1, 5, 15, 0, 0)},
      {kEastThree, "Mon, 5 Jan 2026 10:00:00 PDT", At(2026, 1, 5, 20, 0, 0)},
      {kSummerAllYear, "Mon, 5 Jan 2026 14:03:07 +0000", At(2026, 1, 5, 16, 3, 7)},
      {kUtc, "Tue, 1 Feb 79 00:00:00 +0000", At(2079, 2, 1)},
      {kUtc, "1 Feb 80", At(1980, 2, 1)},
      {kUtc, "1 Feb 99", At(1999, 2, 1)},
      {kUtc, "  wed,   31 dec 1997 23:59:59 -0000  ", At(1997, 12, 31, 23, 59, 59)},
      {kUtc, "Jan 5 2026", At(2026, 1, 5)},
      // Unreadable dates give the small value (local offset - zone).
      {kEastThree, "Mon, 5 January 2026 10:00:00 +0000", 0.125},
      {kEastThree, "", 0.125},
      {kUtc, "31 Apr 2026 10:00:00 +0000", 0},
      {kUtc, "5 Jan 2026 25:00:00 +0500", -5.0 / 24},
      // A number has one sign at most and fits 32 bits; anything else is no number.
      {kUtc, "5 Jan 2026 --1:30 +0000", At(2026, 1, 5, 0, 30)},
      {kUtc, "5 Jan 2026 +-1:30 +0000", At(2026, 1, 5, 0, 30)},
      {kUtc, "5 Jan 2026 +1:30 +0000", At(2026, 1, 5, 1, 30)},
      {kUtc, "Mon, 5 Jan 2026 --2147483648:00 +0000", At(2026, 1, 5)},
      {kUtc, "Mon, 5 Jan 2026 -2147483648:00 +0000", 0},
      {kUtc, "-2147483648 Jan 2026", 0},
      {kUtc, "2147483648 Jan 2026", At(2026, 1, 1)},
      {kUtc, "--5 Jan 2026", At(2026, 1, 1)},
  };
  // Two-digit years 79 and below become 20xx and 80 and up become 19xx. An unreadable date is 0
  // plus local minus zone, such as 0.125 under kEastThree. A field that is no number counts as 0.
  for (const auto& c : cases) {
    Zone zone(c.tz);
    // Sums of days and fractions are inexact, so each value needs only to match within a
    // millisecond.
    EXPECT_NEAR(ParseInternetDate(c.text), c.expected, kMillisecond) << c.tz << " " << c.text;
  }
}

TEST(IdGlobal, ReadDateTimePartLeavesTheZone) {
  std::string text = "Mon, 5 Jan 2026 14:03:07 +0300 (MSK)";
  // The date and time are returned with no zone applied, and text keeps what follows them.
  EXPECT_NEAR(ReadDateTimePart(text), At(2026, 1, 5, 14, 3, 7), kMillisecond);
  EXPECT_EQ(text, "+0300 (MSK)");

  text = "5 Foo 2026 10:00:00 +0100";
  // With an unknown month, 0 comes back, and the date words read so far are gone from text.
  EXPECT_EQ(ReadDateTimePart(text), 0);
  EXPECT_EQ(text, "10:00:00 +0100");
}
