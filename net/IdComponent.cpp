/*
 * Implements the component bases. ClassNameOf demangles the runtime type name. TIdBaseComponent
 * keeps paired watcher and watched lists so that either side can unlink the other on destruction.
 * TIdComponent acquires the stack in its constructor, releases it in its destructor, and counts
 * work progress per mode. Progress phases nest: only the outermost BeginProgress resets the
 * counters and fires OnWorkBegin, and only the matching outermost EndProgress fires OnWorkEnd.
 */
#include "net/IdComponent.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "net/IdStack.h"
#include "platform/ByteText.h"

namespace {
void Forget(std::vector<TIdBaseComponent*>& list, TIdBaseComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
}  // namespace

std::string pochta::ClassNameOf(const TIdBaseComponent& component) {
  const char* mangled = typeid(component).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // When demangling fails, the mangled name is used; free accepts the null pointer left in that
  // case.
  std::string name = status == 0 && plain ? plain : mangled;
  std::free(plain);
  return name;
}

void TIdBaseComponent::ForgetLinks() {
  // Copies: a Notification handler may remove itself from our lists.
  const auto toTell = notifyOnFree_;
  for (TIdBaseComponent* other : toTell) {
    Forget(other->watched_, this);
    other->Notification(this);
  }
  // Removes this component from each component it watched, so none of them later notifies a freed
  // object.
  for (TIdBaseComponent* other : watched_) Forget(other->notifyOnFree_, this);
}

void TIdBaseComponent::FreeNotification(TIdBaseComponent* other) {
  // Null, self and repeated requests are ignored, so each pair is linked once and one removal
  // unlinks it.
  if (!other || other == this) return;
  if (std::find(other->notifyOnFree_.begin(), other->notifyOnFree_.end(), this) != other->notifyOnFree_.end())
    return;
  other->notifyOnFree_.push_back(this);
  watched_.push_back(other);
}

void TIdBaseComponent::RemoveFreeNotification(TIdBaseComponent* other) {
  if (!other) return;
  Forget(other->notifyOnFree_, this);
  Forget(watched_, other);
}

const std::array<const char*, 9> StatusTexts = {
    "Resolving hostname %s.", "Connecting to %s.", "Connected.", "Disconnecting.", "Disconnected.",
    "%s", "%s", "%s", "%s"};

TIdComponent::TIdComponent(TIdBaseComponent* owner) : TIdBaseComponent(owner) { AcquireStack(); }

TIdComponent::~TIdComponent() { ReleaseStack(); }

void TIdComponent::BeginProgress(TWorkMode mode, std::int64_t max) {
  WorkProgress& p = progress_[mode];
  if (++p.Level == 1) {
    p.Max = max;
    p.Current = 0;
    if (OnWorkBegin) OnWorkBegin(this, mode, max);
  }
}

void TIdComponent::AddProgress(TWorkMode mode, std::int64_t count) {
  WorkProgress& p = progress_[mode];
  // A count added outside any phase is dropped.
  if (p.Level < 1) return;
  p.Current += count;
  if (OnWork) OnWork(this, mode, p.Current);
}

void TIdComponent::EndProgress(TWorkMode mode) {
  WorkProgress& p = progress_[mode];
  // With Begin, Begin, End, End, the first End sees Level 2 and fires nothing; the second sees 1
  // and fires OnWorkEnd.
  if (p.Level == 1 && OnWorkEnd) OnWorkEnd(this, mode);
  --p.Level;
}

std::string TIdComponent::LocalHostName() const {
  TIdStack* stack = StackInstance();
  return stack ? stack->HostName() : std::string();
}

void TIdComponent::ReportStatus(TIdStatus status, std::initializer_list<std::string_view> args) {
  if (!OnStatus) return;
  const std::string text =
      args.size() == 0 ? pochta::FormatTexts(StatusTexts[status], {std::string_view()})
                      : pochta::FormatTexts(StatusTexts[status], args);
  OnStatus(this, status, text);
}

int LiveComponentCount() { return StackUserCount(); }
