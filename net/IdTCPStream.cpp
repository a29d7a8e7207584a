/*
 * Carries a Stream read or write over the connection in pieces of at most LargestCount bytes,
 * since ReadExact and WriteBytes take an int count, and reports the whole count once every piece
 * has been passed.
 */
#include "net/IdTCPStream.h"

#include <algorithm>

#include "net/IdSocketDefs.h"
#include "net/IdTCPConnection.h"

namespace {
// The connection counts in int; larger requests go in pieces.
constexpr std::size_t kMostAtOnce = LargestCount;
}

std::size_t TIdTCPStream::Read(void* buffer, std::size_t count) {
  char* at = static_cast<char*>(buffer);
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kMostAtOnce);
    connection_.ReadExact(at + done, static_cast<int>(n));
    done += n;
  }
  return count;
}

std::size_t TIdTCPStream::Write(const void* buffer, std::size_t count) {
  const char* at = static_cast<const char*>(buffer);
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kMostAtOnce);
    connection_.WriteBytes(at + done, static_cast<int>(n));
    done += n;
  }
  return count;
}
