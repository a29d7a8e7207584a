#pragma once
// A wire transcript of a POP3 or SMTP session, taken by an intercept on the
// client's connection: every line sent ("C: ") and received ("S: "), cut at
// LF whatever the chunks were. Secrets never reach it: the argument of PASS,
// the digest of APOP, the argument of AUTH and every client line of the AUTH
// exchange that follows (while the server answers 334) become "********",
// and the secrets handed in, in plain and in Base64, are masked wherever
// else they appear (a server may echo a refused line). Message text (after
// RETR or TOP and "+OK", after DATA and 354) is shortened to its first
// KeptMessageLines lines and a count of the lines left out, then the "."
// line. A line is cut after KeptLineBytes with a count of the bytes left
// out, and no more of it is held, so an endless line costs nothing; control
// characters show escaped. Each session starts afresh at
// its connect.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/IdConnectionIntercept.h"

class SecretMask;

class WireTranscript : public TIdConnectionIntercept {
public:
  // One transcript line, without a line break.
  using LineSink = std::function<void(std::string_view line)>;
  // The secrets to mask, asked once per connect (the password is known by then).
  using SecretSource = std::function<std::vector<std::string>()>;

  static constexpr const char* Mask = "********";
  static constexpr int KeptMessageLines = 20;
  static constexpr std::size_t KeptLineBytes = 1000;

  explicit WireTranscript(LineSink sink, SecretSource secrets = {});
  ~WireTranscript() override;

  void NotifyConnect(TIdBaseComponent* connection) override;
  void NotifyDisconnect() override;
  void FilterReceived(pochta::Stream& stream) override;
  void FilterOutgoing(pochta::Stream& stream) override;

  // The line logic without a connection, for tests.
  void Sent(std::string_view bytes);
  void Received(std::string_view bytes);
  // Writes out what is pending: a last line without its line break, and the
  // count of message lines left out when the session ended inside a message.
  void Flush();

private:
  enum class Data { None, Awaited, Flowing };
  struct Direction {
    const char* mark;
    std::string pending;  // bytes after the last LF, as far as they are kept
    long long pendingLeftOut = 0;
    Data data = Data::None;
    long long dataLines = 0;
  };

  void Take(Direction& direction, std::string_view bytes);
  void Keep(Direction& direction, std::string_view bytes);
  void Line(Direction& direction, std::string line);
  void ClientLine(std::string& line);
  void ServerLine(const std::string& line);
  void EndData(Direction& direction);
  void Emit(Direction& direction, std::string line);
  void Reset();
  void Conceal(std::string_view secret);

  LineSink sink_;
  SecretSource secretSource_;
  std::unique_ptr<SecretMask> secrets_;
  Direction client_{"C: ", {}, 0, Data::None, 0};
  Direction server_{"S: ", {}, 0, Data::None, 0};
  bool inAuth_ = false;
};
