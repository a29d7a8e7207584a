#include "app/WireTranscript.h"

#include <string.h>

#include <algorithm>

#include "coders/IdCoderMIME.h"
#include "platform/ByteText.h"
#include "platform/Stream.h"

using pochta::Stream;

namespace {
bool StartsNoCase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && pochta::EqualsNoCase(line.substr(0, prefix.size()), prefix);
}

bool IsCommand(std::string_view line, std::string_view command) {
  return StartsNoCase(line, command) && (line.size() == command.size() || line[command.size()] == ' ');
}

std::string WholeChunk(Stream& stream) {
  stream.SetPosition(0);
  std::string bytes = stream.ReadString(static_cast<std::size_t>(stream.Size()));
  stream.SetPosition(0);
  return bytes;
}

void ReplaceAll(std::string& line, std::string_view secret) {
  if (secret.empty()) return;
  for (std::size_t at = line.find(secret); at != std::string::npos; at = line.find(secret, at)) {
    line.replace(at, secret.size(), WireTranscript::Mask);
    at += std::char_traits<char>::length(WireTranscript::Mask);
  }
}
}  // namespace

WireTranscript::WireTranscript(LineSink sink, SecretSource secrets)
    : sink_(std::move(sink)), secretSource_(std::move(secrets)) {}

WireTranscript::~WireTranscript() { WipeSecrets(); }

void WireTranscript::WipeSecrets() {
  for (std::string& s : secrets_) explicit_bzero(s.data(), s.size());
  secrets_.clear();
}

void WireTranscript::Reset() {
  for (Direction* d : {&client_, &server_}) {
    d->pending.clear();
    d->data = Data::None;
    d->dataLines = 0;
  }
  inAuth_ = false;
}

void WireTranscript::NotifyConnect(TIdBaseComponent* connection) {
  Reset();
  WipeSecrets();
  if (secretSource_) {
    for (std::string& secret : secretSource_()) {
      if (secret.empty()) continue;
      secrets_.push_back(TIdEncoderMIME().EncodeText(secret));
      // Copied: a moved short string keeps its bytes where no wipe reaches.
      secrets_.push_back(secret);
      explicit_bzero(secret.data(), secret.size());
    }
    SortSecrets();
  }
  TIdConnectionIntercept::NotifyConnect(connection);
}

void WireTranscript::SortSecrets() {
  // The longer first, so that no piece of a longer secret is left around a
  // shorter one's mask.
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

// A masked argument is masked wherever else it comes: a server may echo the
// line it refuses, an APOP digest with it.
void WireTranscript::Conceal(std::string secret) {
  if (secret.empty() || secret == Mask) return;
  secrets_.push_back(std::move(secret));
  SortSecrets();
}

void WireTranscript::NotifyDisconnect() {
  TIdConnectionIntercept::NotifyDisconnect();
  Flush();
}

void WireTranscript::FilterReceived(Stream& stream) {
  // What the inner intercepts made of the bytes is what the client reads.
  TIdConnectionIntercept::FilterReceived(stream);
  Received(WholeChunk(stream));
}

void WireTranscript::FilterOutgoing(Stream& stream) {
  // What the client wrote, before the inner intercepts change it.
  Sent(WholeChunk(stream));
  TIdConnectionIntercept::FilterOutgoing(stream);
}

void WireTranscript::Sent(std::string_view bytes) { Take(client_, bytes); }
void WireTranscript::Received(std::string_view bytes) { Take(server_, bytes); }

void WireTranscript::Take(Direction& direction, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      direction.pending.append(bytes);
      return;
    }
    std::string line = std::move(direction.pending);
    direction.pending.clear();
    line.append(bytes.substr(0, lf));
    bytes.remove_prefix(lf + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Line(direction, std::move(line));
  }
}

void WireTranscript::Flush() {
  for (Direction* d : {&client_, &server_}) {
    if (!d->pending.empty()) {
      std::string line = std::move(d->pending);
      d->pending.clear();
      Line(*d, std::move(line));
    }
    if (d->data == Data::Flowing) EndData(*d);
    d->data = Data::None;
  }
  inAuth_ = false;
}

void WireTranscript::EndData(Direction& direction) {
  if (direction.dataLines > KeptMessageLines)
    Emit(direction, "[... " + std::to_string(direction.dataLines - KeptMessageLines) + " lines left out ...]");
  direction.dataLines = 0;
  direction.data = Data::None;
}

void WireTranscript::Line(Direction& direction, std::string line) {
  if (direction.data == Data::Flowing) {
    if (line == ".") {
      EndData(direction);
      Emit(direction, std::move(line));
      return;
    }
    if (++direction.dataLines <= KeptMessageLines) Emit(direction, std::move(line));
    return;
  }
  if (&direction == &client_) {
    ClientLine(line);
  } else {
    ServerLine(line);
  }
  Emit(direction, std::move(line));
}

void WireTranscript::ClientLine(std::string& line) {
  if (inAuth_) {
    // An answer to the server's 334: a login name or password, encoded.
    Conceal(line);
    line = Mask;
    return;
  }
  // A reply that was awaited and did not come ends the wait.
  if (server_.data == Data::Awaited) server_.data = Data::None;
  client_.data = Data::None;
  if (IsCommand(line, "PASS")) {
    Conceal(line.substr(std::min<std::size_t>(5, line.size())));
    line = line.substr(0, 4) + " " + Mask;
  } else if (IsCommand(line, "APOP")) {
    // APOP name digest: the name stays.
    const std::size_t last = line.rfind(' ');
    const std::size_t kept = last == std::string::npos || last == 4 ? 4 : last;
    Conceal(line.substr(std::min(kept + 1, line.size())));
    line = line.substr(0, kept) + " " + Mask;
  } else if (IsCommand(line, "AUTH")) {
    const std::size_t mechanism = line.find(' ', 5);
    if (mechanism != std::string::npos) {
      Conceal(line.substr(mechanism + 1));
      line = line.substr(0, mechanism) + " " + Mask;
    }
    inAuth_ = true;
  } else if (IsCommand(line, "RETR") || IsCommand(line, "TOP")) {
    server_.data = Data::Awaited;
  } else if (IsCommand(line, "DATA")) {
    client_.data = Data::Awaited;
  }
}

void WireTranscript::ServerLine(const std::string& line) {
  if (inAuth_ && !line.starts_with("334")) inAuth_ = false;
  if (server_.data == Data::Awaited) {
    server_.data = StartsNoCase(line, "+OK") ? Data::Flowing : Data::None;
    server_.dataLines = 0;
  }
  if (client_.data == Data::Awaited) {
    client_.data = line.starts_with("354") ? Data::Flowing : Data::None;
    client_.dataLines = 0;
  }
}

void WireTranscript::Emit(const Direction& direction, std::string line) {
  for (const std::string& secret : secrets_) ReplaceAll(line, secret);
  std::string text = direction.mark;
  text += line;
  sink_(text);
}
