#pragma once
// The component bases of the mail stack.
//
// Ownership: whoever creates a component holds it (a std::unique_ptr member
// or a local); Owner() only records that holder. A component that refers to
// one it does not hold asks for a free notification and forgets the
// reference in Notification() when that one is destroyed.
//
// Every TIdComponent keeps the shared socket service alive (see the end of
// IdStack.h): the first one made creates it, the last one freed frees it.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TIdBaseComponent {
public:
  explicit TIdBaseComponent(TIdBaseComponent* owner = nullptr) : owner_(owner) {}
  // Inline and quick for the usual component that nobody watches: coders
  // are made and freed once per line.
  virtual ~TIdBaseComponent() {
    if (!notifyOnFree_.empty() || !watched_.empty()) ForgetLinks();
  }
  TIdBaseComponent(const TIdBaseComponent&) = delete;
  TIdBaseComponent& operator=(const TIdBaseComponent&) = delete;

  TIdBaseComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Asks to be told (through Notification) when `other` is destroyed.
  void FreeNotification(TIdBaseComponent* other);
  void RemoveFreeNotification(TIdBaseComponent* other);

protected:
  // `gone` is being destroyed: forget every reference to it. It must not be
  // used beyond comparing its address.
  virtual void Notification(TIdBaseComponent* gone) { (void)gone; }

private:
  void ForgetLinks();

  TIdBaseComponent* owner_;
  std::string name_;
  std::vector<TIdBaseComponent*> notifyOnFree_;  // told when this one goes
  std::vector<TIdBaseComponent*> watched_;       // this one is told when they go
};

namespace pochta {
// The component's class as a user reads it ("TIdSMTP"), for failures that
// name it.
std::string ClassNameOf(const TIdBaseComponent& component);
}  // namespace pochta

enum TIdStatus {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText,
  ftpTransfer,
  ftpReady,
  ftpAborted
};

enum TWorkMode { wmRead, wmWrite };

extern const std::array<const char*, 9> StatusTexts;

class TIdComponent;
using TIdStatusEvent = std::function<void(TIdComponent* ASender, TIdStatus AStatus, const std::string& AStatusText)>;
using TWorkBeginEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
using TWorkEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode)>;

// Progress of one work mode. Bytes are counted in 64 bits: a peer decides
// how many arrive, and a message may exceed 2 GiB.
struct WorkProgress {
  std::int64_t Current = 0;  // bytes so far
  std::int64_t Max = 0;      // expected total, or 0
  int Level = 0;             // nesting depth
};

class TIdComponent : public TIdBaseComponent {
public:
  explicit TIdComponent(TIdBaseComponent* owner = nullptr);
  ~TIdComponent() override;

  TIdStatusEvent OnStatus;
  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;

  virtual void BeginProgress(TWorkMode mode, std::int64_t max);
  virtual void AddProgress(TWorkMode mode, std::int64_t count);
  virtual void EndProgress(TWorkMode mode);
  // `work` inside a work phase of that mode, ended in every outcome. Not a
  // destructor: a failing OnWorkEnd handler must reach the caller.
  template <class Work>
  void InProgress(TWorkMode mode, Work&& work) {
    BeginProgress(mode, 0);
    try {
      work();
    } catch (...) {
      EndProgress(mode);
      throw;
    }
    EndProgress(mode);
  }

  const WorkProgress& Progress(TWorkMode mode) const { return progress_[mode]; }
  std::string LocalHostName() const;

  // Formats the status's template with the arguments (none counts as one
  // empty argument) and fires OnStatus; nothing is formatted without a handler.
  void ReportStatus(TIdStatus status, std::initializer_list<std::string_view> args = {});

private:
  std::array<WorkProgress, 2> progress_{};
};

// Live TIdComponent objects.
int LiveComponentCount();
