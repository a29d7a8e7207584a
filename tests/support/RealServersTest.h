#pragma once
// The base of a suite against the real servers of the integration sandbox:
// each test is skipped with a hint when the sandbox is not there (a test
// program run by hand, outside CTest), and finds the mailbox empty; it is
// emptied again after the test, so no test sees another's messages.
//
//   class Pop3Dovecot : public RealServersTest {
//   protected:
//     void SetUpWithServers() override { client.SetPort(servers->Pop3Port()); }
//   };
//
// SetUp and TearDown are final, as a suite's SetUp would run on after a
// skip: a suite's own steps go into SetUpWithServers, which runs only when
// the servers are there, and TearDownWithServers, which runs before the
// mailbox is emptied.

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/RealServers.h"

class RealServersTest : public ::testing::Test {
protected:
  void SetUp() final {
    servers = RealServers::FromEnvironment();
    if (!servers) GTEST_SKIP() << RealServers::NotStarted;
    servers->ClearMailbox();
    SetUpWithServers();
  }
  void TearDown() final {
    if (!servers) return;
    TearDownWithServers();
    servers->ClearMailbox();
  }

  virtual void SetUpWithServers() {}
  virtual void TearDownWithServers() {}

  std::optional<RealServers> servers;
};
