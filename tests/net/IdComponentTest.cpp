/*
 * Tests TIdComponent's progress phases, status templates, shared stack lifetime, free
 * notifications and the anti-freeze hook. Progress nests per mode: only the outermost Begin and
 * End fire handlers, and AddProgress outside a phase is ignored. Live components share one stack,
 * built through a replaceable factory by the first and destroyed with the last. The StackLifetime
 * fixture installs a counting FakeStack factory and restores the saved one afterwards.
 */
#include "net/IdComponent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "net/IdAntiFreezeBase.h"
#include "net/IdException.h"
#include "net/IdStackPosix.h"

namespace {

struct Recorded {
  std::vector<std::string> events;
};

// Each handler appends a "begin", "work" or "end" line with the mode number and value, so a whole
// sequence compares as one vector; the expected strings show wmRead as 0 and wmWrite as 1.
void Record(TIdComponent& c, Recorded& r) {
  c.OnWorkBegin = [&r](TIdComponent*, TWorkMode m, std::int64_t max) {
    r.events.push_back("begin " + std::to_string(m) + " " + std::to_string(max));
  };
  c.OnWork = [&r](TIdComponent*, TWorkMode m, std::int64_t count) {
    r.events.push_back("work " + std::to_string(m) + " " + std::to_string(count));
  };
  c.OnWorkEnd = [&r](TIdComponent*, TWorkMode m) { r.events.push_back("end " + std::to_string(m)); };
}

TEST(Progress, NestedPhasesFireOnceAndPassRunningTotals) {
  TIdComponent c;
  Recorded r;
  Record(c, r);
  c.AddProgress(wmRead, 5);  // outside a phase: nothing
  EXPECT_EQ(c.Progress(wmRead).Current, 0);
  // The second BeginProgress only raises Level to 2 without firing; work events carry the running
  // total, 10 then 20.
  c.BeginProgress(wmRead, 0);
  c.BeginProgress(wmRead, 0);
  c.AddProgress(wmRead, 10);
  c.AddProgress(wmRead, 10);
  c.EndProgress(wmRead);
  EXPECT_EQ(c.Progress(wmRead).Level, 1);
  c.EndProgress(wmRead);
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin 0 0", "work 0 10", "work 0 20", "end 0"}));
  EXPECT_EQ(c.Progress(wmRead).Level, 0);
}

TEST(Progress, ModesAreCountedApart) {
  TIdComponent c;
  Recorded r;
  Record(c, r);
  c.BeginProgress(wmWrite, 100);
  // A read count while only the write phase is open is dropped, so no "work 0 7" event appears.
  c.AddProgress(wmRead, 7);
  c.AddProgress(wmWrite, 3);
  c.BeginProgress(wmRead, 50);
  c.AddProgress(wmRead, 4);
  c.EndProgress(wmRead);
  c.EndProgress(wmWrite);
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin 1 100", "work 1 3", "begin 0 50", "work 0 4", "end 0",
                                                "end 1"}));
  EXPECT_EQ(c.Progress(wmWrite).Max, 100);
  EXPECT_EQ(c.Progress(wmWrite).Current, 3);
}

TEST(Progress, CountsPastTwoGibibytes) {
  TIdComponent c;
  Recorded r;
  Record(c, r);
  // most is 2147483647; three times that is 6442450941 and two adds give 4294967294, both beyond a
  // 32-bit int, so the counts must be carried as 64-bit values.
  constexpr std::int64_t most = std::numeric_limits<int>::max();
  c.BeginProgress(wmWrite, 3 * most);
  c.AddProgress(wmWrite, most);
  c.AddProgress(wmWrite, most);
  c.EndProgress(wmWrite);
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin 1 6442450941", "work 1 2147483647", "work 1 4294967294",
                                                "end 1"}));
}

TEST(Progress, HandlerFailureReachesTheCaller) {
  TIdComponent c;
  c.OnWorkBegin = [](TIdComponent*, TWorkMode, std::int64_t) { throw std::runtime_error("handler"); };
  EXPECT_THROW(c.BeginProgress(wmRead, 1), std::runtime_error);
}

TEST(Status, TemplatesAreFilledOrEmptied) {
  TIdComponent c;
  std::vector<std::pair<TIdStatus, std::string>> seen;
  c.OnStatus = [&](TIdComponent* sender, TIdStatus s, const std::string& text) {
    EXPECT_EQ(sender, &c);
    seen.emplace_back(s, text);
  };
  c.ReportStatus(hsResolving, {"mail.example"});
  c.ReportStatus(hsConnecting, {"10.0.0.1"});
  c.ReportStatus(hsConnected, {"mail.example"});  // extra argument ignored
  c.ReportStatus(hsResolving);                    // no argument: the %s vanishes
  c.ReportStatus(hsStatusText, {"free text"});
  c.ReportStatus(hsDisconnected);
  const std::vector<std::pair<TIdStatus, std::string>> expected = {
      {hsResolving, "Resolving hostname mail.example."},
      {hsConnecting, "Connecting to 10.0.0.1."},
      {hsConnected, "Connected."},
      {hsResolving, "Resolving hostname ."},
      {hsStatusText, "free text"},
      {hsDisconnected, "Disconnected."}};
  EXPECT_EQ(seen, expected);
}

