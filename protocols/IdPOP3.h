#pragma once
// The POP3 client (RFC 1939): login with USER and PASS or APOP, STAT, RETR
// into a TIdMessage, DELE and QUIT. Replies are read by status indicator,
// "+OK" (code 1) or "-ERR" (code 2). The message given to RetrieveMessage is
// the caller's; the client only adds to it.

#include <cstdint>
#include <string>

#include "message/IdMessageClient.h"
#include "net/IdSocketDefs.h"

class TIdMessage;

class TIdPOP3 : public TIdMessageClient {
public:
  explicit TIdPOP3(TIdBaseComponent* owner = nullptr);
  ~TIdPOP3() override;

  bool APOP() const { return apop_; }
  void SetAPOP(bool value) { apop_ = value; }

  // Connects, reads the greeting and logs in. With UseTLS utUseExplicitTLS
  // it sends STLS after the greeting (RFC 2595) and logs in only inside TLS;
  // a refused STLS raises EIdTLSNotOffered. utUseImplicitTLS starts TLS
  // before the greeting (set Port to 995 for the usual port). A login name or password that
  // holds CR, LF or NUL is refused before connecting. Any failure after the
  // connect closes the session (QUIT, then the connection dropped) first.
  void OpenSession(int timeout = Wait::Default) override;
  // QUIT when still connected, and its reply, waited for at most ReadTimeout
  // (a minute when that is 0): "-ERR", a time-out or a close without a reply
  // raise, as the server has not confirmed that it removed the deleted
  // messages. The connection closes in every case.
  void CloseSession() override;
  // Maps "+OK" to 1 and "-ERR" to 2 (any letter case) before checking the
  // allowed codes; anything else raises "Unrecognized POP3 Response Header:".
  std::int16_t ReadReply(const TIdReplyCodes& allowed = {}) override;

  // The digest the last APOP login sent, so that a caller can mask it
  // wherever a server echoes it; empty when none was sent.
  const std::string& ApopDigest() const { return apopDigest_; }

  // STAT: the first count of the reply; 0 when the reply has no text. The
  // count is digits alone, as every number a server sends: anything else
  // raises pochta::ConvertError.
  int MessageCount();
  // RETR into the message, adding to what it holds: false, with the message
  // untouched, when the server refuses. When reading the message fails, the
  // connection is dropped before the failure goes on, as the rest of the
  // message would otherwise be read as replies.
  bool RetrieveMessage(int number, TIdMessage& message);
  // DELE; a refusal raises.
  bool DeleteMessage(int number);

private:
  void LogIn();
  // A refusal of the password raises EIdLoginRefused.
  void SendLogin(const std::string& command);

  bool apop_ = false;
  std::string apopDigest_;
};
