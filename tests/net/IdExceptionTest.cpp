/*
 * Checks that each exception type carries its fixed message, that the code-carrying errors made
 * with CreateWithCode return both the code and the text they were given, and that throwing a
 * member is caught by its family base class.
 */
#include "net/IdException.h"

#include <gtest/gtest.h>

TEST(Exceptions, CarryTheirTextsAndCodes) {
  EXPECT_STREQ(EIdReadTimeout().what(), "Read Timeout");
  EXPECT_STREQ(EIdConnClosedGracefully().what(), "Connection Closed Gracefully.");
  EXPECT_STREQ(EIdCanNotCreateMessagePart().what(), "TIdMessagePart can not be created.  Use descendant classes. ");
  const auto reply = EIdProtocolReplyError::CreateWithCode(550, "no such user");
  EXPECT_EQ(reply.ReplyCode(), 550);
  EXPECT_STREQ(reply.what(), "no such user");
  const auto socket = EIdSocketError::CreateWithCode(10061, "Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(socket.ErrorNumber(), 10061);
}

TEST(Exceptions, FamiliesCatchTheirMembers) {
  EXPECT_THROW(throw EIdConnClosedGracefully(), EIdSilentException);
  EXPECT_THROW(throw EIdNotConnected(), EIdTCPConnectionError);
  EXPECT_THROW(throw EIdSocksAuthError(), EIdSocksError);
  EXPECT_THROW(throw EIdCanNotCreateMessagePart(), EIdMessageException);
  EXPECT_THROW(throw EIdStackSetSizeExceeded(), EIdStackError);
  EXPECT_THROW(throw EIdInvalidPortRange("Invalid Port Range (5 - 1)"), EIdSocketHandleError);
  // Read timeouts can also be caught as std::runtime_error, so a handler for standard exceptions
  // sees them too.
  EXPECT_THROW(throw EIdReadTimeout(), std::runtime_error);
}
