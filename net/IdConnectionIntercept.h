#pragma once
// A hook attached to a connection: it is told when the connection opens and
// closes, and may inspect or rewrite each chunk going in or out. Intercepts
// chain through NextIntercept: on receiving the innermost sees the data first,
// on sending it sees it last, so a chain undoes on input what it did on output.
// An intercept refers to its next one and to the connection it is attached
// to; it owns neither.

#include <functional>

#include "net/IdComponent.h"

namespace pochta {
class Stream;
}
class TIdConnectionIntercept;

using TIdInterceptNotifyEvent = std::function<void(TIdConnectionIntercept* ASender)>;
// The chunk comes positioned at 0; its size afterwards is its new length.
using TIdInterceptStreamEvent = std::function<void(TIdConnectionIntercept* ASender, pochta::Stream& AStream)>;

class TIdConnectionIntercept : public TIdBaseComponent {
public:
  explicit TIdConnectionIntercept(TIdBaseComponent* owner = nullptr) : TIdBaseComponent(owner) {}

  TIdInterceptNotifyEvent OnConnect;
  TIdInterceptNotifyEvent OnDisconnect;
  TIdInterceptStreamEvent OnReceive;
  TIdInterceptStreamEvent OnSend;

  TIdConnectionIntercept* NextIntercept() const { return next_; }
  void SetNextIntercept(TIdConnectionIntercept* next);
  TIdBaseComponent* AttachedConnection() const { return attached_; }

  virtual void ChainConnect();
  virtual void ChainDisconnect();
  virtual void ChainReceive(pochta::Stream& stream);
  virtual void ChainSend(pochta::Stream& stream);
  virtual void NotifyConnect(TIdBaseComponent* connection);
  virtual void NotifyDisconnect();
  virtual void FilterReceived(pochta::Stream& stream);
  virtual void FilterOutgoing(pochta::Stream& stream);

protected:
  void Notification(TIdBaseComponent* gone) override;

private:
  void SetAttached(TIdBaseComponent* connection);

  TIdConnectionIntercept* next_ = nullptr;
  TIdBaseComponent* attached_ = nullptr;
};
