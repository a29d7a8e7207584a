#include "net/IdAntiFreezeBase.h"

#include <atomic>

#include "platform/Thread.h"

using pochta::OnMainThread;

namespace {
std::atomic<TIdAntiFreezeBase*> hook{nullptr};
}

TIdAntiFreezeBase::TIdAntiFreezeBase(TIdBaseComponent* owner) : TIdBaseComponent(owner) { hook = this; }

TIdAntiFreezeBase::~TIdAntiFreezeBase() {
  // Only the hook in use clears the reference; an older one leaves a newer one in place.
  TIdAntiFreezeBase* self = this;
  hook.compare_exchange_strong(self, nullptr);
}

TIdAntiFreezeBase* TIdAntiFreezeBase::Hook() { return hook.load(); }

bool TIdAntiFreezeBase::HookInUse() {
  TIdAntiFreezeBase* h = hook.load();
  return h && OnMainThread() && h->Active();
}

void TIdAntiFreezeBase::YieldToApplication(bool idle, bool overrideIdle) {
  if (!HookInUse()) return;
  TIdAntiFreezeBase* h = hook.load();
  if (idle || !h->OnlyWhenIdle() || overrideIdle) h->ProcessPending();
}