// Updated by the FakeStack constructor and destructor, so tests see how many stacks were built and
// how many still exist; SetUp zeroes them after installing the factory.
int stacksAlive = 0;
int stacksMade = 0;
struct FakeStack : TIdStackPosix {
  FakeStack() {
    ++stacksAlive;
    ++stacksMade;
  }
  ~FakeStack() override { --stacksAlive; }
  std::string HostName() override { return "fakehost"; }
};

class StackLifetime : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = StackClass();
    SetStackClass([] { return std::make_unique<FakeStack>(); });
    stacksAlive = stacksMade = 0;
  }
  // Restoring the saved factory keeps the fake stack from leaking into later tests.
  void TearDown() override { SetStackClass(saved_); }
  TIdStackClass saved_;
};

TEST_F(StackLifetime, FirstComponentStartsTheServiceAndLastFreesIt) {
  ASSERT_EQ(LiveComponentCount(), 0);
  auto first = std::make_unique<TIdComponent>();
  auto second = std::make_unique<TIdComponent>();
  // Two components, one stack: only the first construction calls the factory.
  EXPECT_EQ(stacksMade, 1);
  EXPECT_EQ(first->LocalHostName(), "fakehost");
  first.reset();
  // The stack outlives the first component while the second remains.
  EXPECT_EQ(stacksAlive, 1);
  EXPECT_NE(StackInstance(), nullptr);
  EXPECT_EQ(&GStack(), StackInstance());
  second.reset();
  EXPECT_EQ(stacksAlive, 0);
  EXPECT_EQ(StackInstance(), nullptr);
  EXPECT_THROW(GStack(), EIdException);
  TIdComponent again;
  // After the count has dropped to zero, a new component builds a fresh stack, the second one
  // made.
  EXPECT_EQ(stacksMade, 2);
}

TEST_F(StackLifetime, AFailingServiceStartLeavesNothingCounted) {
  SetStackClass([]() -> std::unique_ptr<TIdStack> { throw std::runtime_error("no sockets"); });
  // The factory's exception escapes the constructor, and the live count stays zero, so the failed
  // component is not counted.
  EXPECT_THROW(TIdComponent c, std::runtime_error);
  EXPECT_EQ(LiveComponentCount(), 0);
}

// A component that refers to another it does not hold.
struct Referrer : TIdBaseComponent {
  TIdBaseComponent* target = nullptr;
  // FreeNotification registers this referrer with t, so t's destruction calls Notification with t
  // and the pointer is cleared rather than left dangling.
  void Refer(TIdBaseComponent* t) {
    target = t;
    FreeNotification(t);
  }
  void Notification(TIdBaseComponent* gone) override {
    if (gone == target) target = nullptr;
  }
};

TEST(FreeNotification, AReferenceIsForgottenWhenItsTargetGoes) {
  Referrer a, b;
  auto target = std::make_unique<TIdBaseComponent>();
  a.Refer(target.get());
  b.Refer(target.get());
  target.reset();
  EXPECT_EQ(a.target, nullptr);
  EXPECT_EQ(b.target, nullptr);
}

TEST(FreeNotification, AWatcherThatGoesFirstIsNotCalledLater) {
  TIdBaseComponent target;
  {
    Referrer watcher;
    watcher.Refer(&target);
  }
  // Destroying target must not call into the destroyed watcher (ASan would catch it).
  SUCCEED();
}

struct CountingHook : TIdAntiFreezeBase {
  int calls = 0;
  void ProcessPending() override { ++calls; }
};

TEST(AntiFreeze, YieldsOnlyWithAnActiveHookAndRespectsIdle) {
  TIdAntiFreezeBase::YieldToApplication(true);  // no hook: nothing
  EXPECT_FALSE(TIdAntiFreezeBase::HookInUse());
  // Constructing a CountingHook is enough to install it, which turns HookInUse true.
  CountingHook hook;
  EXPECT_TRUE(TIdAntiFreezeBase::HookInUse());
  TIdAntiFreezeBase::YieldToApplication(false);
  // A false first argument alone does not call ProcessPending; the next two calls each do, one by
  // a true first argument and one by a true second argument.
  EXPECT_EQ(hook.calls, 0);
  TIdAntiFreezeBase::YieldToApplication(true);
  TIdAntiFreezeBase::YieldToApplication(false, true);
  EXPECT_EQ(hook.calls, 2);
  // An inactive hook is skipped even when the first argument is true.
  hook.SetActive(false);
  TIdAntiFreezeBase::YieldToApplication(true);
  EXPECT_EQ(hook.calls, 2);
}

}  // namespace
