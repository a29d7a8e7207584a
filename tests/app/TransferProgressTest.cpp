// The progress line of a long transfer: its text, when it shows (rate and
// size limits, driven by a fake clock), and the commands' components
// reporting through it, with the size a RETR reply announced.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ConsoleWindow.h"
#include "app/MailCommands.h"
#include "app/Settings.h"
#include "app/TransferProgress.h"
#include "net/IdComponent.h"
#include "tests/app/FakeMailWindow.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// Keeps every text the progress code shows, in order, so a test can compare the whole sequence. An
// empty string is the clearing call made when a shown phase ends.
struct ProgressWindow : FakeMailWindow {
  std::vector<std::string> progress;
  void ShowProgress(std::string_view text) override { progress.emplace_back(text); }
};

// Worked case: 1258291 / 1048576 gives 1.2 MiB and 20027801 / 1048576 gives 19.1 MiB. 1258291 /
// 20027801 is 6.28%, shown as 6, so the percent is cut down rather than rounded. A total of 0
// leaves out the " of ..." part.
TEST(TransferProgressText, BytesUnitsAndPercent) {
  const std::int64_t MiB = 1024 * 1024;
  const struct {
    TWorkMode mode;
    std::int64_t done, total;
    const char* text;
  } cases[] = {
      {wmRead, 512, 0, "Receiving 512 bytes"},
      {wmWrite, 340 * 1024, 0, "Sending 340.0 KiB"},
      {wmRead, 512, 2048, "Receiving 512 bytes of 2.0 KiB (25%)"},
      {wmRead, 1258291, 20027801, "Receiving 1.2 MiB of 19.1 MiB (6%)"},
      // 100% only when everything is there; a server's size may be short.
      {wmRead, 649, 650, "Receiving 649 bytes of 650 bytes (99%)"},
      {wmRead, 650, 650, "Receiving 650 bytes of 650 bytes (100%)"},
      {wmRead, 700, 650, "Receiving 700 bytes of 650 bytes (100%)"},
      {wmRead, 3 * 1024 * MiB, 6 * 1024 * MiB, "Receiving 3.0 GiB of 6.0 GiB (50%)"},
      {wmRead, INT64_MAX / 2, INT64_MAX, "Receiving 4294967296.0 GiB of 8589934592.0 GiB (49%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTransferProgress(c.mode, c.done, c.total), c.text);
}

// Only a reply made of one positive decimal count followed by the word octets, in any case and
// with surrounding blanks, yields a size. A sign, hex, an overflowing count, zero or any further
// word all give 0.
TEST(TransferProgressText, AnnouncedOctets) {
  const struct {
    const char* reply;
    std::int64_t size;
  } cases[] = {
      {"650 octets", 650},         {" 650 OCTETS\r\n", 650}, {"2 1300", 0},          {"Logged in.", 0},
      {"", 0},                     {"-5 octets", 0},         {"0 octets", 0},        {"650 octets follow", 0},
      {"99999999999999999999 octets", 0}, {"0x10 octets", 0},  {"$10 octets", 0},      {"+10 octets", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AnnouncedOctets(c.reply), c.size) << c.reply;
}

// The progress reads the fixture's own now, and only At moves it, so every timing decision follows
// from the steps each test writes.
class Progress : public ::testing::Test {
protected:
  void At(std::chrono::milliseconds when) { now = Time(when); }

  ProgressWindow window;
  Time now{};
  TransferProgress progress{window, [this] { return now; }};
  TIdComponent component;
};

TEST_F(Progress, ShowsALargeTransferAtMostEveryInterval) {
  progress.Watch(component, [] { return std::int64_t{1000000}; });
  At(0ms);
  component.BeginProgress(wmRead, 0);
  At(10ms);
  component.AddProgress(wmRead, 100000);  // large, but too soon
  At(60ms);
  component.AddProgress(wmRead, 100000);
  At(90ms);
  component.AddProgress(wmRead, 100000);  // within the interval of the last
  At(120ms);
  component.AddProgress(wmRead, 100000);
  component.EndProgress(wmRead);
  // Trace: 200000 bytes at 60 ms show as 195.3 KiB of 976.6 KiB, 20%. The step at 90 ms comes 30
  // ms after that show and stays hidden. The step at 120 ms shows 40%, and the end adds the
  // clearing text.
  EXPECT_EQ(window.progress, (std::vector<std::string>{"Receiving 195.3 KiB of 976.6 KiB (20%)",
                                                       "Receiving 390.6 KiB of 976.6 KiB (40%)", ""}));
}

// Neither phase ever shows, so neither end adds a clearing text. 100 steps of 100 bytes over ten
// seconds stay small, and 10 MiB over 40 ms ends too soon.
TEST_F(Progress, ShortOrSmallPhasesNeverShow) {
  progress.Watch(component);
  // A reply that trickles in for seconds.
  component.BeginProgress(wmRead, 0);
  for (int i = 1; i <= 100; ++i) {
    At(i * 100ms);
    component.AddProgress(wmRead, 100);
  }
  component.EndProgress(wmRead);
  // A large send that is over within the interval.
  At(20s);
  component.BeginProgress(wmWrite, 0);
  component.AddProgress(wmWrite, 10 * 1024 * 1024);
  At(20s + 40ms);
  component.EndProgress(wmWrite);
  EXPECT_TRUE(window.progress.empty());
}

TEST_F(Progress, SendsKnowNoSizeAndAReplyReadDuringOneIsNotItsOwn) {
  bool asked = false;
  progress.Watch(component, [&asked] {
    asked = true;
    return std::int64_t{5};
  });
  At(0ms);
  component.BeginProgress(wmWrite, 0);
  At(100ms);
  component.AddProgress(wmWrite, 64 * 1024);
  // The read begun inside the write is never shown, and its end does not clear the line. The
  // write's count carries on from 64 KiB to 128 KiB, and the size callback is never asked.
  component.BeginProgress(wmRead, 0);
  At(200ms);
  component.AddProgress(wmRead, 64 * 1024);
  component.EndProgress(wmRead);
  At(300ms);
  component.AddProgress(wmWrite, 64 * 1024);
  component.EndProgress(wmWrite);
  EXPECT_FALSE(asked);
  EXPECT_EQ(window.progress, (std::vector<std::string>{"Sending 64.0 KiB", "Sending 128.0 KiB", ""}));
}

// With no progress output set, nothing reaches the standard or error stream. With one, each text
// starts with a carriage return and ends with ESC [K, so a shorter text leaves no old characters
// behind.
TEST(ConsoleProgress, DrawnOverItselfOnlyWithAnOutput) {
  std::string out, err, shown;
  ConsoleWindow console([&out](std::string_view b) { out += b; }, [&err](std::string_view b) { err += b; }, "/x/pochta");
  console.ShowProgress("Receiving 1.0 MiB");
  EXPECT_EQ(out + err, "");
  console.SetProgressOutput([&shown](std::string_view b) { shown += b; });
  console.ShowProgress("Receiving 1.0 MiB");
  console.ShowProgress({});
  EXPECT_EQ(shown, "\rReceiving 1.0 MiB\x1b[K\r\x1b[K");
}

// The fetch command's message read, through the components the window
// watches: the size comes from the RETR reply.
TEST(CommandsProgress, FetchShowsTheAnnouncedSize) {
  std::string message = "Subject: large\r\n\r\n";
  for (int i = 0; i < 3000; ++i) message += std::string(98, 'x') + "\r\n";
  // The announced size counts the header and 3000 lines of 100 bytes, 18 + 300000 = 300018. It
  // leaves out the closing dot line appended after.
  const std::int64_t size = static_cast<std::int64_t>(message.size());
  message += ".\r\n";

  ScriptedServer server;
  server.Send("+OK ready").Expect("USER bob").Send("+OK").Expect("PASS secret").Send("+OK");
  server.Expect("RETR 1").Send("+OK " + std::to_string(size) + " octets").SendRaw(message);
  server.Expect("DELE 1").Send("+OK").Expect("QUIT").Send("+OK bye");
  server.Start();

  ProgressWindow window;
  AccountSettings settings;
  settings.MailHost = "127.0.0.1";
  settings.Pop3Port = server.Port();
  settings.AccountUser = "bob";
  settings.SetAccountPassword("secret");
  Time now{};
  // Every look at the clock is a whole interval later: every step may show.
  TransferProgress progress(window, [&now] { return now += TransferProgress::kInterval; });
  MailCommands commands(window, settings);
  progress.WatchCommands(commands);
  commands.Button1Click();
  EXPECT_TRUE(server.Finish());

  ASSERT_GE(window.progress.size(), 2u);
  EXPECT_EQ(window.progress.back(), "");
  // Formatting the size alone gives "Receiving 293.0 KiB". Dropping the 10 characters of
  // "Receiving " leaves the total that every shown line must carry.
  const std::string of = " of " + FormatTransferProgress(wmRead, size, 0).substr(10) + " (";
  for (std::size_t i = 0; i + 1 < window.progress.size(); ++i) {
    EXPECT_TRUE(window.progress[i].starts_with("Receiving ")) << window.progress[i];
    EXPECT_NE(window.progress[i].find(of), std::string::npos) << window.progress[i];
  }
  EXPECT_EQ(window.memo.Count(), 3000);
}

}  // namespace
