/*
 * Checks when a TTimer runs and what it keeps when it cannot start. A TickCounter serves as the
 * handler, and its count shows whether ticks arrived while the test ran the event loop.
 */
#include "classlib/timer.h"

#include <gtest/gtest.h>

#include <QThread>

#include "classlib/exceptions.h"
#include "support/event_loop.h"

namespace {

class TickCounter : public TObject {
 public:
  TNotifyEvent Event() { return TNotifyEvent(this, &TickCounter::Tick); }
  int ticks = 0;

 private:
  void Tick(TObject* /*sender*/) { ++ticks; }
};

TEST(TimerTest, RunsOnlyEnabledWithAnIntervalAboveZeroAndAHandler) {
  struct Case {
    const char* name;
    bool enabled;
    int interval;
    bool handler;
    bool runs;
  };
  for (const Case& c :
       {Case{"all set", true, 10, true, true}, Case{"disabled", false, 10, true, false},
        Case{"interval 0", true, 0, true, false}, Case{"negative interval", true, -10, true, false},
        Case{"no handler", true, 10, false, false}}) {
    // Declared before the timer, so it is destroyed after it and the handler's target outlives the
    // timer.
    TickCounter counter;
    TTimer timer(nullptr);
    timer.SetInterval(c.interval);
    timer.SetEnabled(c.enabled);
    if (c.handler) {
      timer.SetOnTimer(counter.Event());
    }
    EXPECT_EQ(timer.Running(), c.runs) << c.name;
    if (c.runs) {
      EXPECT_TRUE(ProcessEventsUntil([&] { return counter.ticks > 0; })) << c.name;
    } else {
      // Four times the 10 ms interval, so a timer wrongly running would have ticked.
      ProcessEventsFor(40);
      EXPECT_EQ(counter.ticks, 0) << c.name;
    }
  }
}

TEST(TimerTest, NoTimerToBeHadRaisesAndALaterChangeTriesAgain) {
  QThread idle;  // never started, so it has no event loop to run timers in
  TickCounter counter;
  TTimer timer(nullptr);
  timer.moveToThread(&idle);

  // The handler is the last condition missing, so setting it makes the timer try to start.
  EXPECT_THROW(timer.SetOnTimer(counter.Event()), EOutOfResources);
  // The setter keeps its new value though it throws; the interval below does too.
  EXPECT_TRUE(timer.OnTimer().Assigned());
  EXPECT_FALSE(timer.Running());
  EXPECT_THROW(timer.SetInterval(500), EOutOfResources);
  EXPECT_EQ(timer.Interval(), 500);
  // Disabling asks for no timer, so nothing can fail.
  EXPECT_NO_THROW(timer.SetEnabled(false));
}

}  // namespace
