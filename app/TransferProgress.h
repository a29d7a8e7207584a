#pragma once
// Progress of a long fetch or send, for the window and the console. The
// commands block the window's thread, so the only sign of life during a
// large message is what the components' work events report. A
// TransferProgress takes those events from the components it watches and
// hands the window a line of text through MailWindow::ShowProgress: only for
// a transfer that has moved at least kSmallest bytes and lasted kInterval,
// and then at most once per kInterval, so the many short phases of replies
// and commands never show and a fast transfer costs a few calls.
//
// The window and the components are the caller's and outlive this object,
// which sets the components' OnWorkBegin, OnWork and OnWorkEnd.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/IdComponent.h"

class MailCommands;
class MailWindow;

// "Receiving 1.2 MiB of 19.1 MiB (6%)", "Sending 340.0 KiB", "Receiving
// 512 bytes of 2.0 KiB (25%)". No percentage when total is 0 (unknown), and
// none above 100 (a size announced by a server is a hint, not a bound).
std::string FormatTransferProgress(TWorkMode mode, std::int64_t done, std::int64_t total);

// The size a POP3 server announces in its reply to RETR ("+OK 1234 octets",
// as RFC 1939 shows it; the text after the code is given); 0 for any other text.
std::int64_t AnnouncedOctets(std::string_view replyText);

class TransferProgress {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The size of the read that begins now, 0 when unknown; asked at each
  // read phase whose own size is unknown.
  using ExpectedSize = std::function<std::int64_t()>;

  static constexpr std::chrono::milliseconds kInterval{50};
  static constexpr std::int64_t kSmallest = 16 * 1024;

  explicit TransferProgress(MailWindow& window, Clock clock = std::chrono::steady_clock::now);
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;

  void Watch(TIdComponent& component, ExpectedSize expected = {});
  // The commands' POP3 client (a message read expects the size its RETR
  // reply announced) and SMTP client.
  void WatchCommands(MailCommands& commands);

private:
  void Begin(TWorkMode mode, std::int64_t max, const ExpectedSize& expected);
  void Work(TWorkMode mode, std::int64_t done);
  void End(TWorkMode mode);

  MailWindow& window_;
  Clock clock_;
  bool active_ = false;
  bool shown_ = false;
  TWorkMode mode_ = wmRead;
  std::int64_t total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};
