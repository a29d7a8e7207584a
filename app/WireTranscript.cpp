#include "app/WireTranscript.h"

#include <algorithm>

#include "app/ShownText.h"
#include "platform/ByteText.h"
#include "platform/SecretString.h"
#include "platform/Stream.h"

using pochta::Stream;

namespace {
bool IsCommand(std::string_view line, std::string_view command) {
  return pochta::StartsWithNoCase(line, command) && (line.size() == command.size() || line[command.size()] == ' ');
}

std::string WholeChunk(Stream& stream) {
  stream.SetPosition(0);
  std::string bytes = stream.ReadString(static_cast<std::size_t>(stream.Size()));
  stream.SetPosition(0);
  return bytes;
}

// Kept of a line beyond what is shown, so that a secret cut by the shown
// end is still found whole and masked.
constexpr std::size_t kSecretMargin = 1024;
}  // namespace

WireTranscript::WireTranscript(LineSink sink, SecretSource secrets)
    : sink_(std::move(sink)), secretSource_(std::move(secrets)), secrets_(std::make_unique<SecretMask>()) {}

WireTranscript::~WireTranscript() = default;

void WireTranscript::Reset() {
  for (Direction* d : {&client_, &server_}) {
    d->pending.clear();
    d->pendingLeftOut = 0;
    d->data = Data::None;
    d->dataLines = 0;
  }
  inAuth_ = false;
}

void WireTranscript::NotifyConnect(TIdBaseComponent* connection) {
  Reset();
  secrets_->Clear();
  if (secretSource_) {
    std::vector<std::string> known = secretSource_();
    for (std::string& secret : known) {
      secrets_->AddWithBase64(secret);
      pochta::WipeString(secret);
    }
  }
  TIdConnectionIntercept::NotifyConnect(connection);
}

// A masked argument is masked wherever else it comes: a server may echo the
// line it refuses, an APOP digest with it.
void WireTranscript::Conceal(std::string_view secret) { secrets_->Add(secret); }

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
    Keep(direction, bytes.substr(0, lf));
    if (lf == std::string_view::npos) return;
    bytes.remove_prefix(lf + 1);
    std::string line = std::move(direction.pending);
    direction.pending.clear();
    if (!line.empty() && line.back() == '\r' && direction.pendingLeftOut == 0) line.pop_back();
    Line(direction, std::move(line));
  }
}

// A line is held only as far as it can be shown: a server that sends one
// without end must not grow the transcript's memory with it.
void WireTranscript::Keep(Direction& direction, std::string_view bytes) {
  const std::size_t most = KeptLineBytes + kSecretMargin;
  const std::size_t room = most - std::min(direction.pending.size(), most);
  direction.pending.append(bytes.substr(0, room));
  if (bytes.size() > room) direction.pendingLeftOut += static_cast<long long>(bytes.size() - room);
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
    Conceal(std::string_view(line).substr(std::min<std::size_t>(5, line.size())));
    line = line.substr(0, 4) + " " + Mask;
  } else if (IsCommand(line, "APOP")) {
    // APOP name digest: the name stays.
    const std::size_t last = line.rfind(' ');
    const std::size_t kept = last == std::string::npos || last == 4 ? 4 : last;
    Conceal(std::string_view(line).substr(std::min(kept + 1, line.size())));
    line = line.substr(0, kept) + " " + Mask;
  } else if (IsCommand(line, "AUTH")) {
    const std::size_t mechanism = line.find(' ', 5);
    if (mechanism != std::string::npos) {
      Conceal(std::string_view(line).substr(mechanism + 1));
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
    server_.data = pochta::StartsWithNoCase(line, "+OK") ? Data::Flowing : Data::None;
    server_.dataLines = 0;
  }
  if (client_.data == Data::Awaited) {
    client_.data = line.starts_with("354") ? Data::Flowing : Data::None;
    client_.dataLines = 0;
  }
}

void WireTranscript::Emit(Direction& direction, std::string line) {
  secrets_->Conceal(line);
  long long leftOut = direction.pendingLeftOut;
  direction.pendingLeftOut = 0;
  if (line.size() > KeptLineBytes) {
    // Cut before a character that would not fit whole.
    const std::size_t kept = pochta::CharBoundaryAtOrBefore(line, KeptLineBytes);
    leftOut += static_cast<long long>(line.size() - kept);
    line.resize(kept);
  }
  std::string text = direction.mark;
  text += EscapeControls(line, false);
  if (leftOut > 0) text += " [... " + std::to_string(leftOut) + " bytes left out ...]";
  sink_(text);
}
