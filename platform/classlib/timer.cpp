/*
 * Turns Qt timer events into OnTimer calls. Property changes and handler writes go through
 * UpdateTimer, which drops the old Qt timer before it decides whether to start another. FTimerId
 * is 0 while none runs.
 */
#include "classlib/timer.h"

#include <QTimerEvent>
#include <utility>

#include "classlib/exceptions.h"

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() {
  if (FTimerId != 0) {
    killTimer(FTimerId);
  }
}

void TTimer::SetEnabled(bool value) {
  if (value != FEnabled) {
    FEnabled = value;
    UpdateTimer();
  }
}

void TTimer::SetInterval(int value) {
  if (value != FInterval) {
    FInterval = value;
    UpdateTimer();
  }
}

void TTimer::SetOnTimer(TNotifyEvent event) {
  FOnTimer = std::move(event);
  // Unlike the other setters this one compares nothing, so writing the same handler again also
  // restarts the period.
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  if (FTimerId != 0) {
    killTimer(FTimerId);
    FTimerId = 0;
  }
  if (FEnabled && FInterval > 0 && FOnTimer) {
    FTimerId = startTimer(FInterval);
    // startTimer returns 0 on failure, which leaves Running() false.
    if (FTimerId == 0) {
      throw EOutOfResources("Not enough timers available");
    }
  }
}

void TTimer::Timer() {
  if (FOnTimer) {
    FOnTimer(this);
  }
}

void TTimer::timerEvent(QTimerEvent* event) {
  if (FTimerId == 0 || event->timerId() != FTimerId) {
    TComponent::timerEvent(event);
    return;
  }
  // Nothing of this timer is touched after the handler: it may have freed it.
  CallProgramCode([this] { Timer(); });
}
