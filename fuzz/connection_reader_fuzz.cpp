// Feeds arbitrary bytes, cut into arbitrary receives, to the reading side of
// a connection: replies, lines with both over-long-line actions, exact
// counts and dot-terminated runs. Whatever arrives, the reader must neither
// crash nor lose sync: every byte it takes is accounted for, and no line it
// returns holds an LF or exceeds the limit it was given.
//
// Input: byte 0 picks the limit and the action, byte 1 the receive size,
// byte 2 the sequence of reads; the rest is what the peer sends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/IdBuffer.h"
#include "net/IdException.h"
#include "net/IdTCPConnection.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "tests/support/FakeTransport.h"

using pochta::StringList;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int limit = data[0] & 0x3F;  // 0: no limit
  const bool split = (data[0] & 0x40) != 0;
  const std::size_t chunk = 1 + data[1] % 64;
  unsigned plan = data[2];
  const std::string peer(reinterpret_cast<const char*>(data) + 3, size - 3);

  FakeTransport transport;
  transport.connected = true;
  for (std::size_t at = 0; at < peer.size(); at += chunk) transport.Queue(peer.substr(at, chunk));
  transport.QueueClose();

  TIdTCPConnection connection;
  connection.SetIOHandler(&transport);
  connection.SetMaxLineLength(limit);
  connection.SetMaxLineAction(split ? maSplit : maException);
  connection.BeginProgress(wmRead, 0);  // Current then counts every byte taken

  try {
    for (int step = 0; step < 64; ++step, plan = plan >> 2 | (plan & 3) << 6) {
      switch (plan & 3) {
        case 0: {
          const std::string line = connection.ReadLine();
          Check(line.find('\n') == std::string::npos);
          if (limit > 0) Check(line.size() <= static_cast<std::size_t>(limit));
          break;
        }
        case 1:
          connection.ReadRawReply();
          break;
        case 2: {
          StringList lines;
          connection.ReadDotTerminated(&lines);
          for (const std::string& line : lines) Check(line.find('\n') == std::string::npos);
          break;
        }
        default: {
          char bytes[8];
          connection.ReadExact(bytes, 1 + static_cast<int>(step % 8));
          break;
        }
      }
    }
  } catch (const EIdException&) {
    // The expected ends: a closed peer, an over-long line, a refused count.
  }

  std::size_t unreceived = 0;
  for (const FakeTransport::Receive& r : transport.receives) unreceived += r.bytes.size();
  const std::size_t received = peer.size() - unreceived;
  Check(static_cast<std::size_t>(connection.Progress(wmRead).Current) +
            static_cast<std::size_t>(connection.PendingInput().Size()) ==
        received);
  return 0;
}
