#pragma once
// The worker of a connect with a time-out: it runs the blocking connect of a
// socket handle (which it does not own) while the caller waits in slices.
// Made suspended; Start() runs it. It never outlives its owner: Terminate()
// wakes a connect still in progress and the destructor waits for the end.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TIdSocketHandle;

class TIdConnectThread {
public:
  TIdConnectThread() = default;
  ~TIdConnectThread();
  TIdConnectThread(const TIdConnectThread&) = delete;
  TIdConnectThread& operator=(const TIdConnectThread&) = delete;

  TIdSocketHandle* SocketHandle() const { return socketHandle_; }
  void SetSocketHandle(TIdSocketHandle* handle) { socketHandle_ = handle; }

  void Start();
  bool Finished() const { return finished_.load(); }
  // Waits at most `milliseconds` for the end; true once the worker has finished.
  bool WaitFor(int milliseconds);
  // Ends the connect and waits until the worker has finished. The handle's
  // descriptor stays allocated; the caller closes it afterwards.
  void Terminate();

  // Empty unless the connect failed; read it only once Finished().
  const std::string& FailureText() const { return failureText_; }
  bool Failed() const { return failed_; }

private:
  void Execute();

  TIdSocketHandle* socketHandle_ = nullptr;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::mutex lock_;
  std::condition_variable ended_;
  std::string failureText_;
  bool failed_ = false;
};
