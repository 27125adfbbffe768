#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop for a while, sleeping while nothing happens (a busy loop
// would starve the sound server that some tests run beside).
inline void ProcessEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Hands over every message posted so far (and those they post in turn), at
// once: for devices that post from the test's own thread, the simulated ones.
inline void DeliverPostedMessages() {
  QCoreApplication::sendPostedEvents();
}

// Runs the event loop until `done` holds or the time is up; returns `done`.
template <typename Condition>
bool ProcessEventsUntil(Condition done, int timeoutMs = 5000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) {
      return false;
    }
    ProcessEventsFor(2);
  }
  return true;
}
