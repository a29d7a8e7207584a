/*
 * Corks a socket transport with TCP_CORK when it is built and uncorks it when destroyed,
 * swallowing any failure there. A transport that is not a socket, or has no handle, is left alone.
 */
#include "net/CorkedText.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include "net/IdIOHandlerSocket.h"
#include "net/IdSocketHandle.h"

namespace pochta {

CorkedText::CorkedText(TIdIOHandler* transport) {
  if (auto* socket = dynamic_cast<TIdIOHandlerSocket*>(transport); socket && socket->SocketHandle()) {
    handle_ = socket->SocketHandle();
    Set(1);
  }
}

CorkedText::~CorkedText() {
  try {
    Set(0);
  } catch (...) {
  }
}

void CorkedText::Set(int on) {
#ifdef TCP_CORK
  if (handle_) handle_->SetOption(IPPROTO_TCP, TCP_CORK, &on, sizeof on);
#else
  (void)on;
#endif
}

}  // namespace pochta
