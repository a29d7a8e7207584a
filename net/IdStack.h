#pragma once
// The socket service: the one process-wide object through which every
// component reaches the platform's sockets. The concrete class is chosen by
// StackClass (see IdComponent.h) and created with the first component.

#include <string>

class TIdStack {
public:
  TIdStack() = default;
  virtual ~TIdStack() = default;
  TIdStack(const TIdStack&) = delete;
  TIdStack& operator=(const TIdStack&) = delete;

  // The local host's name.
  virtual std::string HostName() = 0;
};
