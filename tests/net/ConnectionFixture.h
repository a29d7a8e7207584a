/*
 * Gives each test a TIdTCPConnection whose I/O handler is a FakeTransport already marked
 * connected, so reads and writes run without a socket and tests compare the vectors filled by the
 * handlers.
 */
#pragma once
// A connection on a connected FakeTransport, recording statuses, progress
// and disconnects.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/IdTCPConnection.h"
#include "tests/support/FakeTransport.h"

class ConnectionTest : public ::testing::Test {
protected:
  ConnectionTest() {
    transport.connected = true;
    connection.SetIOHandler(&transport);
    connection.OnStatus = [this](TIdComponent* sender, TIdStatus status, const std::string& text) {
      // Status text is prefixed by whether the connection itself sent it, so statuses raised by
      // another component stay distinguishable.
      events.push_back((sender == &connection ? "status " : "other status ") + text);
      (void)status;
    };
    connection.OnDisconnected = [this](TIdComponent*) { events.push_back("disconnected"); };
    connection.OnWork = [this](TIdComponent*, TWorkMode mode, std::int64_t count) {
      (mode == wmRead ? readProgress : writeProgress).push_back(count);
    };
  }

  FakeTransport transport;
  TIdTCPConnection connection;
  std::vector<std::string> events;
  std::vector<std::int64_t> readProgress;
  std::vector<std::int64_t> writeProgress;
};
