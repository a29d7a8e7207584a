#pragma once
// Optional: during a blocking call's wait, this hook gives the application a
// chance to handle its queued window events, so the window stays responsive.
// At most one is in use per process.

#include "net/IdComponent.h"

class TIdAntiFreezeBase : public TIdBaseComponent {
public:
  explicit TIdAntiFreezeBase(TIdBaseComponent* owner = nullptr);
  ~TIdAntiFreezeBase() override;

  bool Active() const { return active_; }
  void SetActive(bool value) { active_ = value; }
  bool ApplicationHasPriority() const { return applicationHasPriority_; }
  void SetApplicationHasPriority(bool value) { applicationHasPriority_ = value; }
  int IdleTimeOut() const { return idleTimeOut_; }
  void SetIdleTimeOut(int milliseconds) { idleTimeOut_ = milliseconds; }
  bool OnlyWhenIdle() const { return onlyWhenIdle_; }
  void SetOnlyWhenIdle(bool value) { onlyWhenIdle_ = value; }

  virtual void ProcessPending() = 0;

  // The process-wide hook, or nullptr.
  static TIdAntiFreezeBase* Hook();
  // A hook exists, the caller is on the main thread, and the hook is active.
  static bool HookInUse();
  static void YieldToApplication(bool idle, bool overrideIdle = false);

private:
  bool active_ = true;
  bool applicationHasPriority_ = true;
  int idleTimeOut_ = 250;
  bool onlyWhenIdle_ = true;
};
