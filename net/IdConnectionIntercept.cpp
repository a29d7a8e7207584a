/*
 * Keeps an intercept's two links, to the next intercept and to the attached connection, neither
 * owned, and passes each event along the chain. A connect is handled here before it goes on, a
 * disconnect goes on first and is handled here after. Received data reaches the next intercept
 * before this one's handler, outgoing data the other way round. Free notifications clear a link
 * when the component it names is destroyed.
 */
#include "net/IdConnectionIntercept.h"

#include "net/IdEvents.h"
#include "platform/Stream.h"

using pochta::Stream;
using pochta::Fire;

void TIdConnectionIntercept::SetNextIntercept(TIdConnectionIntercept* next) {
  if (next == this) next = nullptr;  // a chain through itself would never end
  if (next_ == next) return;
  // The old next keeps its notification while it is also the attached connection, which still
  // needs it.
  if (next_ && next_ != attached_) RemoveFreeNotification(next_);
  next_ = next;
  FreeNotification(next_);
}

void TIdConnectionIntercept::SetAttached(TIdBaseComponent* connection) {
  if (attached_ == connection) return;
  // Kept for the same reason when the old connection is also the next intercept.
  if (attached_ && attached_ != next_) RemoveFreeNotification(attached_);
  attached_ = connection;
  FreeNotification(attached_);
}

void TIdConnectionIntercept::Notification(TIdBaseComponent* gone) {
  if (gone == next_) next_ = nullptr;
  if (gone == attached_) attached_ = nullptr;
  TIdBaseComponent::Notification(gone);
}

void TIdConnectionIntercept::ChainConnect() {
  if (next_) next_->NotifyConnect(attached_);
}

void TIdConnectionIntercept::ChainDisconnect() {
  if (next_) next_->NotifyDisconnect();
}

void TIdConnectionIntercept::ChainReceive(Stream& stream) {
  if (next_) next_->FilterReceived(stream);
}

void TIdConnectionIntercept::ChainSend(Stream& stream) {
  if (next_) next_->FilterOutgoing(stream);
}

void TIdConnectionIntercept::NotifyConnect(TIdBaseComponent* connection) {
  SetAttached(connection);
  Fire(OnConnect, this);
  ChainConnect();
}

void TIdConnectionIntercept::NotifyDisconnect() {
  ChainDisconnect();
  Fire(OnDisconnect, this);
  SetAttached(nullptr);
}

void TIdConnectionIntercept::FilterReceived(Stream& stream) {
  ChainReceive(stream);
  if (OnReceive) {
    OnReceive(this, stream);
    // Rewound so the next handler, or the reader, gets the rewritten chunk from its start.
    stream.SetPosition(0);
  }
}

void TIdConnectionIntercept::FilterOutgoing(Stream& stream) {
  if (OnSend) {
    OnSend(this, stream);
    stream.SetPosition(0);
  }
  ChainSend(stream);
}
