#include "net/IdConnectThread.h"

#include <chrono>
#include <exception>

#include "net/IdSocketDefs.h"
#include "net/IdSocketHandle.h"
#include "net/IdStack.h"

TIdConnectThread::~TIdConnectThread() {
  if (thread_.joinable()) Terminate();
}

void TIdConnectThread::Start() { thread_ = std::thread([this] { Execute(); }); }

bool TIdConnectThread::WaitFor(int milliseconds) {
  std::unique_lock guard(lock_);
  return ended_.wait_for(guard, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                         [this] { return finished_.load(); });
}

void TIdConnectThread::Terminate() {
  terminated_ = true;
  if (!thread_.joinable()) return;
  // On Linux closing the descriptor does not wake a connect blocked on it
  // (and its number could be reused under the worker), but shutting the
  // socket down does. Repeated, in case the worker enters its connect only
  // after a shutdown.
  while (!WaitFor(0)) {
    GStack().ShutdownSocket(socketHandle_->Descriptor(), ShutdownMode::Both);
    WaitFor(20);
  }
  thread_.join();
}

void TIdConnectThread::Execute() {
  try {
    if (!terminated_) {
      // What a descriptor closed under the connect gives.
      GStack().CheckSocketResult(socketHandle_->ConnectPeer(AddressFamily::IPv4),
                                 {SocketErrors::BadDescriptor, SocketErrors::NotASocket});
    }
  } catch (const std::exception& e) {
    failed_ = true;
    failureText_ = e.what();
  }
  {
    std::lock_guard guard(lock_);
    finished_ = true;
  }
  ended_.notify_all();
}
