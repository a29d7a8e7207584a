/*
 * Turns a component's work events into progress lines in the window. Watch hooks OnWorkBegin,
 * OnWork and OnWorkEnd to Begin, Work and End. These share the active mode, the total and the time
 * of the last update. Work shows a line at most once per kInterval, and End clears the line only
 * when one was shown.
 */
#include "app/TransferProgress.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "app/MailCommands.h"
#include "app/MailWindow.h"
#include "net/IdRFCReply.h"
#include "protocols/IdPOP3.h"
#include "protocols/IdSMTP.h"
#include "platform/ByteText.h"

namespace {
__extension__ using Wide = __int128;

// Below 1024 the count is given in bytes; otherwise it takes one decimal in the largest fitting
// unit, so 1536 gives "1.5 KiB" and 1048576 gives "1.0 MiB".
std::string Amount(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  char text[32];
  const double value = static_cast<double>(bytes);
  if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", value / 1024);
  else if (bytes < std::int64_t{1024} * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f MiB", value / (1024 * 1024));
  else
    std::snprintf(text, sizeof text, "%.1f GiB", value / (1024 * 1024 * 1024));
  return text;
}
}  // namespace

std::string FormatTransferProgress(TWorkMode mode, std::int64_t done, std::int64_t total) {
  std::string text = mode == wmRead ? "Receiving " : "Sending ";
  text += Amount(done);
  if (total > 0) {
    // Whole per cent, rounded down: 100% only once everything is there.
    // In 128 bits: a count near the 64-bit limit times 100 must not wrap.
    int percent = 100;
    // 1023 done of 1024 gives 99; a negative done counts as 0.
    if (done < total) percent = static_cast<int>(static_cast<Wide>(std::max<std::int64_t>(done, 0)) * 100 / total);
    text += " of " + Amount(total) + " (" + std::to_string(percent) + "%)";
  }
  return text;
}

// Reads a count followed by the word octets, ignoring case and outer blanks, so "1234 octets"
// gives 1234. No count, a count of 0 or less, or any other word gives 0, meaning unknown.
std::int64_t AnnouncedOctets(std::string_view replyText) {
  replyText = pochta::Trim(replyText);
  std::int64_t size = 0;
  const auto [end, error] = std::from_chars(replyText.data(), replyText.data() + replyText.size(), size);
  if (error != std::errc() || end == replyText.data() || size <= 0) return 0;
  const std::string_view rest = pochta::Trim(std::string_view(end, replyText.data() + replyText.size() - end));
  return pochta::EqualsNoCase(rest, "octets") ? size : 0;
}

TransferProgress::TransferProgress(MailWindow& window, Clock clock) : window_(window), clock_(std::move(clock)) {}

void TransferProgress::Watch(TIdComponent& component, ExpectedSize expected) {
  component.OnWorkBegin = [this, expected = std::move(expected)](TIdComponent*, TWorkMode mode, std::int64_t max) {
    Begin(mode, max, expected);
  };
  component.OnWork = [this](TIdComponent*, TWorkMode mode, std::int64_t count) { Work(mode, count); };
  component.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) { End(mode); };
}

void TransferProgress::WatchCommands(MailCommands& commands) {
  TIdPOP3& pop3 = commands.POP3();
  // A message is read after its RETR reply, which is still the last one.
  Watch(pop3, [&pop3] {
    const TIdRFCReply& reply = pop3.LastReply();
    return reply.NumericCode() == 1 && reply.Text().Count() > 0 ? AnnouncedOctets(reply.Text()[0]) : 0;
  });
  Watch(commands.SMTP());
}

void TransferProgress::Begin(TWorkMode mode, std::int64_t max, const ExpectedSize& expected) {
  // A phase of the other mode inside a shown one (a reply read during a
  // send) is not a transfer of its own.
  if (active_) return;
  active_ = true;
  shown_ = false;
  mode_ = mode;
  // The size the component reports wins; only when reading, and when the component reports none,
  // is the expected-size callback asked.
  total_ = max > 0 ? max : mode == wmRead && expected ? expected() : 0;
  last_ = clock_();
}

void TransferProgress::Work(TWorkMode mode, std::int64_t done) {
  if (!active_ || mode != mode_ || done < kSmallest) return;
  const auto now = clock_();
  if (now - last_ < kInterval) return;
  last_ = now;
  shown_ = true;
  window_.ShowProgress(FormatTransferProgress(mode, done, total_));
}

void TransferProgress::End(TWorkMode mode) {
  if (!active_ || mode != mode_) return;
  active_ = false;
  if (shown_) {
    shown_ = false;
    window_.ShowProgress({});
  }
}
