#pragma once

#include <QObject>

#include "classlib/bound_method.h"
#include "classlib/component.h"

class QTimerEvent;

// Raises OnTimer every Interval milliseconds, from the event loop. It runs
// while it is enabled, has a handler and has an Interval above 0; an Interval
// of 0 or below keeps it waiting without ticks. A timer is enabled from its
// creation; every change that lets it run starts its period afresh.
class TTimer : public TComponent {
  Q_OBJECT
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(int Interval READ Interval WRITE SetInterval)

 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  // Writing a value equal to the current one changes nothing, not even the
  // period under way. A write that makes the timer run raises
  // EOutOfResources when no timer is to be had; the timer then stays stopped,
  // with the value stored, until a later change lets it try again.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  int Interval() const { return FInterval; }
  void SetInterval(int value);

  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent event);

  bool Running() const { return FTimerId != 0; }

 protected:
  // Raises OnTimer. Exceptions go to the application's exception handler and
  // the timer goes on. The handler may destroy the timer.
  virtual void Timer();
  void timerEvent(QTimerEvent* event) override;

 private:
  void UpdateTimer();

  bool FEnabled = true;
  int FInterval = 1000;
  TNotifyEvent FOnTimer;
  int FTimerId = 0;
};
