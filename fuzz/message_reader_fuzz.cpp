// Feeds arbitrary message text, cut into arbitrary receives and followed by
// a hang-up, to the message reader the way the POP3 client drives it. The
// read must end, and the only failures it may raise are the connection's
// closing and time-out: what is wrong inside a message is data, a line
// over the limit is read in pieces and data that ends inside a part header
// ends the message. The line limit's action is put back afterwards. Every
// attachment it stores names a file that is there.
//
// Input: byte 0 picks the receive size, byte 1 NoDecode, a short line limit
// and small limits of the text and header kept in memory (so that text goes
// to files and parts stay undecoded); the rest is what the server sends
// after RETR.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <typeinfo>

#include "coders/MessageCoders.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdMessageParts.h"
#include "net/IdException.h"
#include "tests/support/FakeTransport.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool ConnectionFailure(const EIdException& e) {
  return dynamic_cast<const EIdConnClosedGracefully*>(&e) || dynamic_cast<const EIdClosedSocket*>(&e) ||
         dynamic_cast<const EIdNotConnected*>(&e) || dynamic_cast<const EIdReadTimeout*>(&e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (RegisterMessageCoders(), true);
  (void)registered;
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const bool noDecode = (data[1] & 1) != 0;
  const bool shortLines = (data[1] & 2) != 0;
  const bool smallLimits = (data[1] & 4) != 0;
  const std::string peer(reinterpret_cast<const char*>(data) + 2, size - 2);

  FakeTransport transport;
  transport.connected = true;
  for (std::size_t at = 0; at < peer.size(); at += chunk) transport.Queue(peer.substr(at, chunk));
  transport.QueueClose();

  TIdMessageClient client;
  client.SetIOHandler(&transport);
  client.SetReadTimeout(1000);
  if (shortLines) client.SetMaxLineLength(64);
  if (smallLimits) {
    client.SetMaxTextBytes(256);
    client.SetMaxHeaderBytes(3000);
  }
  TIdMessage message;
  message.SetNoDecode(noDecode);
  try {
    if (client.ReadMessageHeader(message, "").empty()) client.ReadMessageBody(message, ".");
  } catch (const EIdException& e) {
    Check(ConnectionFailure(e));
  }
  Check(client.Progress(wmRead).Level == 0);
  Check(client.MaxLineAction() == maException);

  for (int i = 0; i < message.Parts().Count(); ++i) {
    const std::string& path = message.Parts().Items(i).DataFilePath();
    if (path.empty()) continue;
    std::error_code error;
    Check(std::filesystem::exists(path, error));
    std::filesystem::remove(path, error);
  }
  return 0;
}
